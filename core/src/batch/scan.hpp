// batch/scan.hpp: turns dropped files and folders into the naturally ordered list
// of pictures a batch will process, and the list of refused paths with their
// reasons. Probing itself lives in codec/formats.hpp.
#pragma once

#include <compare>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec/formats.hpp"
#include "base/platform.hpp"

namespace vanteq_core::scan {

// A path that scanning refused.
struct Rejected {
  std::string path;    // the refused path as text (invalid UTF-8 → U+FFFD)
  std::string name;    // its final component, converted the same way; "" if none
  std::string reason;  // "Cannot read: …", "Unsupported file type …", "Cannot read folder: …" or the probe's message

  bool operator==(const Rejected&) const = default;
};

struct ScanResult {
  std::vector<ImageInfo> items;     // accepted pictures, in scan order
  std::vector<Rejected> rejected;   // refusals, in the order they arose
};

// Scans every path in order. A folder is walked depth first (its own pictures
// before its subfolders, each subtree whole before the next; subfolders only
// when `recursive`), entries in natural order, names starting with "." skipped.
// A repeated picture is kept at its first position and probed once. Never
// fails as a whole: each problem is one Rejected entry.
[[nodiscard]] ScanResult scan_paths(const FileSystem& fs, std::span<const std::string> paths, bool recursive);

// Natural order of file names: case-insensitive (full Unicode lower-casing),
// runs of ASCII digits compared by value ("img9" < "img10", "img01" equals
// "img1"), everything else by code point, a prefix first. A strict weak
// ordering, so it is safe for std::stable_sort.
[[nodiscard]] std::weak_ordering natural_cmp(std::string_view a, std::string_view b);

// One step of scan_paths: lists `folder`, sorts it naturally and appends its
// picture files to `candidates` and (when `recursive`) its subfolders to
// `subfolders` in natural order. A listing error refuses the folder.
void collect_dir(const FileSystem& fs, std::string_view folder, bool recursive,
                 std::vector<std::string>& candidates, std::vector<std::string>& subfolders,
                 std::vector<Rejected>& rejected);

}  // namespace vanteq_core::scan
