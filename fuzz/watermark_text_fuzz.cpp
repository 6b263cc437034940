// Fuzzes text watermarks end to end: any bytes as the text (with the first
// byte choosing font, weight, alignment, angle and shadow) give sanitized
// options and a stamp whose colour never exceeds its alpha, never a crash.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "watermark/watermark.hpp"
#include "watermark/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 4096) return 0;
  namespace wm = vanteq_core::watermark;
  const std::uint8_t knobs = data[0];
  wm::WatermarkOptions o;
  o.enabled = true;
  o.text.content.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  static const char* const fonts[] = {"sarabun", "noto-sans-thai", "noto-sans", "other"};
  o.text.font = fonts[knobs & 3];
  o.text.bold = (knobs & 4) != 0;
  o.text.align = static_cast<wm::Align>((knobs >> 3) % 3);
  o.text.rotation = (knobs & 32) ? -30.0f : 90.0f;
  o.text.shadow = (knobs & 64) != 0;
  o.text.line_spacing = (knobs & 128) ? 0.8f : 3.0f;
  const wm::WatermarkOptions s = o.sanitized();
  if (s.sanitized() != s) std::abort();  // sanitising is idempotent
  (void)wm::text_form(s);
  (void)vanteq_core::wmtext::missing_chars(s.text.content, s.text.font, s.text.bold);
  const wm::Engine engine(s, nullptr);
  const wm::Layer layer = engine.build_layer(48);  // 12 px text: small and quick
  for (std::size_t i = 0; i + 3 < layer.pixels.size(); i += 4)
    for (int c = 0; c < 3; ++c)
      if (layer.pixels[i + c] > layer.pixels[i + 3]) std::abort();
  return 0;
}
