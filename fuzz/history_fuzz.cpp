// Fuzzes the job history file: the bytes become job-history.json, then the
// start-up repair and one append run over it. Nothing may crash, and the
// history is never rewritten with fewer records than it held: a file that
// reads keeps every record (up to the 200 limit) with unique ids after the
// repair; a file that does not read is moved aside byte for byte before the
// append writes a history of its own.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "history/history_reader.hpp"
#include "history/store.hpp"

namespace {

using namespace qd_vanteq_lib::history;

const std::string& work_dir() {
  static const std::string dir = [] {
    std::string base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path().string();
    std::string pattern = base + "/vanteq-history-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern;
  }();
  return dir;
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64 * 1024) return 0;
  const std::string& dir = work_dir();
  for (const auto& entry : std::filesystem::directory_iterator(dir)) std::filesystem::remove(entry.path());
  const std::string path = history_file(dir);
  const std::string original(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(path, std::ios::binary);
    out.write(original.data(), static_cast<std::streamsize>(original.size()));
  }

  const auto before = decode_history(original);
  const bool repaired = renumber_chronologically(path);
  if (!before) {
    check(!repaired);
    check(read_all(path) == original);  // the repair never touches a file it cannot read
  } else {
    const auto after_repair = decode_history(read_all(path));
    check(after_repair.has_value() && after_repair->size() == before->size());
    std::set<std::uint64_t> ids;
    for (const auto& r : *after_repair) ids.insert(r.id);
    if (repaired) check(ids.size() == before->size());
  }

  JobRecord fresh{999'999, 1, 2, 1, 1, 0, 0, 0, false, 3, 4, 5, "/out", std::nullopt};
  append_job(dir, fresh);
  const auto stored = decode_history(read_all(path));
  check(stored.has_value());
  const std::size_t held = before ? before->size() : 0;
  check(stored->size() == std::min<std::size_t>(held + 1, kMaxJobs));
  check(stored->front() == fresh);
  if (!before) {
    bool kept = false;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.path().filename().string().starts_with("job-history.json.damaged-")) {
        kept = read_all(entry.path().string()) == original;
      }
    }
    check(kept);
  }
  return 0;
}
