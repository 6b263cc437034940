/*
 * Runs the disk-backed file system against real files, links, pipes and a killed child process,
 * and checks how its errors and those of the codecs turn into engine errors. Each disk test works
 * in a folder it gets from fresh_dir under its own name, and the single StdFs object is const and
 * shared. Further tests cover number parsing, system figures and the in-memory file system that
 * stands in for a disk. The tests use POSIX calls directly to set up states such as old timestamps
 * or a write that fails midway.
 */
#include "base/platform.hpp"

#include "codec/codec.hpp"
#include "codec/formats.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>

#include "support/test_support.hpp"

using namespace vanteq_core;
using namespace vanteq_core::platform;
using vanteq_test::fresh_dir;
using vanteq_test::read_file;
using vanteq_test::write_file;

namespace {
const StdFs fs;
std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }
}  // namespace

TEST(StdFs, ReadsAndSeeks) {
  const std::string dir = fresh_dir("platform-read");
  const std::string path = dir + "/a.bin";
  write_file(path, bytes("0123456789"));
  ASSERT_EQ(fs.file_len(path).value(), 10u);
  auto s = fs.open_read(path);
  ASSERT_TRUE(s);
  ReadSeek& r = **s;
  std::array<std::uint8_t, 3> three{};
  ASSERT_TRUE(r.read_exact(three));
  EXPECT_EQ(three[0], '0');
  EXPECT_EQ(r.stream_len().value(), 10u);
  EXPECT_EQ(r.position().value(), 3u);  // stream_len keeps the position
  // Two before the end of ten bytes is offset 8, which leaves "89" for the next read.
  EXPECT_EQ(r.seek(SeekFrom::End, -2).value(), 8u);
  EXPECT_EQ(r.read_to_end().value(), bytes("89"));
  std::array<std::uint8_t, 4> four{};
  // The stream already stands at its end, so not one of the four bytes can be delivered.
  auto short_read = r.read_exact(four);
  ASSERT_FALSE(short_read);
  EXPECT_EQ(short_read.error().kind, IoKind::UnexpectedEof);
  ASSERT_TRUE(r.rewind());
  EXPECT_EQ(r.read_to_end().value(), bytes("0123456789"));
}

