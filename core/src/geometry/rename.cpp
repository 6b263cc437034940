// geometry/rename.cpp: new stems, their issues, and the name preview.
#include "geometry/rename.hpp"

#include <sys/stat.h>

#include <unordered_set>

#include <fmt/format.h>

#include "codec/formats.hpp"
#include "geometry/naming.hpp"
#include "base/text.hpp"

namespace vanteq_core::rename {

// Builds new stems from the rename options, lists their problems, and predicts the file name each
// input of a batch will get. For each row the preview makes the stem, notes its issues, sanitises
// it, adds the size suffix and extension, and looks for the first free number. Names picked for
// earlier rows are remembered in one set, so the order of the inputs affects the result. Nothing
// is created or reserved on disk, so a name shown as free can still be taken later.
std::string new_stem(const RenameOptions& o, std::string_view old_stem, std::size_t index) {
  if (!o.enabled) return std::string(old_stem);
  // Empty pieces are left out here, so the separator stands only between pieces that have text or
  // a number.
  std::vector<std::string> parts;
  if (!o.prefix.empty()) parts.push_back(o.prefix);
  if (o.keep_name) parts.emplace_back(old_stem);
  if (o.numbering) {
    // With start 5 and two digits, the third input (index 2) gets "07". The digits are a minimum
    // width, so 100 is written in full.
    const std::uint64_t number = std::uint64_t{o.start} + index;
    const unsigned digits = std::min(o.padding, kMaxPadding);
    parts.push_back(fmt::format("{:0{}}", number, digits));
  }
  if (!o.suffix.empty()) parts.push_back(o.suffix);
  // With no piece to join, the old stem is kept instead of an empty name.
  if (parts.empty()) return std::string(old_stem);
  std::string out = parts.front();
  for (std::size_t i = 1; i < parts.size(); ++i) {
    out += o.separator;
    out += parts[i];
  }
  return out;
}

std::vector<NameIssue> stem_issues(std::string_view stem) {
  std::vector<NameIssue> issues;
  bool illegal = false;
  for (std::size_t pos = 0; pos < stem.size() && !illegal;)
    illegal = naming::is_illegal_char(text::next_code_point(stem, pos));
  if (illegal) issues.push_back(NameIssue::Illegal);
  if (naming::is_reserved(stem)) issues.push_back(NameIssue::Reserved);
  const std::string_view trimmed = text::trim_white_space(stem);
  // trimmed is a view into stem, so differing end pointers mean that white space was cut from the
  // end. "a " is flagged, while " a" is not, since only its start moved.
  const bool ends_in_space =
      !stem.empty() && (trimmed.empty() || trimmed.data() + trimmed.size() != stem.data() + stem.size());
  if (ends_in_space || trimmed.ends_with('.')) issues.push_back(NameIssue::TrailingDot);
  if (stem.size() > naming::kMaxStemBytes) issues.push_back(NameIssue::TooLong);
  return issues;
}

namespace {

// Whether the name exists on the local disk (links followed); an unreadable
// folder counts as not existing.
bool exists_on_disk(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

struct Target {
  std::string extension;
  std::string suffix;
};

// Extension and size suffix of one input, from its header when it can be probed.
Target target_of(const FileSystem& fs, const std::string& path, const resize::ResizeOptions& ro,
                 const crop::CropOptions& co) {
  const auto info = formats::probe(fs, path);
  // Without a readable header the format and size are unknown, so the input's own extension is
  // kept in lower case, whatever output format is chosen, and no size suffix is added.
  if (!info) {
    const auto ext = text::extension(path);
    return {ext ? text::to_lower(text::lossy_utf8(*ext)) : std::string(), ""};
  }
  ImageFormat format = info->format;
  switch (ro.format) {
    case resize::FormatChoice::Source: break;
    case resize::FormatChoice::Jpeg: format = ImageFormat::Jpeg; break;
    case resize::FormatChoice::Png: format = ImageFormat::Png; break;
    case resize::FormatChoice::Webp: format = ImageFormat::Webp; break;
  }
  Target t{std::string(formats::extension_of(format)), ""};
  // The crop comes before the size plan: a 4000 × 3000 picture cropped to its left half is planned
  // as 2000 × 3000.
  const crop::PixelRect r = crop::resolve(info->width, info->height, co);
  if (ro.name_suffix) {
    if (const auto p = resize::plan(r.width, r.height, ro))
      t.suffix = fmt::format("_{}x{}", p->canvas_width, p->canvas_height);
  }
  return t;
}

std::string file_name_for(const std::string& safe, const Target& t, unsigned n) {
  return n == 1 ? fmt::format("{}{}.{}", safe, t.suffix, t.extension)
                : fmt::format("{}{}_{}.{}", safe, t.suffix, n, t.extension);
}

}  // namespace

std::vector<NamePreview> preview_names_cropped(const FileSystem& fs, std::span<const std::string> paths,
                                               const resize::ResizeOptions& resize_options,
                                               const RenameOptions& options, const crop::CropOptions& crop_options,
                                               std::optional<std::string_view> out_dir) {
  std::vector<NamePreview> rows;
  rows.reserve(paths.size());
  // Names already given to earlier rows, compared exactly: the batch's
  // create-new writes on a Linux file system tell "Red.png" from "red.png".
  std::unordered_set<std::string> chosen;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string& path = paths[i];
    NamePreview row;
    row.index = i;
    const auto name = text::file_name(path);
    row.old_name = name ? text::lossy_utf8(*name) : std::string();
    const auto old_stem = text::file_stem(path);
    const std::string stem = new_stem(options, old_stem ? text::lossy_utf8(*old_stem) : "image", i);
    // Judged on the raw stem, because sanitising on the next line would hide what it repairs. With
    // renaming off, the name is still sanitised but these issues are not listed.
    if (options.enabled) row.issues = stem_issues(stem);
    const std::string safe = naming::sanitize_stem(stem);
    const Target target = target_of(fs, path, resize_options, crop_options);

    // Without an output folder the disk is not asked, and only clashes between rows count.
    auto exists = [&](const std::string& file) {
      return out_dir.has_value() && exists_on_disk(text::join(*out_dir, file));
    };
    const std::string plain = file_name_for(safe, target, 1);
    // A row gets at most one of these two issues; a clash with an earlier row wins over one on
    // disk.
    if (chosen.contains(plain)) row.issues.push_back(NameIssue::Duplicate);
    else if (exists(plain)) row.issues.push_back(NameIssue::Exists);

    std::string pick;
    // A number must be free both among earlier rows and on disk: if "a.png" went to an earlier row
    // and "a_2.png" is on disk, this row gets "a_3.png".
    for (unsigned n = 1; n <= naming::kMaxNumber; ++n) {
      pick = n == 1 ? plain : file_name_for(safe, target, n);
      if (!chosen.contains(pick) && !exists(pick)) break;
    }
    // Copied into the set before the move below gives the string away.
    chosen.insert(pick);
    row.new_name = std::move(pick);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace vanteq_core::rename
