// Fuzzes text watermarks: any bytes as the text (the first byte choosing
// font, weight, alignment, angle and shadow) give idempotent sanitized
// options, shaping of every line and a canvas size without a crash; one
// short input in sixteen is also drawn, small, to check a stamp's colour never
// exceeds its alpha. Shaping is cheap and drawing is not, so most of the
// time goes to the text paths.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/text.hpp"
#include "watermark/text.hpp"
#include "watermark/watermark.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 4096) return 0;
  namespace wm = vanteq_core::watermark;
  namespace wt = vanteq_core::wmtext;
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
  (void)wt::missing_chars(s.text.content, s.text.font, s.text.bold);

  const wt::FontSet& set = wt::embedded_fonts();
  if (!set.ok()) std::abort();
  const auto chain = wt::font_chain(s.text.font, s.text.bold);
  std::u32string line;
  const auto shape = [&] {
    const wt::ShapedLine shaped = wt::shape_line(line, chain, set.faces, 12.0f);
    if (!(shaped.width >= 0)) std::abort();
    line.clear();
  };
  for (std::size_t pos = 0; pos < s.text.content.size();) {
    const char32_t c = vanteq_core::text::next_code_point(s.text.content, pos);
    if (c == U'\n') shape();
    else line.push_back(c);
  }
  shape();
  wt::TextRequest request;
  request.content = s.text.content;
  request.font = s.text.font;
  request.bold = s.text.bold;
  request.align = s.text.align;
  request.px = 12.0f;
  (void)wt::canvas_size(request);

  if ((knobs & 0x0F) == 0x0F && size < 8) {
    const wm::Engine engine(s, nullptr);
    const wm::Layer layer = engine.build_layer(48);  // 12 px text: small and quick
    for (std::size_t i = 0; i + 3 < layer.pixels.size(); i += 4)
      for (int c = 0; c < 3; ++c)
        if (layer.pixels[i + c] > layer.pixels[i + 3]) std::abort();
  }
  return 0;
}
