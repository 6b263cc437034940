// base/error.hpp: the engine's one error value. Every failure of the imaging and
// segmentation engines is an EngineError; the message is shown to the user.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vanteq_core::error {

// What went wrong, for machines; the numbering is part of the stored records.
enum class ErrorKind : std::uint8_t {
  Io = 0,              // a file that cannot be read, written, listed or created
  Unsupported = 1,     // a picture format or feature the engine does not handle
  Corrupt = 2,         // picture data that is damaged or truncated
  TooLarge = 3,        // a picture or requested size beyond the engine's limits
  InvalidOptions = 4,  // options that cannot be carried out
  Cancelled = 5,       // the job was cancelled
  Internal = 6,        // anything else, including a caught exception
};

struct EngineError {
  std::string message;  // complete English sentence or a library's error text
  ErrorKind kind = ErrorKind::Internal;

  bool operator==(const EngineError&) const = default;
};

// "io", "unsupported", "corrupt", "tooLarge", "invalidOptions", "cancelled", "internal".
[[nodiscard]] std::string_view kind_json(ErrorKind kind);

[[nodiscard]] inline EngineError make_error(ErrorKind kind, std::string message) {
  return EngineError{std::move(message), kind};
}

}  // namespace vanteq_core::error

namespace vanteq_core {
using error::EngineError;
using error::ErrorKind;
// Value or engine error: the return type of every engine call that can fail.
template <class T>
using Result = std::expected<T, EngineError>;
// Shorthand for `return fail(ErrorKind::Corrupt, "...")` inside a Result function.
[[nodiscard]] inline std::unexpected<EngineError> fail(ErrorKind kind, std::string message) {
  return std::unexpected(EngineError{std::move(message), kind});
}
}  // namespace vanteq_core
