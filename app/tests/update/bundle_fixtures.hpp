// bundle_fixtures.hpp: fake installed bundles, archives and processes for
// the signature, installer and end-to-end tests.
#pragma once

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "update/process.hpp"

extern char** environ;

namespace qd_vanteq_lib::update::testing {

namespace fs = std::filesystem;

inline constexpr std::string_view kIdentifier = "com.qdtoolhaus.vanteq";

inline void write_text(const fs::path& path, std::string_view text, fs::perms mode = fs::perms(0644)) {
  fs::create_directories(path.parent_path());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  fs::permissions(path, mode);
}

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh folder for the running test under the build's test output.
inline fs::path fresh_dir(std::string_view area) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const fs::path dir = fs::path(VANTEQ_TEST_OUTPUT) / area / (std::string(info->test_suite_name()) + "." + info->name());
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// "{folder}/QD-Vanteq.app" with an executable script, Info.json, a resource
// and a relative link. `executable` is the script's body after "#!/bin/sh".
inline fs::path make_bundle(const fs::path& folder, std::string_view version, std::string_view executable = "exit 0",
                            std::string_view identifier = kIdentifier) {
  const fs::path bundle = folder / "QD-Vanteq.app";
  write_text(bundle / "Contents/bin/qd-vanteq", "#!/bin/sh\n" + std::string(executable) + "\n", fs::perms(0755));
  write_text(bundle / "Contents/Info.json",
             "{\"identifier\":\"" + std::string(identifier) + "\",\"version\":\"" + std::string(version) + "\"}");
  write_text(bundle / "Contents/Resources/notes.txt", "version " + std::string(version) + "\n");
  fs::create_symlink("../bin/qd-vanteq", bundle / "Contents/Resources/launcher");
  return bundle;
}

// A gzip tar archive of the entries of `folder` (tar -czf archive -C folder ...).
inline void make_archive(const fs::path& folder, const std::vector<std::string>& entries, const fs::path& archive) {
  std::vector<std::string> args = {"-czf", archive.native(), "-C", folder.native()};
  args.insert(args.end(), entries.begin(), entries.end());
  ASSERT_TRUE(command_succeeds("/usr/bin/tar", args)) << "tar could not make " << archive;
}

// A child process that sleeps until killed: the "old application" the swap
// script waits for.
class Sleeper {
 public:
  Sleeper() {
    char sleep_path[] = "/bin/sleep";
    char seconds[] = "60";
    char* argv[] = {sleep_path, seconds, nullptr};
    if (posix_spawn(&pid_, sleep_path, nullptr, nullptr, argv, environ) != 0) {
      pid_ = -1;
    }
  }
  ~Sleeper() { stop(); }
  Sleeper(const Sleeper&) = delete;
  Sleeper& operator=(const Sleeper&) = delete;

  [[nodiscard]] int pid() const { return pid_; }
  // Ends and reaps it, so that "kill -0" no longer finds it.
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
};

// Polls `done` every 20 ms for up to `limit`.
template <class Done>
bool eventually(Done done, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

}  // namespace qd_vanteq_lib::update::testing
