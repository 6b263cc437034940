#include "json/output.hpp"

#include <charconv>
#include <cmath>

#include "base/text.hpp"

namespace qd_vanteq_lib::json {

OrderedJson f32_value(float value) {
  if (!std::isfinite(value)) return nullptr;
  // The double nearest to the float's shortest decimal form prints as that
  // same form, where the float widened as it is would print all its digits.
  char digits[32];
  const auto written = std::to_chars(digits, digits + sizeof digits, value);
  double widened = value;
  std::from_chars(digits, written.ptr, widened);
  return widened;
}

OrderedJson f64_value(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

OrderedJson text_value(std::string_view text) { return vanteq_core::text::lossy_utf8(text); }

OrderedJson optional_text_value(const std::optional<std::string>& text) {
  return text ? text_value(*text) : OrderedJson(nullptr);
}

std::string path_text(const std::filesystem::path& path) { return vanteq_core::text::lossy_utf8(path.native()); }

namespace {
constexpr auto kReplace = Json::error_handler_t::replace;
}  // namespace

std::string compact(const OrderedJson& value) { return value.dump(-1, ' ', false, kReplace); }
std::string compact(const Json& value) { return value.dump(-1, ' ', false, kReplace); }
std::string pretty(const OrderedJson& value) { return value.dump(2, ' ', false, kReplace); }
std::string pretty(const Json& value) { return value.dump(2, ' ', false, kReplace); }

}  // namespace qd_vanteq_lib::json
