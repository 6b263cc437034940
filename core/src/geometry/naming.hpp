// geometry/naming.hpp: output file names made safe for common file systems, and the
// create-new write that never overwrites ("_2", "_3" … on a clash). New stems
// from the rename options live in geometry/rename.hpp.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/platform.hpp"

namespace vanteq_core::naming {

// Longest stem in UTF-8 bytes (a reserved stem may get one "_" more).
inline constexpr std::size_t kMaxStemBytes = 160;
// Highest running number tried before giving up.
inline constexpr unsigned kMaxNumber = 10000;

// True for control characters (U+0000..U+001F, U+007F..U+009F) and for
// < > : / \ | ? * and the double quote: what a file name must not hold.
[[nodiscard]] bool is_illegal_char(char32_t cp);

// The stem with surrounding Unicode white space removed, then any run of
// trailing "." and " ".
[[nodiscard]] std::string_view trim_stem(std::string_view stem);

// The stem made safe: illegal characters become "_", trimmed, "image" when
// nothing is left, cut to 160 bytes on a character boundary, "_" appended to a
// reserved device name. Never empty.
[[nodiscard]] std::string sanitize_stem(std::string_view stem);

// Whether the stem (trimmed, up to its first dot, ASCII case ignored) is one
// of CON, PRN, AUX, NUL, COM1..COM9, LPT1..LPT9.
[[nodiscard]] bool is_reserved(std::string_view stem);

struct Written {
  std::string path;         // the file created
  bool renumbered = false;  // a running number had to be added
};

// Creates "{stem}{suffix}.{ext}" in `dir` with `bytes`, or on a clash
// "{stem}{suffix}_{n}.{ext}" for n = 2..10000, each with one exclusive create;
// the stem is sanitised first, suffix and extension are used as given. Any
// failure other than "already exists" ends the call with that error; after
// 10,000 clashes it fails with AlreadyExists "too many files with the same
// name". Stateless and safe from many threads: the exclusive create decides.
[[nodiscard]] platform::IoResult<Written> write_unique(const FileSystem& fs, std::string_view dir,
                                                       std::string_view stem, std::string_view suffix,
                                                       std::string_view ext,
                                                       std::span<const std::uint8_t> bytes);

}  // namespace vanteq_core::naming
