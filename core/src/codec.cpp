// codec.cpp: the codec failure cases and their engine error kinds.
#include "codec.hpp"

namespace vanteq_core::codec {

// Gives each codec failure the error kind the engine reports, keeping its message. Io failures go
// through the platform's conversion, which picks the kind from io_kind; a value outside the listed
// cases becomes Internal.
EngineError to_engine_error(const CodecError& err) {
  switch (err.failure) {
    case CodecFailure::Decoding: return {err.message, ErrorKind::Corrupt};
    case CodecFailure::Encoding: return {err.message, ErrorKind::Internal};
    case CodecFailure::Parameter: return {err.message, ErrorKind::InvalidOptions};
    case CodecFailure::Limits: return {err.message, ErrorKind::TooLarge};
    case CodecFailure::Unsupported: return {err.message, ErrorKind::Unsupported};
    case CodecFailure::Io: return platform::to_engine_error(platform::IoError{err.io_kind, 0, err.message});
  }
  return {err.message, ErrorKind::Internal};
}

}  // namespace vanteq_core::codec
