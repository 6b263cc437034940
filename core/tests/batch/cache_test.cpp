/*
 * Exercises the thumbnail cache on real folders below the test output path, and the SipHash code
 * on its own. Each file test starts from a removed folder, lets the ThumbCache constructor create
 * it, then checks the outcome through lookup and by looking at what is on disk. Keys are tested
 * apart from storage, so the storage tests use short made-up ones.
 */
#include "batch/cache.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/siphash.hpp"

namespace fs = std::filesystem;
using vanteq_core::ThumbCache;
using vanteq_core::cache::list_entries;

namespace {

// Only removes what an earlier run left. The folder exists again once a ThumbCache is built on it,
// so write_file must come after that.
fs::path fresh_dir(const std::string& name) {
  fs::path dir = fs::path(VANTEQ_TEST_OUTPUT) / "cache" / name;
  fs::remove_all(dir);
  return dir;
}

void write_file(const fs::path& path, std::size_t size) {
  std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

// Files written in quick succession can share a timestamp, so the ages that prune sorts by are set
// by hand.
void set_mtime(const fs::path& path, int seconds_ago) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(seconds_ago));
}

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

}  // namespace

TEST(SipHash, ReferenceVectors) {
  // SipHash-2-4 reference vectors (key 00..0f) check the shared round code.
  const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
  EXPECT_EQ(vanteq_core::siphash::hash(2, 4, k0, k1, {}), 0x726fdb47dd0e0e31ULL);
  // A single zero byte must not hash like the empty message: SipHash mixes the length into its
  // last block.
  const std::array<std::uint8_t, 1> one{0};
  EXPECT_EQ(vanteq_core::siphash::hash(2, 4, k0, k1, one), 0x74f839c593dc67fdULL);
}

TEST(ThumbCacheKey, ChangesWithEveryInputButNotWithPathSpelling) {
  const std::string base = ThumbCache::key("/p/shoe.jpg", 1000, 1700000000, 256);
  EXPECT_EQ(base.size(), 16u);
  EXPECT_EQ(base.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(ThumbCache::key("/p/shoe.jpg", 1000, 1700000000, 256), base);
  EXPECT_NE(ThumbCache::key("/p/shoe2.jpg", 1000, 1700000000, 256), base);
  EXPECT_NE(ThumbCache::key("/p/shoe.jpg", 1001, 1700000000, 256), base);
  EXPECT_NE(ThumbCache::key("/p/shoe.jpg", 1000, 1700000001, 256), base);
  EXPECT_NE(ThumbCache::key("/p/shoe.jpg", 1000, 1700000000, 257), base);
  // A doubled slash, a dot component and a trailing slash still name the same file, so they must
  // reach the same entry.
  EXPECT_EQ(ThumbCache::key("/p//shoe.jpg", 1000, 1700000000, 256), base);
  EXPECT_EQ(ThumbCache::key("/p/./shoe.jpg", 1000, 1700000000, 256), base);
  EXPECT_EQ(ThumbCache::key("/p/shoe.jpg/", 1000, 1700000000, 256), base);
  // The piece lengths are part of the hash: moving a separator changes the key.
  EXPECT_NE(ThumbCache::key("/ab/c", 1, 1, 1), ThumbCache::key("/a/bc", 1, 1, 1));
}

TEST(ThumbCacheFiles, LookupPrefersJpegAndSkipsEmptyFiles) {
  const fs::path dir = fresh_dir("lookup");
  ThumbCache cache(dir.string());
  ASSERT_TRUE(fs::is_directory(dir));
  EXPECT_FALSE(cache.lookup("k1"));

  cache.store("k1", bytes_of("png-bytes"), "image/png");
  auto hit = cache.lookup("k1");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->mime, "image/png");
  EXPECT_EQ(hit->bytes, bytes_of("png-bytes"));

  cache.store("k1", bytes_of("jpeg-bytes"), "image/webp");  // any other type is stored as JPEG
  hit = cache.lookup("k1");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->mime, "image/jpeg");
  EXPECT_EQ(hit->bytes, bytes_of("jpeg-bytes"));

  // The PNG from the first store is still there, so an emptied JPEG falls through to it instead of
  // giving a hit of zero bytes.
  write_file(dir / "k1.jpg", 0);
  hit = cache.lookup("k1");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->mime, "image/png");

  // Storing again replaces the file; no temporary file is left behind.
  cache.store("k1", bytes_of("new"), "image/jpeg");
  EXPECT_EQ(cache.lookup("k1")->bytes, bytes_of("new"));
  for (const auto& e : list_entries(dir.string())) EXPECT_FALSE(e.path.ends_with(".tmp")) << e.path;
}

