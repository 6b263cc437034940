// batch/scan.cpp: folder walk, natural order, repeat detection and probing of candidates.
#include "batch/scan.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <unordered_set>

#include "base/text.hpp"

namespace vanteq_core::scan {
namespace {

std::string name_text(std::string_view path) {
  const auto name = text::file_name(path);
  return name ? text::lossy_utf8(*name) : std::string();
}

Rejected refuse(std::string_view path, std::string reason) {
  return Rejected{text::lossy_utf8(path), name_text(path), std::move(reason)};
}

// The path as its components see it, so "a//b", "a/./b" and "a/b/" are one
// path. No disk access, links and ".." are kept as written.
std::string component_key(std::string_view path) {
  std::string key;
  if (path.starts_with('/')) key.push_back('/');
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view piece = path.substr(start, end - start);
    // A leading "." of a relative path is a component of its own; any other is not.
    const bool keep = !piece.empty() && (piece != "." || key.empty());
    if (keep) {
      key.append(piece);
      key.push_back('\0');  // cannot occur inside a native path
    }
    start = end + 1;
  }
  return key;
}

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

std::vector<char32_t> code_points(std::string_view utf8) {
  std::vector<char32_t> out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) out.push_back(text::next_code_point(utf8, pos));
  return out;
}

}  // namespace

std::weak_ordering natural_cmp(std::string_view a, std::string_view b) {
  const std::vector<char32_t> x = code_points(text::to_lower(a));
  const std::vector<char32_t> y = code_points(text::to_lower(b));
  std::size_t i = 0, j = 0;
  while (true) {
    if (i == x.size() || j == y.size()) {
      if (i == x.size() && j == y.size()) return std::weak_ordering::equivalent;
      return i == x.size() ? std::weak_ordering::less : std::weak_ordering::greater;
    }
    if (!is_ascii_digit(x[i]) || !is_ascii_digit(y[j])) {
      if (x[i] != y[j]) return x[i] < y[j] ? std::weak_ordering::less : std::weak_ordering::greater;
      ++i;
      ++j;
      continue;
    }
    // Two digit runs: compare by value without converting, so any length works.
    std::size_t x_end = i, y_end = j;
    while (x_end < x.size() && is_ascii_digit(x[x_end])) ++x_end;
    while (y_end < y.size() && is_ascii_digit(y[y_end])) ++y_end;
    while (i < x_end && x[i] == U'0') ++i;
    while (j < y_end && y[j] == U'0') ++j;
    if (x_end - i != y_end - j) {
      return x_end - i < y_end - j ? std::weak_ordering::less : std::weak_ordering::greater;
    }
    for (; i < x_end; ++i, ++j) {
      if (x[i] != y[j]) return x[i] < y[j] ? std::weak_ordering::less : std::weak_ordering::greater;
    }
    j = y_end;
  }
}

void collect_dir(const FileSystem& fs, std::string_view folder, bool recursive,
                 std::vector<std::string>& candidates, std::vector<std::string>& subfolders,
                 std::vector<Rejected>& rejected) {
  auto listing = fs.list_dir(folder);
  if (!listing) {
    rejected.push_back(refuse(folder, fmt::format("Cannot read folder: {}", listing.error().message)));
    return;
  }
  struct Named {
    std::string name;
    DirEntryInfo* entry;
  };
  std::vector<Named> named;
  named.reserve(listing->size());
  for (DirEntryInfo& e : *listing) named.push_back({name_text(e.path), &e});
  std::ranges::stable_sort(named, [](const Named& l, const Named& r) { return natural_cmp(l.name, r.name) < 0; });
  for (Named& n : named) {
    if (n.name.starts_with('.')) continue;  // hidden files, ._ resource forks, .thumbs folders
    if (n.entry->is_dir) {
      if (recursive) subfolders.push_back(std::move(n.entry->path));
    } else if (formats::has_supported_extension(n.entry->path)) {
      candidates.push_back(std::move(n.entry->path));
    }
  }
}

ScanResult scan_paths(const FileSystem& fs, std::span<const std::string> paths, bool recursive) {
  ScanResult result;
  std::vector<std::string> candidates;
  for (const std::string& path : paths) {
    auto dir = fs.is_dir(path);
    if (!dir) {
      result.rejected.push_back(refuse(path, fmt::format("Cannot read: {}", dir.error().message)));
      continue;
    }
    if (!*dir) {
      if (formats::has_supported_extension(path)) {
        candidates.push_back(path);
      } else {
        result.rejected.push_back(refuse(path, "Unsupported file type (JPG, PNG, WebP only)"));
      }
      continue;
    }
    std::vector<std::string> stack{path};
    while (!stack.empty()) {
      const std::string folder = std::move(stack.back());
      stack.pop_back();
      std::vector<std::string> subfolders;
      collect_dir(fs, folder, recursive, candidates, subfolders, result.rejected);
      // Reverse onto the stack so the first subfolder in natural order comes next.
      std::move(subfolders.rbegin(), subfolders.rend(), std::back_inserter(stack));
    }
  }
  std::unordered_set<std::string> seen;
  for (const std::string& candidate : candidates) {
    if (!seen.insert(component_key(candidate)).second) continue;
    if (!text::is_valid_utf8(candidate)) {
      // The page gets names as text and could only send back a changed path
      // that no longer opens.
      result.rejected.push_back(refuse(candidate, "The file name is not valid UTF-8"));
      continue;
    }
    auto info = formats::probe(fs, candidate);
    if (info) {
      result.items.push_back(std::move(*info));
    } else {
      result.rejected.push_back(refuse(candidate, std::move(info.error().message)));
    }
  }
  return result;
}

}  // namespace vanteq_core::scan