TEST(StdFs, ModifiedSecondsBeforeEpochIsZero) {
  const std::string path = fresh_dir("platform-mtime") + "/old.txt";
  write_file(path, bytes("x"));
  // A time before 1970 is negative, while the result is unsigned; without the floor at 0 it would
  // wrap to a huge number.
  const timespec times[2] = {{-100000, 0}, {-100000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_EQ(fs.modified_secs(path).value(), 0u);
  const timespec later[2] = {{1'600'000'000, 900'000'000}, {1'600'000'000, 900'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
  EXPECT_EQ(fs.modified_secs(path).value(), 1'600'000'000u);  // fraction dropped
}

TEST(StdFs, ListDirAndLinks) {
  const std::string dir = fresh_dir("platform-list");
  std::filesystem::create_directory(dir + "/sub");
  write_file(dir + "/file.jpg", bytes("x"));
  std::filesystem::create_directory_symlink(dir + "/sub", dir + "/link");
  auto list = fs.list_dir(dir);
  ASSERT_TRUE(list);
  // Keyed by path, so the comparison does not depend on the order in which the directory is
  // listed.
  std::map<std::string, bool> seen;
  for (const auto& e : *list) seen[e.path] = e.is_dir;
  // The listing reports the link itself, hence not a directory, although it points to one; is_dir
  // below gives the opposite answer for the same path.
  EXPECT_EQ(seen, (std::map<std::string, bool>{
                      {dir + "/file.jpg", false}, {dir + "/link", false}, {dir + "/sub", true}}));
  EXPECT_TRUE(fs.is_dir(dir + "/link").value());  // followed here
  EXPECT_FALSE(fs.is_dir(dir + "/file.jpg").value());
  auto missing = fs.is_dir(dir + "/nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, IoKind::NotFound);
  EXPECT_FALSE(fs.list_dir(dir + "/nope"));
}

TEST(StdFs, CreateDirAllAndCreateNew) {
  const std::string dir = fresh_dir("platform-create");
  ASSERT_TRUE(fs.create_dir_all(dir + "/a/b/c"));
  ASSERT_TRUE(fs.create_dir_all(dir + "/a/b/c"));  // existing is fine
  EXPECT_TRUE(fs.is_dir(dir + "/a/b/c").value());

  const std::string out = dir + "/a/out.png";
  ASSERT_TRUE(fs.create_new_write(out, bytes("first")));
  auto again = fs.create_new_write(out, bytes("second"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, IoKind::AlreadyExists);
  EXPECT_EQ(read_file(out), bytes("first"));
  // An existing directory is accepted above, but an existing file in its place must be an error.
  auto over_file = fs.create_dir_all(out);
  EXPECT_FALSE(over_file);
}

TEST(StdFs, FailedWriteLeavesNoFile) {
  // A file-size limit lets the first write through partly and fails the next
  // one with EFBIG: a write failing midway.
  const std::string path = fresh_dir("platform-midway") + "/x.jpg";
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default SIGXFSZ ends the process. When it is ignored, the write returns EFBIG instead,
  // which is the failure wanted here.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Only the soft limit is lowered; the hard limit stays, so the old value can be restored without
  // privileges. Four of the ten bytes fit.
  small.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = fs.create_new_write(path, bytes("0123456789"));
  ::setrlimit(RLIMIT_FSIZE, &old);
  // Limit and handler are put back before the result is asserted, because a failing ASSERT leaves
  // the test at once and later tests would inherit the 4-byte limit.
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().os_code, EFBIG);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(StdFs, KilledWriterLeavesNoPartialFileUnderTheName) {
  // A child killed while it writes a large output: the name either holds
  // every byte or does not exist, and nothing else is left in the folder.
  const std::string dir = fresh_dir("platform-killed");
  const std::string path = dir + "/big.jpg";
  // 256 · 2^20 = 268,435,456 bytes, enough for the kill to arrive while the write is under way.
  const std::size_t size = 256u << 20;
  // The pipe tells the parent that the child has filled its buffer and is about to write, so the
  // delay before the kill is not spent on preparing the payload.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, which skips exit handlers and the rest of the test run it
  // inherited from the parent.
  if (child == 0) {
    std::vector<std::uint8_t> payload(size, 0x5A);
    (void)!::write(ready[1], "g", 1);  // the write starts now
    (void)fs.create_new_write(path, payload);
    ::_exit(0);
  }
  char go = 0;
  ASSERT_EQ(::read(ready[0], &go, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  ::usleep(20'000);  // well inside a 256 MiB write
  ::kill(child, SIGKILL);
  // The child is reaped before the folder is examined, so nothing can still be changing there.
  int status = 0;
  ::waitpid(child, &status, 0);
  std::error_code ec;
  // Both outcomes are allowed, since the kill may come too late; only a shorter file under the
  // name is wrong.
  if (std::filesystem::exists(path)) {
    EXPECT_EQ(std::filesystem::file_size(path), size);
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    EXPECT_EQ(entry.path().string(), path) << "left behind";
  }
}

TEST(StdFs, OpenRefusesWhatIsNotARegularFile) {
  const std::string dir = fresh_dir("platform-fifo");
  const std::string fifo = dir + "/pipe.jpg";
  // A plain blocking open of a pipe for reading waits until a writer appears. No writer exists
  // here, so an implementation that opened it that way would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero"), dir}) {
    auto opened = fs.open_read(path);
    ASSERT_FALSE(opened) << path;
    EXPECT_EQ(opened.error().message, "Not a regular file") << path;
  }
  // The probe and the decoder see the same refusal, never "File is empty".
  auto probed = formats::probe(fs, fifo);
  ASSERT_FALSE(probed);
  EXPECT_EQ(probed.error().message, "Not a regular file");
  auto decoded = codec::decode(fs, fifo);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().message, "Not a regular file");
}

TEST(StdFs, NulInPathIsInvalidInputEverywhere) {
  const std::string dir = fresh_dir("platform-nul");
  write_file(dir + "/a", bytes("x"));
  // The NUL is added as a counted string because a literal would end at it. A C call would see
  // only the part before it, which names the file that exists.
  const std::string bad = dir + "/a" + std::string(1, '\0') + "b";
  // Success is mapped to Other, so a path that is wrongly accepted fails the comparison without
  // error() being asked of a successful result. The lambda is generic because the calls return
  // different result types.
  auto kind_of = [](const auto& r) { return r ? IoKind::Other : r.error().kind; };
  EXPECT_EQ(kind_of(fs.open_read(bad)), IoKind::InvalidInput);
  EXPECT_EQ(kind_of(fs.file_len(bad)), IoKind::InvalidInput);
  EXPECT_EQ(kind_of(fs.modified_secs(bad)), IoKind::InvalidInput);
  EXPECT_EQ(kind_of(fs.list_dir(bad)), IoKind::InvalidInput);
  EXPECT_EQ(kind_of(fs.is_dir(bad)), IoKind::InvalidInput);
  EXPECT_EQ(kind_of(fs.create_dir_all(bad)), IoKind::InvalidInput);
  EXPECT_EQ(kind_of(fs.create_new_write(bad, bytes("y"))), IoKind::InvalidInput);
  EXPECT_EQ(read_file(dir + "/a"), bytes("x"));  // the cut-off name was never touched
}

// A premature end of data counts as a corrupt file, other system errors as Io, and the message
// passes through unchanged.
TEST(Platform, IoErrorsBecomeEngineErrors) {
  struct Row { IoError io; ErrorKind kind; };
  const Row rows[] = {
      {io_error(IoKind::UnexpectedEof, "failed to fill whole buffer"), ErrorKind::Corrupt},
      {io_error_from_errno(ENOENT), ErrorKind::Io},
      {io_error_from_errno(EACCES), ErrorKind::Io},
  };
  for (const auto& row : rows) {
    const EngineError e = to_engine_error(row.io);
    EXPECT_EQ(e.kind, row.kind) << row.io.message;
    EXPECT_EQ(e.message, row.io.message);
  }
  EXPECT_EQ(io_error_from_errno(ENOENT).kind, IoKind::NotFound);
  EXPECT_EQ(io_error_from_errno(EACCES).kind, IoKind::PermissionDenied);
  EXPECT_EQ(io_error_from_errno(ENOENT).message, "No such file or directory (os error 2)");
}

// White space around the number and one leading plus are accepted, and the rest must be digits.
// The largest value is 2^64 − 1; one more gives no value instead of wrapping to 0.
TEST(Platform, SystemNumberRule) {
  struct Row { std::string_view text; std::optional<std::uint64_t> value; };
  // In the last row the literal is split because a hex escape would otherwise swallow the digits
  // 12.
  const Row rows[] = {
      {" 1234 \n", 1234},
      {"+17", 17},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"  \n", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"-5", std::nullopt},
      {"++5", std::nullopt},
      {"12a", std::nullopt},
      {"1 2", std::nullopt},
      {"\xff" "12", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(parse_system_number(row.text), row.value) << row.text;
}

// The bounds are deliberately loose, since the true figures depend on the machine.
TEST(Platform, SystemQueriesGiveFigures) {
  EXPECT_GE(logical_cpus(), 1u);
  EXPECT_GT(total_memory_bytes(), 64u * 1024 * 1024);
  const auto rss = process_rss_bytes();
  ASSERT_TRUE(rss.has_value());
  EXPECT_GT(*rss, 1024u * 1024);
}

// The IoKind matters only for the Io failure: an unexpected end becomes Corrupt, a denied access
// stays Io.
TEST(Platform, CodecFailuresBecomeEngineErrors) {
  using codec::CodecFailure;
  struct Row { codec::CodecError err; ErrorKind kind; };
  const Row rows[] = {
      {{CodecFailure::Decoding, "bad huffman"}, ErrorKind::Corrupt},
      {{CodecFailure::Encoding, "encoder"}, ErrorKind::Internal},
      {{CodecFailure::Parameter, "bad parameter"}, ErrorKind::InvalidOptions},
      {{CodecFailure::Limits, "limits"}, ErrorKind::TooLarge},
      {{CodecFailure::Unsupported, "colour type"}, ErrorKind::Unsupported},
      {{CodecFailure::Io, "eof", IoKind::UnexpectedEof}, ErrorKind::Corrupt},
      {{CodecFailure::Io, "denied", IoKind::PermissionDenied}, ErrorKind::Io},
  };
  for (const auto& row : rows) {
    const EngineError e = codec::to_engine_error(row.err);
    EXPECT_EQ(e.kind, row.kind) << row.err.message;
    EXPECT_EQ(e.message, row.err.message);
  }
}

TEST(MemFs, BehavesLikeADiskAndInjectsFailures) {
  vanteq_test::MemFs mem;
  mem.add_file("/in/a.jpg", bytes("abcdef"), 42);
  mem.add_file("/in/sub/b.png", bytes("x"));
  EXPECT_EQ(mem.file_len("/in/a.jpg").value(), 6u);
  EXPECT_EQ(mem.modified_secs("/in/a.jpg").value(), 42u);
  // Only files were added; the directory exists because a file path runs through it.
  EXPECT_TRUE(mem.is_dir("/in/sub").value());
  auto list = mem.list_dir("/in").value();
  // Just the direct children are listed: b.png shows up through its folder, not as an entry of its
  // own.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].path, "/in/a.jpg");
  EXPECT_FALSE(list[0].is_dir);
  EXPECT_EQ(list[1].path, "/in/sub");
  EXPECT_TRUE(list[1].is_dir);

  ASSERT_TRUE(mem.create_new_write("/out/x.jpg", bytes("1")));
  EXPECT_EQ(mem.create_new_write("/out/x.jpg", bytes("2")).error().kind, IoKind::AlreadyExists);
  EXPECT_EQ(mem.file("/out/x.jpg"), bytes("1"));

  mem.fail("/in/a.jpg", vanteq_test::FsOp::ModifiedSecs, IoKind::PermissionDenied);
  EXPECT_EQ(mem.modified_secs("/in/a.jpg").error().kind, IoKind::PermissionDenied);
  // The 3 is the number of bytes that can still be read: opening works, "abc" arrives, and the
  // rest of "abcdef" fails with the given message.
  mem.fail("/in/a.jpg", vanteq_test::FsOp::Read, io_error(IoKind::Other, "disk gone"), 3);
  auto stream = mem.open_read("/in/a.jpg").value();
  std::array<std::uint8_t, 3> head{};
  EXPECT_TRUE(stream->read_exact(head));
  EXPECT_EQ(stream->read_to_end().error().message, "disk gone");
  // The earlier queries for length, time and listing do not count as opens.
  EXPECT_EQ(mem.calls(vanteq_test::FsOp::OpenRead), 1u);
}
