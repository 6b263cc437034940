// bugreport/log_tail.cpp: reading and cutting the log.
#include "bugreport/log_tail.hpp"

#include <fstream>
#include <iterator>

#include "base/text.hpp"
#include "bugreport/scrub.hpp"

namespace qd_vanteq_lib::bugreport {

namespace {

// A file that cannot be opened reads as empty text, which split_log_lines turns into no lines, so
// log_tail needs no error path.
std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return {};
  return bytes;
}

}  // namespace

// For example, "a\r\n\nb" gives "a", an empty line and "b".
std::vector<std::string> split_log_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Without a line feed, next and end are both the text's size, so a carriage return ending an
    // unfinished last line is kept.
    if (next != end && line.ends_with('\r')) line.remove_suffix(1);  // only before a line feed
    lines.emplace_back(line);
    start = next;
  }
  return lines;
}

std::vector<std::string> log_tail(const std::string& log_dir, std::string_view user_name) {
  const std::string text = vanteq_core::text::lossy_utf8(read_whole(vanteq_core::text::join(log_dir, "vanteq.log")));
  std::vector<std::string> lines = split_log_lines(text);
  // Cut before scrubbing, so a large log costs the scrubbing of 200 lines at most.
  if (lines.size() > kTailLines) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(kTailLines));
  std::vector<std::string> scrubbed = scrub_log_lines(lines, user_name);
  // Bytes are counted after scrubbing, since placeholders change the lengths. 200 lines of 400
  // ASCII characters make 200 * 401 = 80,200 bytes; the loop then drops 139 of them and keeps the
  // newest 61, 24,461 bytes.
  std::size_t total = 0;
  for (const std::string& line : scrubbed) total += line.size() + 1;
  std::size_t first = 0;
  while (total > kTailBytes && first < scrubbed.size()) total -= scrubbed[first++].size() + 1;
  scrubbed.erase(scrubbed.begin(), scrubbed.begin() + static_cast<std::ptrdiff_t>(first));
  return scrubbed;
}

}  // namespace qd_vanteq_lib::bugreport
