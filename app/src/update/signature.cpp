// update/signature.cpp: bundle file lists, their signature and the walk that
// checks them.
#include "update/signature.hpp"

#include <algorithm>
#include <deque>
#include <fstream>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sodium.h>
#include <sys/stat.h>

#include "update/bundle.hpp"
#include "update/download.hpp"
#include "update/strict_json.hpp"

namespace qd_vanteq_lib::update {
namespace {

namespace fs = std::filesystem;

// Signs a bundle folder through a list of its contents and checks a folder against such a list.
// Signing scans the folder, serializes the sorted entries and signs those exact bytes; verifying
// checks the signature over the stored bytes first, parses them only then, scans again and
// compares both lists in path order. Both directions share one scan, so its refusals, such as
// links that lead outside or files writable by others, apply when signing as well. Folders have
// their permissions checked but get no entry, and the list and its signature are left out because
// they cannot describe themselves.
constexpr std::size_t kMaxFileListBytes = 16 * 1024 * 1024;
// Drops the file type from a stat mode: 0100755 becomes 0755, written to the list as decimal 493.
// It is also the largest mode the reader accepts.
constexpr std::uint32_t kPermissionBits = 07777;
constexpr mode_t kOthersMayWrite = S_IWGRP | S_IWOTH;
constexpr int kMaxLinkHops = 40;  // as the kernel allows

// Compares the whole relative path, so a file of the same name in another folder is still listed.
bool is_signature_file(std::string_view relative) {
  return relative == kFileListFile || relative == kFileListSignatureFile;
}

// Splits at "/" and drops empty parts: "../lib//x" gives "..", "lib", "x". `end` is capped at the
// text's size, so the last round moves `start` past it and ends the loop.
std::deque<std::string> components_of(std::string_view text) {
  std::deque<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('/', start), text.size());
    if (end > start) {
      parts.emplace_back(text.substr(start, end - start));
    }
    start = end + 1;
  }
  return parts;
}

// True when the link text `target`, in the bundle folder `at` (components
// below the bundle's top), resolves inside the bundle or to the bundle
// itself, judged as if the bundle's own folder were named `name`: where it
// is now (a staging folder) does not count, only where it will live. Links
// on the way are read from `root` and followed, at most kMaxLinkHops.
bool resolves_inside(const fs::path& root, std::string_view name, std::vector<std::string> at,
                     std::string_view target) {
  // Parts still to walk, while `at` is the folder reached so far. For a link in "lib" of a bundle
  // named "App", the target "../../App/bin" empties `at`, steps above, comes back in through "App"
  // and ends in "bin". With "../../Other" the walk stops at the neighbour.
  std::deque<std::string> pending = components_of(target);
  bool above = false;  // in the folder that holds the bundle
  int hops = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    if (part == ".") {
      continue;
    }
    if (part == "..") {
      // One step above the bundle is tolerated because the next part may lead back in; a second
      // one is refused.
      if (above) {
        return false;
      }
      if (at.empty()) {
        above = true;
      } else {
        at.pop_back();
      }
      continue;
    }
    if (above) {
      if (part != name) {
        return false;  // a neighbour of the bundle
      }
      above = false;
      continue;
    }
    fs::path on_disk = root;
    for (const std::string& folder : at) {
      on_disk /= folder;
    }
    on_disk /= part;
    struct stat info {};
    // lstat looks at the part itself, so a link on the way is expanded here instead of being
    // followed unseen by the system.
    if (::lstat(on_disk.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
      std::error_code ec;
      const std::string text = fs::read_symlink(on_disk, ec).native();
      // The hop count ends cycles such as two links that name each other: the 40th link is still
      // followed, the 41st is refused.
      if (ec || ++hops > kMaxLinkHops || text.empty() || text.front() == '/') {
        return false;
      }
      std::deque<std::string> expanded = components_of(text);
      // A link's text counts from the folder that holds it, which is still `at` because `part` was
      // not pushed. Its parts go before the rest: with "cur" linking to "v1", "cur/bin" goes on as
      // "v1", "bin".
      pending.insert(pending.begin(), expanded.begin(), expanded.end());
      continue;
    }
    at.push_back(std::move(part));  // a folder, a file or nothing yet: judged by name alone
  }
  // Ending above means the target is the folder that holds the bundle, as ".." from the top would
  // be.
  return !above;
}

std::unexpected<std::string> refuse(std::string reason) { return std::unexpected(std::move(reason)); }

// The stream is closed before its state is read, so an error while flushing the last bytes also
// counts as failure.
bool write_whole_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

