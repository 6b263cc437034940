// The web view composites on the GPU only where the machine has a render node
// and Mesa is not told to render in software.
#include "shell/rendering.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "support/harness.hpp"

namespace qd_vanteq_lib::shell {
namespace {

TEST(RenderingTest, CompositesOnTheGpuOnlyWithARenderNodeAndNoSoftwareRequest) {
  struct Row {
    bool folder;                       // /dev/dri exists
    std::vector<const char*> entries;  // device nodes in it
    const char* libgl_always_software;
    bool gpu;
  };
  const Row rows[] = {
      {true, {"card0", "renderD128"}, nullptr, true},
      {true, {"renderD129"}, "0", true},
      {true, {"renderD128"}, "no", true},
      {true, {"renderD128"}, "", true},
      {true, {"renderD128"}, "1", false},
      {true, {"renderD128"}, "TRUE", false},
      {true, {"renderD128"}, "yes", false},
      {true, {"card0"}, nullptr, false},
      {true, {}, nullptr, false},
      {false, {}, nullptr, false},
  };
  for (const Row& row : rows) {
    const std::filesystem::path root = testing::make_temp_dir("rendering");
    const std::filesystem::path dri = root / "dri";
    if (row.folder) {
      std::filesystem::create_directory(dri);
      for (const char* e : row.entries) std::ofstream(dri / e).put('\n');
    }
    EXPECT_EQ(composite_on_gpu(dri, row.libgl_always_software), row.gpu)
        << (row.folder ? "" : "no folder, ") << row.entries.size() << " entries, LIBGL_ALWAYS_SOFTWARE "
        << (row.libgl_always_software ? row.libgl_always_software : "(unset)");
    std::filesystem::remove_all(root);
  }
}

}  // namespace
}  // namespace qd_vanteq_lib::shell
