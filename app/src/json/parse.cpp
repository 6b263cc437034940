#include "json/parse.hpp"

#include <string>
#include <utility>
#include <vector>

namespace qd_vanteq_lib::json {

namespace {

// Builds the value from the parser's events, as the library's own builder
// does, except for integers too wide for 64 bits.
class Builder {
 public:
  bool null() { return add(nullptr); }
  bool boolean(bool value) { return add(value); }
  bool number_integer(Json::number_integer_t value) { return add(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return add(value); }
  bool number_float(Json::number_float_t value, const std::string& token) {
    return add(float_token_value(value, token));
  }
  bool string(std::string& value) { return add(std::move(value)); }
  bool binary(Json::binary_t& value) { return add(std::move(value)); }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool key(std::string& key) {
    key_ = std::move(key);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const Json::exception& error) {
    error_ = error.what();
    return false;
  }

  [[nodiscard]] Read<Json> result() && {
    if (error_) return std::unexpected(std::move(*error_));
    return std::move(root_);
  }

 private:
  // Places `value` in the open container (or as the root) and returns it.
  Json* place(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    Json& slot = parent[key_];  // a repeated key takes the later value
    slot = std::move(value);
    return &slot;
  }
  bool add(Json value) {
    place(std::move(value));
    return true;
  }
  bool open(Json container) {
    // Elements of an open container are only added to the innermost one, so
    // the pointers kept here stay valid.
    open_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  Json root_;
  std::vector<Json*> open_;
  std::string key_;
  std::optional<std::string> error_;
};

}  // namespace

Json float_token_value(double value, std::string_view token) {
  if (token.find_first_of(".eE") != std::string_view::npos) return Json(value);
  return Json::binary(Json::binary_t::container_type(token.begin(), token.end()), kWideIntegerSubtype);
}

std::optional<std::string_view> wide_integer_text(const Json& value) {
  if (!value.is_binary()) return std::nullopt;
  const Json::binary_t& bytes = value.get_binary();
  if (!bytes.has_subtype() || bytes.subtype() != kWideIntegerSubtype) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

Read<Json> parse(std::string_view text) {
  Builder builder;
  (void)Json::sax_parse(text, &builder);  // only a parse error stops it, and the builder keeps that
  return std::move(builder).result();
}

}  // namespace qd_vanteq_lib::json
