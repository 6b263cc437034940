// geometry/rename.hpp: new output stems from the rename options (prefix, old name,
// running number, suffix, joined by a separator) and the name preview that
// shows the file names a batch would write. Safe stems and the writes
// themselves live in geometry/naming.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/crop.hpp"
#include "base/platform.hpp"
#include "geometry/resize.hpp"

namespace vanteq_core::rename {

struct RenameOptions {
  bool enabled = false;        // when off, the old stem stays
  std::string prefix;          // put first; ignored when empty
  bool keep_name = true;       // keep the old stem after the prefix
  bool numbering = true;       // add the running number
  std::uint32_t start = 1;     // number of the first picture
  std::uint8_t padding = 3;    // minimum digits, zero-padded; above 12 counts as 12
  std::string suffix;          // put last; ignored when empty
  std::string separator = "_";  // between the parts (may be empty)
  bool operator==(const RenameOptions&) const = default;
};

// A problem with a proposed name; the numbering is part of the page's form.
enum class NameIssue : std::uint8_t {
  Illegal = 0,      // holds a character a file name cannot hold
  Reserved = 1,     // a reserved device name
  TrailingDot = 2,  // ends in a dot (before trailing blanks) or in white space
  TooLong = 3,      // more than 160 bytes
  Duplicate = 4,    // another row of the preview already has the plain name
  Exists = 5,       // the plain name exists in the output folder
};

// One row of the name preview.
struct NamePreview {
  std::size_t index = 0;     // position in the input list, from 0
  std::string old_name;      // the input's file name as text; "" when none
  std::string new_name;      // the file name the batch would write, with suffix and extension
  std::vector<NameIssue> issues;  // in enumeration order, each at most once
  bool operator==(const NamePreview&) const = default;
};

// Most padding digits honoured.
inline constexpr std::uint8_t kMaxPadding = 12;

// The new stem of the picture at `index` (from 0): the old stem when renaming
// is off or no part is on; otherwise the parts joined by the separator.
[[nodiscard]] std::string new_stem(const RenameOptions& options, std::string_view old_stem, std::size_t index);

// Illegal, Reserved, TrailingDot and TooLong issues of a proposed stem.
[[nodiscard]] std::vector<NameIssue> stem_issues(std::string_view stem);

// The preview of every input path, in order: new stem, issues, and the name
// the batch would write given crop, resize plan, format and the names before
// it; with an output folder, names that exist there on the local disk are
// skipped like the batch's create-new writes would. Names are compared
// exactly, letter case included, as the Linux file systems compare them.
// Never fails: a picture that cannot be probed keeps its own extension and
// gets no size suffix.
[[nodiscard]] std::vector<NamePreview> preview_names_cropped(const FileSystem& fs,
                                                             std::span<const std::string> paths,
                                                             const resize::ResizeOptions& resize_options,
                                                             const RenameOptions& options,
                                                             const crop::CropOptions& crop_options,
                                                             std::optional<std::string_view> out_dir);

}  // namespace vanteq_core::rename

namespace vanteq_core {
using rename::NameIssue;
using rename::NamePreview;
using rename::RenameOptions;
}  // namespace vanteq_core
