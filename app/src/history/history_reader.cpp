// history_reader.cpp: the history's records straight from the parser's events.
#include "history/history_reader.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "json/found.hpp"
#include "json/parse.hpp"

namespace qd_vanteq_lib::history {

namespace {

using json::Json;

const auto& kFields = job_record_fields();
constexpr std::size_t kFieldCount = std::tuple_size_v<std::remove_cvref_t<decltype(job_record_fields())>>;

// The parser's events, decoded as they come. Returning false stops the
// parser at the first fault.
class Reader {
 public:
  bool null() { return scalar(Json(nullptr)); }
  bool boolean(bool value) { return scalar(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return scalar(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return scalar(Json(value)); }
  bool number_float(Json::number_float_t value, const std::string& token) {
    return scalar(json::float_token_value(value, token));
  }
  bool string(std::string& value) { return scalar(Json(std::move(value))); }
  bool binary(Json::binary_t&) { return scalar(Json()); }  // JSON text holds none
  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& key) {
    if (skipping_ > 0) return true;
    field_ = std::nullopt;
    for (std::size_t i = 0; i < kFieldCount; ++i) {
      if (kFields[i].key != key) continue;
      if (seen_[i]) return fail(json::duplicate_field(key));
      seen_[i] = true;
      field_ = i;
      return true;
    }
    skip_next_ = true;  // an unknown key: its value is not looked at
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const Json::exception& error) { return fail(error.what()); }

  [[nodiscard]] json::Read<std::vector<JobRecord>> result() && {
    if (error_) return std::unexpected(std::move(*error_));
    return std::move(records_);
  }

 private:
  enum class At { Start, List, RecordObject, RecordArray };

  bool fail(std::string error) {
    error_ = std::move(error);
    return false;
  }

  // A value that is neither object nor array.
  bool scalar(const Json& value) {
    if (skipping_ > 0) return true;
    if (skip_next_) {
      skip_next_ = false;
      return true;
    }
    switch (at_) {
      case At::Start: return fail(json::invalid_type(value, "a sequence"));
      case At::List: return fail(json::invalid_type(value, "struct JobRecord"));
      case At::RecordObject: return take(*field_, value);
      case At::RecordArray:
        if (length_++ >= kFieldCount) return true;  // counted; the length fails at the end
        return take(length_ - 1, value);
    }
    return true;
  }

  bool take(std::size_t index, const Json& value) {
    if (auto error = kFields[index].read(value, record_)) return fail(std::move(*error));
    return true;
  }

  // No field holds an object or an array: the field's reader names the
  // fault ("invalid type: map, expected u64").
  bool refuse(std::size_t index, const Json& container) {
    auto error = kFields[index].read(container, record_);
    return fail(std::move(error).value_or(json::invalid_type(container, "a number, a boolean or a string")));
  }

  bool open(const Json& container) {
    if (skipping_ > 0 || skip_next_) {
      skip_next_ = false;
      ++skipping_;
      return true;
    }
    switch (at_) {
      case At::Start:
        if (!container.is_array()) return fail(json::invalid_type(container, "a sequence"));
        at_ = At::List;
        return true;
      case At::List:
        record_ = JobRecord{};
        seen_ = {};
        length_ = 0;
        at_ = container.is_object() ? At::RecordObject : At::RecordArray;
        return true;
      case At::RecordObject: return refuse(*field_, container);
      case At::RecordArray:
        if (length_++ >= kFieldCount) {
          ++skipping_;
          return true;
        }
        return refuse(length_ - 1, container);
    }
    return true;
  }

  bool close() {
    if (skipping_ > 0) {
      --skipping_;
      return true;
    }
    switch (at_) {
      case At::Start: return true;
      case At::List: return true;  // the end of the file's array
      case At::RecordObject:
        for (std::size_t i = 0; i < kFieldCount; ++i) {
          if (kFields[i].required && !seen_[i]) return fail(json::missing_field(kFields[i].key));
        }
        break;
      case At::RecordArray:
        if (length_ < kFieldCount) {
          return fail(json::invalid_length(length_, "struct JobRecord with " + std::to_string(kFieldCount) + " elements"));
        }
        if (length_ > kFieldCount) return fail(json::invalid_length(length_, "fewer elements in array"));
        break;
    }
    records_.push_back(std::move(record_));
    at_ = At::List;
    return true;
  }

  At at_ = At::Start;
  std::vector<JobRecord> records_;
  JobRecord record_;
  std::array<bool, kFieldCount> seen_{};
  std::optional<std::size_t> field_;  // the field whose value comes next (object form)
  std::size_t length_ = 0;            // values of the array form so far
  bool skip_next_ = false;            // the next value belongs to an unknown key
  int skipping_ = 0;                  // containers open inside a skipped value
  std::optional<std::string> error_;
};

}  // namespace

json::Read<std::vector<JobRecord>> decode_history(std::string_view text) {
  Reader reader;
  (void)Json::sax_parse(text, &reader);  // it stops at the first fault, which the reader keeps
  return std::move(reader).result();
}

}  // namespace qd_vanteq_lib::history
