// sync.cpp: the main-loop commands of sync.hpp.
#include "commands/sync.hpp"

#include <fmt/format.h>

#include "base/platform.hpp"
#include "batch/cache.hpp"
#include "geometry/resize.hpp"
#include "json/resize_json.hpp"
#include "logging/log.hpp"
#include "state/build_info.hpp"

namespace qd_vanteq_lib::commands {

namespace {

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 sequence.
std::string_view cut_utf8(std::string_view text, std::size_t limit) {
  // Beyond this check the text is longer than the limit, so text[limit] below is a valid byte to
  // inspect.
  if (text.size() <= limit) return text;
  // The loop moves back while the first byte to be dropped is a continuation byte (10xxxxxx). With
  // limit 4, "abcé" has 5 bytes and byte 4 continues the "é", so end becomes 3 and "abc" is
  // returned.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

// Both arguments are read before anything is logged, so a bad one gives an error reply and no log
// line.
Outcome log_event(const Services& services, const Args& args) {
  auto level_text = args.text("level");
  if (!level_text) return reply_error(level_text.error());
  auto message = args.text("message");
  if (!message) return reply_error(message.error());
  logging::Level level = logging::Level::Info;
  if (*level_text == "warn") level = logging::Level::Warn;
  if (*level_text == "error") level = logging::Level::Error;
  // The cut is made before the prefix is added, so the text handed to the logger can reach 8192 +
  // 5 bytes.
  logging::log(services.state->log_dir(), level,
               fmt::format("[ui] {}", cut_utf8(*message, kMaxPageMessageBytes)));
  return reply_null();
}

Outcome clear_thumb_cache(const Services& services, const Args&) {
  services.state->thumbs().clear();
  return reply_null();
}

Outcome get_system_info(const Services& services, const Args&) {
  const auto& st = *services.state;
  // Added up from the folder's listing on each call, so the figure follows files that were added
  // or deleted since the last one.
  std::uint64_t cache_bytes = 0;
  for (const auto& entry : vanteq_core::cache::list_entries(st.thumbs().dir())) cache_bytes += entry.size_bytes;
  // The ordered type keeps the keys in the order of the assignments below; plain nlohmann::json
  // would sort them by name.
  nlohmann::ordered_json info;
  info["appVersion"] = state::kAppVersion;
  info["os"] = state::kOsName;
  info["arch"] = state::kArchName;
  info["cores"] = static_cast<std::uint64_t>(vanteq_core::platform::logical_cpus());
  info["totalRamBytes"] = st.installed_memory_bytes();
  info["memoryBudgetBytes"] = st.budget().capacity();
  info["defaultWorkers"] = static_cast<std::uint64_t>(st.default_workers());
  info["dataDir"] = st.data_dir();
  info["logDir"] = st.log_dir();
  info["cacheDir"] = st.thumbs().dir();
  info["cacheSizeBytes"] = cache_bytes;
  return reply_json(info);  // folders with invalid UTF-8 are written with U+FFFD
}

// Arguments are checked in turn, and the first bad one decides the error reply. The planner runs
// only when all three were read.
Outcome output_size(const Services&, const Args& args) {
  auto width = args.u32("srcWidth");
  if (!width) return reply_error(width.error());
  auto height = args.u32("srcHeight");
  if (!height) return reply_error(height.error());
  auto options = args.record<vanteq_core::resize::ResizeOptions>("options", json::read<vanteq_core::resize::ResizeOptions>);
  if (!options) return reply_error(options.error());
  auto planned = vanteq_core::resize::plan(*width, *height, *options);
  if (!planned) return reply_error(planned.error().message);
  // Two plain numbers need no escaping, so the JSON text is formatted directly: a canvas of 800 by
  // 600 replies [800,600].
  return fmt::format("[{},{}]", planned->canvas_width, planned->canvas_height);
}

Outcome test_output_dir(const Services&, const Args&) { return reply_null(); }

Outcome watermark_fonts(const Services&, const Args&) {
  nlohmann::ordered_json fonts = nlohmann::ordered_json::array();
  // Appends to the captured array, so the page receives the fonts in the order of the calls below.
  auto font = [&](std::string_view id, std::string_view name, bool thai) {
    nlohmann::ordered_json row;
    row["id"] = id;
    row["name"] = name;
    row["thai"] = thai;
    fonts.push_back(std::move(row));
  };
  font("sarabun", "Sarabun", true);
  font("noto-sans-thai", "Noto Sans Thai", true);
  font("noto-sans", "Noto Sans", false);
  return reply_json(fonts);
}

}  // namespace qd_vanteq_lib::commands