TEST(ThumbCacheFiles, FailedRenameLeavesNoTemporaryFile) {
  const fs::path dir = fresh_dir("rename");
  ThumbCache cache(dir.string());
  // A file cannot be renamed over a folder, so the store fails at that step. The listing below
  // skips the folder but would show a leftover temporary file.
  fs::create_directory(dir / "k2.jpg");  // a folder where the file should go
  cache.store("k2", bytes_of("data"), "image/jpeg");
  EXPECT_FALSE(cache.lookup("k2"));
  EXPECT_TRUE(list_entries(dir.string()).empty());
}

TEST(ThumbCacheFiles, ConcurrentStoresOfOneKeyNeverMixTheirBytes) {
  const fs::path dir = fresh_dir("race");
  ThumbCache cache(dir.string());
  // Different letters and lengths expose both interleaved writes and a longer file's tail left
  // behind a shorter one.
  const std::vector<std::uint8_t> a(200000, 'a'), b(300000, 'b');
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) cache.store("same", t % 2 ? a : b, "image/jpeg");
    });
  }
  for (auto& t : threads) t.join();
  const auto hit = cache.lookup("same");
  ASSERT_TRUE(hit);
  EXPECT_TRUE(hit->bytes == a || hit->bytes == b);
  EXPECT_EQ(list_entries(dir.string()).size(), 1u);
}

TEST(ThumbCacheFiles, PruneDeletesOldestFirstAndClearKeepsFolders) {
  const fs::path dir = fresh_dir("prune");
  ThumbCache cache(dir.string());
  write_file(dir / "old.jpg", 600);
  write_file(dir / "mid.png", 500);
  write_file(dir / "stray.tmp", 400);
  set_mtime(dir / "old.jpg", 300);
  set_mtime(dir / "mid.png", 200);
  set_mtime(dir / "stray.tmp", 100);
  fs::create_directory(dir / "sub");
  write_file(dir / "sub" / "inner.jpg", 5000);

  cache.prune(2000);  // 1500 bytes in all: nothing to do
  EXPECT_EQ(list_entries(dir.string()).size(), 3u);
  // Removing old.jpg (600) leaves 500 + 400 = 900, within the limit, so pruning stops there. The
  // 5000 bytes in sub are not counted.
  cache.prune(1000);
  EXPECT_FALSE(fs::exists(dir / "old.jpg"));
  EXPECT_TRUE(fs::exists(dir / "mid.png"));
  EXPECT_TRUE(fs::exists(dir / "stray.tmp"));
  EXPECT_TRUE(fs::exists(dir / "sub" / "inner.jpg"));

  cache.clear();
  EXPECT_TRUE(list_entries(dir.string()).empty());
  EXPECT_TRUE(fs::exists(dir / "sub" / "inner.jpg"));

  ThumbCache missing((dir / "gone").string());
  // The constructor made the folder, so it is removed afterwards; clear, prune and lookup must
  // cope with its absence without throwing.
  fs::remove_all(dir / "gone");
  missing.clear();
  missing.prune(0);
  EXPECT_FALSE(missing.lookup("x"));
}
