#include "json/parse.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "json/found.hpp"

namespace qd_vanteq_lib::json {

Read<Json> parse(std::string_view text) {
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

Read<Json> parse_rejecting_repeats(std::string_view text) {
  // One set of keys per open object, innermost last.
  std::vector<std::set<std::string>> open_objects;
  std::optional<std::string> repeated;
  const Json::parser_callback_t note_keys = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start: open_objects.emplace_back(); break;
      case Json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second && !repeated) {
          repeated = parsed.get<std::string>();
        }
        break;
      default: break;
    }
    return true;
  };
  try {
    Json value = Json::parse(text, note_keys);
    if (repeated) return std::unexpected(duplicate_field(*repeated));
    return value;
  } catch (const Json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace qd_vanteq_lib::json
