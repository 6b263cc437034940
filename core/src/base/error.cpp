// base/error.cpp: names of error kinds.
#include "base/error.hpp"

namespace vanteq_core::error {

// The cases return fixed literals, so the returned view stays valid for the whole run and a caller
// may keep it without copying.
std::string_view kind_json(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Io: return "io";
    case ErrorKind::Unsupported: return "unsupported";
    case ErrorKind::Corrupt: return "corrupt";
    case ErrorKind::TooLarge: return "tooLarge";
    case ErrorKind::InvalidOptions: return "invalidOptions";
    case ErrorKind::Cancelled: return "cancelled";
    case ErrorKind::Internal: return "internal";
  }
  // Reached only when kind holds a number that matches no enumerator.
  return "internal";
}

}  // namespace vanteq_core::error