// Returns the entries sorted by path, or the reason for the first refusal. `name` is the folder
// name the bundle will have once installed and matters only for links that climb out and come back
// in; when empty, the folder's present name is used.
std::expected<std::vector<BundleEntry>, std::string> scan_bundle(const fs::path& bundle, std::string_view name) {
  struct stat root_info {};
  // With lstat, a link to a folder is refused as the bundle's top.
  if (::lstat(bundle.c_str(), &root_info) != 0 || !S_ISDIR(root_info.st_mode)) {
    return refuse("the bundle is not a folder");
  }
  if ((root_info.st_mode & kOthersMayWrite) != 0) {
    return refuse("the bundle is writable by group or others");
  }
  // `name` is only a view and may point into this string, so the string must live until the walk
  // ends.
  const std::string own_name = bundle.filename().native();
  if (name.empty()) {
    name = own_name;
  }
  std::error_code ec;
  std::vector<BundleEntry> entries;
  // Links to folders are not followed with these options. A folder that cannot be opened sets
  // `ec`, which ends the loop and refuses the whole bundle after it, so a partial list is never
  // returned.
  fs::recursive_directory_iterator it(bundle, fs::directory_options::none, ec);
  for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    const std::string relative = path.lexically_relative(bundle).generic_string();
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
      return refuse(fmt::format("cannot read {}", relative));
    }
    // Links are exempt because Linux reports them with mode 0777.
    if ((S_ISDIR(info.st_mode) || S_ISREG(info.st_mode)) && (info.st_mode & kOthersMayWrite) != 0) {
      return refuse(fmt::format("{} is writable by group or others", relative));
    }
    if (S_ISDIR(info.st_mode)) {
      continue;  // the walk enters it; a linked folder is a link and is not entered
    }
    if (S_ISREG(info.st_mode)) {
      if (is_signature_file(relative)) {
        continue;
      }
      if ((info.st_mode & (S_ISUID | S_ISGID)) != 0) {
        return refuse(fmt::format("{} is setuid or setgid", relative));
      }
      const auto digest = file_sha256(path);
      if (!digest) {
        return refuse(fmt::format("cannot read {}", relative));
      }
      entries.push_back(BundleEntry{.path = relative,
                                    .size = static_cast<std::uint64_t>(info.st_size),
                                    .sha256 = *digest,
                                    .mode = static_cast<std::uint32_t>(info.st_mode) & kPermissionBits});
      continue;
    }
    if (S_ISLNK(info.st_mode)) {
      const fs::path target = fs::read_symlink(path, ec);
      if (ec) {
        return refuse(fmt::format("cannot read link {}", relative));
      }
      const std::string text = target.native();
      if (text.empty() || text.front() == '/') {
        return refuse(fmt::format("link {} is absolute", relative));
      }
      // The folders above the link, from the top: "bin/sub/x" gives "bin", "sub", and a link at
      // the top gives none.
      std::vector<std::string> folder;
      for (const fs::path& part : fs::path(relative).parent_path()) {
        folder.push_back(part.native());
      }
      if (!resolves_inside(bundle, name, std::move(folder), text)) {
        return refuse(fmt::format("link {} leads outside the bundle", relative));
      }
      entries.push_back(BundleEntry{.path = relative, .is_link = true, .target = text});
      continue;
    }
    return refuse(fmt::format("{} is a fifo, socket or device", relative));
  }
  if (ec) {
    return refuse("cannot list the bundle");
  }
  // The comparison in verify_bundle relies on this order, and read_file_list sorts by the same
  // key.
  std::ranges::sort(entries, {}, &BundleEntry::path);
  return entries;
}

// The returned text is what gets signed, byte for byte. The ordered JSON type keeps keys in the
// order they are set here, so equal lists give equal bytes.
std::string write_file_list(const FileList& list) {
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const BundleEntry& entry : list.entries) {
    nlohmann::ordered_json item;
    item["path"] = entry.path;
    if (entry.is_link) {
      item["type"] = "link";
      item["target"] = entry.target;
    } else {
      item["type"] = "file";
      item["size"] = entry.size;
      item["sha256"] = entry.sha256;
      item["mode"] = entry.mode;
    }
    files.push_back(std::move(item));
  }
  nlohmann::ordered_json doc;
  doc["v"] = 1;
  doc["team"] = list.team;
  doc["files"] = std::move(files);
  return doc.dump();
}

// Gives none for the whole list when one entry is malformed. Unknown keys are ignored.
std::optional<FileList> read_file_list(std::string_view json) {
  const auto doc = parse_strict_json(json);
  if (!doc || !doc->is_object()) {
    return std::nullopt;
  }
  const auto v = doc->find("v");
  const auto team = doc->find("team");
  const auto files = doc->find("files");
  if (v == doc->end() || !v->is_number_unsigned() || v->get<std::uint64_t>() != 1 || team == doc->end() ||
      !team->is_string() || files == doc->end() || !files->is_array()) {
    return std::nullopt;
  }
  FileList list{team->get<std::string>(), {}};
  for (const auto& item : *files) {
    if (!item.is_object()) {
      return std::nullopt;
    }
    const auto path = item.find("path");
    const auto type = item.find("type");
    if (path == item.end() || !path->is_string() || type == item.end() || !type->is_string()) {
      return std::nullopt;
    }
    BundleEntry entry{.path = path->get<std::string>()};
    // Links carry no size, digest or mode. Those fields keep their defaults, as they do in
    // scan_bundle, so comparing them for two links finds no difference.
    if (*type == "link") {
      const auto target = item.find("target");
      if (target == item.end() || !target->is_string()) {
        return std::nullopt;
      }
      entry.is_link = true;
      entry.target = target->get<std::string>();
    } else if (*type == "file") {
      const auto size = item.find("size");
      const auto sha256 = item.find("sha256");
      const auto mode = item.find("mode");
      // The upper limit on the mode also makes the later narrowing to 32 bits lossless.
      if (size == item.end() || !size->is_number_unsigned() || sha256 == item.end() || !sha256->is_string() ||
          mode == item.end() || !mode->is_number_unsigned() || mode->get<std::uint64_t>() > kPermissionBits) {
        return std::nullopt;
      }
      entry.size = size->get<std::uint64_t>();
      entry.sha256 = sha256->get<std::string>();
      entry.mode = mode->get<std::uint32_t>();
    } else {
      return std::nullopt;
    }
    list.entries.push_back(std::move(entry));
  }
  // Sorting puts repeated paths next to each other, where one pass finds them. Without this
  // refusal, one path could have two contradictory entries.
  std::ranges::sort(list.entries, {}, &BundleEntry::path);
  const auto repeated = std::ranges::adjacent_find(list.entries, {}, &BundleEntry::path);
  if (repeated != list.entries.end()) {
    return std::nullopt;
  }
  return list;
}

