// update/strict_json.cpp: strict JSON parsing with duplicate-key detection.
#include "update/strict_json.hpp"

#include <string>
#include <unordered_set>
#include <vector>

namespace qd_vanteq_lib::update {

std::optional<nlohmann::json> parse_strict_json(std::string_view text) {
  // The library would skip a byte-order mark; here it is a stray byte like any other.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  using Event = nlohmann::json::parse_event_t;
  // The keys seen so far in each object that is open, innermost last.
  std::vector<std::unordered_set<std::string>> open_objects;
  bool duplicate = false;
  auto watch = [&](int /*depth*/, Event event, nlohmann::json& parsed) {
    switch (event) {
      case Event::object_start:
        open_objects.emplace_back();
        break;
      case Event::key:
        if (!open_objects.back().insert(parsed.get_ref<const std::string&>()).second) {
          duplicate = true;
        }
        break;
      case Event::object_end:
        open_objects.pop_back();
        break;
      default:
        break;
    }
    // Keep every value: a discarded object would skip its end event and
    // leave open_objects out of step.
    return true;
  };
  try {
    nlohmann::json value =
        nlohmann::json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
    if (duplicate || value.is_discarded()) {
      return std::nullopt;
    }
    return value;
  } catch (const std::exception&) {
    return std::nullopt;  // only allocation failures can get here
  }
}

}  // namespace qd_vanteq_lib::update
