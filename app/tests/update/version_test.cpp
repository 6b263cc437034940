// The version grammar, the newer-than rule and the archive name.
#include "update/version.hpp"

#include <gtest/gtest.h>

#include "update/manifest.hpp"

namespace qd_vanteq_lib::update {
namespace {

// Checks three text rules for versions: how parse_version reads one, when is_newer prefers one
// over another, and how artifact_name puts one into a file name. The first two run over tables,
// each row traced by its own text so that a failure names it. Parsed fields are compared one by
// one, after both sides agree that there is a version at all.
TEST(ParseVersion, ReadsThreeNumbersAndThePreReleaseMark) {
  struct Row {
    std::string_view text;
    std::optional<Version> parsed;
  };
  const Row rows[] = {
      {"1.2.3", Version{1, 2, 3, false}},
      {"01.002.3", Version{1, 2, 3, false}},
      {"  v1.2.3\t", Version{1, 2, 3, false}},
      {"vv1.2.3", Version{1, 2, 3, false}},
      {"1.2.3-", Version{1, 2, 3, true}},
      {"1.2.3-beta.1", Version{1, 2, 3, true}},
      {"1.0.0+build-7", Version{1, 0, 0, true}},  // a "-" after "+" still marks a pre-release
      {"1.0.0+build7", Version{1, 0, 0, false}},
      {"\u00a01.2.3\u2003", Version{1, 2, 3, false}},  // Unicode white space
      {"18446744073709551615.0.0", Version{18446744073709551615ull, 0, 0, false}},
      {"18446744073709551616.0.0", std::nullopt},  // one past 64 bits
      {"V1.2.3", std::nullopt},
      {"1.2", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"1..3", std::nullopt},
      {"1.2.", std::nullopt},
      {"1.2.x", std::nullopt},
      {"+1.2.3", std::nullopt},
      {"1.2.3 ", Version{1, 2, 3, false}},
      {"1. 2.3", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const auto parsed = parse_version(row.text);
    // Stops before the fields are read, as an empty optional on either side has none.
    ASSERT_EQ(parsed.has_value(), row.parsed.has_value());
    if (parsed) {
      EXPECT_EQ(parsed->major, row.parsed->major);
      EXPECT_EQ(parsed->minor, row.parsed->minor);
      EXPECT_EQ(parsed->patch, row.parsed->patch);
      EXPECT_EQ(parsed->pre_release, row.parsed->pre_release);
    }
  }
}

TEST(IsNewer, ComparesNumbersThenReleaseOverPreRelease) {
  struct Row {
    std::string_view candidate;
    std::string_view current;
    bool newer;
  };
  // Parts compare as numbers, so 0.10.0 is above 0.9.0 although it sorts lower as text. Two
  // pre-releases of the same numbers count as equal whatever their labels. An unreadable version
  // on either side gives false.
  const Row rows[] = {
      {"0.1.0", "0.1.0", false},
      {"0.1.0-rc1", "0.1.0", false},
      {"v0.1.1", "0.1.0", true},
      {"  0.2.0 ", "0.1.0", true},
      {"1.0.0+build-7", "0.1.0", true},
      {"1.0.0+build-7", "1.0.0", false},
      {"1.2.3", "1.2.3-beta", true},
      {"1.2.3-beta.2", "1.2.3-beta.1", false},
      {"1.2.3-beta.1", "1.2.3-beta.2", false},
      {"0.0.9", "0.1.0", false},
      {"0.10.0", "0.9.0", true},
      {"2.0.0", "10.0.0", false},
      {"1.0.0", "not a version", false},
      {"1.2", "0.1.0", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.candidate) + " vs " + std::string(row.current));
    EXPECT_EQ(is_newer(row.candidate, row.current), row.newer);
  }
}

TEST(ArtifactName, KeepsOnlySafeVersionCharacters) {
  EXPECT_EQ(artifact_name("linux-x86_64", "0.1.1"), "QD-Vanteq-0.1.1-linux.tar.gz");
  // Letters, digits, dots and hyphens stay, while "+" and "_" are dropped.
  EXPECT_EQ(artifact_name("linux-x86_64", "1.2.3-beta+x_y"), "QD-Vanteq-1.2.3-betaxy-linux.tar.gz");
  // Without slashes the version cannot add a folder to the name: "../1 .2/" shrinks to "..1.2".
  // Both platforms used here shorten to "linux".
  EXPECT_EQ(artifact_name("linux-aarch64", "../1 .2/\u00e9"), "QD-Vanteq-..1.2-linux.tar.gz");
  // An empty version still gives a name, with two hyphens in a row.
  EXPECT_EQ(artifact_name("linux-x86_64", ""), "QD-Vanteq--linux.tar.gz");
}

}  // namespace
}  // namespace qd_vanteq_lib::update