// Returns the first problem found as text. `name` goes on to scan_bundle, so a bundle in a staging
// folder can be judged under its final name.
std::expected<void, std::string> verify_bundle(const fs::path& bundle, const KeySet& keys, std::string_view name) {
  const auto signature = read_small_regular_file(bundle / kFileListSignatureFile, crypto_sign_BYTES);
  const auto list_bytes = read_small_regular_file(bundle / kFileListFile, kMaxFileListBytes);
  if (!signature || !list_bytes) {
    return refuse("the bundle has no readable file list and signature");
  }
  const std::span<const std::uint8_t> message(reinterpret_cast<const std::uint8_t*>(list_bytes->data()),
                                              list_bytes->size());
  const std::span<const std::uint8_t> signature_bytes(reinterpret_cast<const std::uint8_t*>(signature->data()),
                                                      signature->size());
  // The signature covers the list's bytes as stored, so nothing is parsed until a key in `keys`
  // has confirmed them.
  if (!keys.verify_any(std::nullopt, message, signature_bytes)) {
    return refuse("the file list is not signed by a trusted key");
  }
  const auto list = read_file_list(*list_bytes);
  if (!list) {
    return refuse("the file list cannot be read");
  }
  const auto found = scan_bundle(bundle, name);
  if (!found) {
    return std::unexpected(found.error());
  }
  // Both lists are in path order: walk them side by side.
  auto listed = list->entries.begin();
  auto on_disk = found->begin();
  // The smaller path at the two positions tells which side lacks it. With a, c listed and a, b, c
  // on disk, a matches, then b sorts before c and is reported as not listed. When one side runs
  // out, the next path of the other is reported.
  while (listed != list->entries.end() || on_disk != found->end()) {
    if (on_disk == found->end() || (listed != list->entries.end() && listed->path < on_disk->path)) {
      return refuse(fmt::format("{} is missing", listed->path));
    }
    if (listed == list->entries.end() || on_disk->path < listed->path) {
      return refuse(fmt::format("{} is not listed", on_disk->path));
    }
    // Digests are compared as text, so the case of their hex digits counts.
    const bool same = listed->is_link == on_disk->is_link && listed->size == on_disk->size &&
                      listed->sha256 == on_disk->sha256 && listed->mode == on_disk->mode &&
                      listed->target == on_disk->target;
    if (!same) {
      return refuse(fmt::format("{} differs from the file list", listed->path));
    }
    ++listed;
    ++on_disk;
  }
  return {};
}

// The scan runs under the folder's present name, which matters when a link climbs out and returns
// by name. Signing again replaces the earlier signature files, which the scan skips.
std::expected<void, std::string> sign_bundle(const fs::path& bundle, std::string team,
                                             const std::array<std::uint8_t, 32>& seed) {
  const auto entries = scan_bundle(bundle);
  if (!entries) {
    return std::unexpected(entries.error());
  }
  const std::string list = write_file_list(FileList{std::move(team), *entries});
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};
  // The key pair follows entirely from the seed, so the same seed gives the same public key each
  // time.
  crypto_sign_seed_keypair(public_key.data(), secret_key.data(), seed.data());
  std::array<unsigned char, crypto_sign_BYTES> signature{};
  crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(list.data()),
                       list.size(), secret_key.data());
  // sodium_memzero is used because a plain memset before the end of a variable's life may be
  // optimized away. The seed remains the caller's to erase.
  sodium_memzero(secret_key.data(), secret_key.size());

  std::error_code ec;
  // The folder for the signature files may not exist yet. Making it after the scan does not
  // outdate the list, since folders have no entries.
  fs::create_directories((bundle / kFileListFile).parent_path(), ec);
  const std::string_view signature_text(reinterpret_cast<const char*>(signature.data()), signature.size());
  if (ec || !write_whole_file(bundle / kFileListFile, list) ||
      !write_whole_file(bundle / kFileListSignatureFile, signature_text)) {
    return refuse("cannot write the signature files");
  }
  return {};
}

}  // namespace qd_vanteq_lib::update
