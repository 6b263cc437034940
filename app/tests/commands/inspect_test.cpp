// The inspection commands through the dispatcher: whole reply texts for a
// small folder, the estimate's sampling, the output folder of the name
// preview, the refused null edit and the memory figures.
#include "commands/inspect.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include <fmt/format.h>

#include "batch/preview.hpp"
#include "commands/pictures.hpp"
#include "support/harness.hpp"

namespace qd_vanteq_lib::commands {
namespace {

using nlohmann::json;
using testing::Harness;

// A complete options object, since the command parser refuses a missing field such as `quality`
// instead of filling it in. A height of 0 counts as not given, so with `keepAspect` the width
// alone sets the size.
json resize_options(std::uint32_t width = 100) {
  return {{"width", width},          {"height", 0},           {"keepAspect", true},
          {"mode", "fit"},           {"allowUpscale", false}, {"padColor", {255, 255, 255}},
          {"padTransparent", false}, {"format", "source"},    {"quality", 85},
          {"pngLevel", "fast"},      {"nameSuffix", false}};
}

// Whole seconds only, because the replies carry the modified time without its fraction. A failed
// stat gives 0, which makes the text comparison fail instead of stopping the test.
std::uint64_t mtime_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_mtim.tv_sec) : 0;
}

// Temporary files for one test, deleted with the folder when the object goes out of scope. `dir`
// must stay the first member: members are initialised in declaration order and the others build
// their paths from it.
struct Folder {
  std::string dir = testing::make_temp_dir("inspect");
  std::string photo = testing::put(dir + "/photo.jpg", testing::jpeg_file(8, 6));
  // A PNG whose name says JPEG: the content decides.
  std::string logo = testing::put(dir + "/logo.jpg", testing::png_file(40, 20, true));
  // Only the path is set here; the constructor body writes the text once all members exist.
  std::string note = dir + "/note.txt";
  Folder() { testing::write_file(note, "not a picture"); }
  ~Folder() { std::filesystem::remove_all(dir); }
};

TEST(InspectCommands, ScanRepliesItemsThenRejectedInScanOrder) {
  Harness h;
  Folder f;
  // The rejected note sits between the two pictures in the request, so the reply shows that each
  // list keeps the request order on its own. Doubled braces are literal braces to fmt. The last
  // piece needs the `x` delimiter because the reason ends in `)"`, which would close a plain raw
  // string.
  EXPECT_EQ(h.invoke("scan_paths", {{"paths", {f.photo, f.note, f.logo}}, {"recursive", false}}),
            shell::Reply(fmt::format(
                R"({{"items":[{{"path":"{}","name":"photo.jpg","width":8,"height":6,"sizeBytes":{},"format":"jpeg","modified":{}}},)"
                R"({{"path":"{}","name":"logo.jpg","width":40,"height":20,"sizeBytes":{},"format":"png","modified":{}}}],)"
                R"x("rejected":[{{"path":"{}","name":"note.txt","reason":"Unsupported file type (JPG, PNG, WebP only)"}}]}})x",
                f.photo, std::filesystem::file_size(f.photo), mtime_of(f.photo), f.logo, std::filesystem::file_size(f.logo),
                mtime_of(f.logo), f.note)));
  // No paths is a valid request with two empty lists, whereas a missing `recursive` is an error
  // even when there is nothing to scan.
  EXPECT_EQ(h.invoke("scan_paths", {{"paths", json::array()}, {"recursive", true}}),
            shell::Reply(R"({"items":[],"rejected":[]})"));
  EXPECT_EQ(h.invoke("scan_paths", {{"paths", json::array()}}),
            shell::Reply(std::unexpected(
                "invalid args `recursive` for command `scan_paths`: command scan_paths missing required key recursive")));
}

TEST(InspectCommands, EstimateSamplesFivePicturesSpreadOverTheList) {
  Harness h;
  Folder f;
  // Only positions 0, 20, 40, 60 and 80 hold pictures; any other sample would fail and not count.
  std::vector<std::string> paths;
  // Sums just the five real files; the 95 missing paths have no size to add, so the reply's total
  // must equal this.
  std::uint64_t input_bytes = 0;
  for (int i = 0; i < 100; ++i) {
    if (i % 20 == 0) {
      // Widths run 16, 36, 56, 76 and 96, all above the requested width of 8, so every sample is
      // really scaled down although upscaling is off.
      paths.push_back(testing::put(fmt::format("{}/p{}.jpg", f.dir, i), testing::jpeg_file(16 + i, 12)));
      input_bytes += std::filesystem::file_size(paths.back());
    } else {
      paths.push_back(fmt::format("{}/missing{}.jpg", f.dir, i));
    }
  }
  const auto reply = h.invoke("estimate_batch", {{"paths", paths}, {"options", resize_options(8)}, {"edit", json::object()}});
  ASSERT_TRUE(reply.has_value()) << reply.error();
  const json estimate = json::parse(*reply);
  // `sampled` counts pictures that were processed, while `files` counts the whole list, including
  // the paths that do not exist.
  EXPECT_EQ(estimate["sampled"], 5);
  EXPECT_EQ(estimate["files"], 100);
  EXPECT_EQ(estimate["inputBytes"], input_bytes);
  EXPECT_EQ(estimate["missedInSample"], 0);
  EXPECT_GT(estimate["estimatedBytes"].get<std::uint64_t>(), 0u);

  // An empty list gives zeros rather than an error. An empty array is also accepted as the edit
  // here, unlike null.
  EXPECT_EQ(h.invoke("estimate_batch", {{"paths", json::array()}, {"options", resize_options()}, {"edit", json::array()}}),
            shell::Reply(R"({"sampled":0,"files":0,"inputBytes":0,"estimatedBytes":0,"missedInSample":0})"));
}

TEST(InspectCommands, EstimateRepliesTheWholeRecordInItsKeyOrder) {
  Harness h;
  Folder f;
  const std::vector<std::string> paths{f.photo, f.note};
  // Positional values in the same order as the keys of `resize_options`; they must match
  // `resize_options(4)`, or the direct call and the command would estimate different work.
  vanteq_core::resize::ResizeOptions options{4, 0, true, vanteq_core::resize::FitMode::Fit, false, {255, 255, 255}, false,
                                             vanteq_core::resize::FormatChoice::Source, 85,
                                             vanteq_core::codec::PngLevel::Fast, false};
  vanteq_core::edit::EditOptions edit;
  edit.compress.target_bytes = 100;
  // The JSON edit names no refine folder, so the direct call is given the one under the harness's
  // data folder.
  edit.refine.dir = h.folders().data_dir + "/refine";
  // Encoded sizes depend on the encoder, so the byte figures come from the engine itself and only
  // the counts and the key order are fixed text. The final 5 is the sample limit, which a list of
  // two never reaches.
  const auto expected = vanteq_core::thumb::estimate_batch(h.state().fs(), h.state().budget(), paths, options, edit, 5);
  ASSERT_TRUE(expected.has_value());
  EXPECT_EQ(h.invoke("estimate_batch",
                     {{"paths", paths}, {"options", resize_options(4)}, {"edit", {{"compress", {{"targetBytes", 100}}}}}}),
            shell::Reply(fmt::format(R"({{"sampled":1,"files":2,"inputBytes":{},"estimatedBytes":{},"missedInSample":1}})",
                                     expected->input_bytes, expected->estimated_bytes)));
  // The note is not sampled because it is no picture, yet its bytes still belong to the input
  // total.
  EXPECT_EQ(expected->input_bytes, std::filesystem::file_size(f.photo) + std::filesystem::file_size(f.note));
}

TEST(InspectCommands, EstimateRepliesTheWatermarkPreparationError) {
  Harness h;
  Folder f;
  // The picture is valid and only the logo is missing, so the failure is tied to the watermark. It
  // fails the whole command instead of being counted as one bad sample.
  const json edit = {{"watermark", {{"enabled", true}, {"kind", "image"}, {"image", {{"path", f.dir + "/gone.png"}}}}}};
  EXPECT_EQ(h.invoke("estimate_batch", {{"paths", {f.photo}}, {"options", resize_options()}, {"edit", edit}}),
            shell::Reply(std::unexpected("Watermark logo not found: " + f.dir + "/gone.png")));
}

TEST(InspectCommands, ANullEditIsRefusedBeforeAnyWork) {
  Harness h;
  Folder f;
  // Both commands take an edit and share the refusal; only the command name in the text differs.
  // An empty object is accepted elsewhere, so null is not treated as "no edits".
  for (const char* command : {"estimate_batch", "preview_names"}) {
    EXPECT_EQ(h.invoke(command, {{"paths", {f.photo}}, {"options", resize_options()}, {"edit", nullptr}}),
              shell::Reply(std::unexpected(fmt::format(
                  "invalid args `edit` for command `{}`: invalid type: null, expected struct EditOptions", command))));
  }
}

TEST(InspectCommands, ABlankNullOrAbsentOutputFolderGivesTheSameRows) {
  Harness h;
  Folder f;
  // The logo path does not exist, yet the rows still come back: previewing names does not depend
  // on the watermark being usable, unlike the estimate.
  const json edit = {{"rename", {{"enabled", true}, {"prefix", "IMG"}}},
                     {"watermark", {{"enabled", true}, {"kind", "image"}, {"image", {{"path", "/gone.png"}}}}}};
  json args = {{"paths", {f.photo, f.note}}, {"options", resize_options()}, {"edit", edit}};
  // The counter follows the list position, 001 then 002, and each file keeps its extension, even
  // the note that is not a picture.
  const std::string rows =
      R"([{"index":0,"oldName":"photo.jpg","newName":"IMG_photo_001.jpg","issues":[]},)"
      R"({"index":1,"oldName":"note.txt","newName":"IMG_note_002.txt","issues":[]}])";
  EXPECT_EQ(h.invoke("preview_names", args), shell::Reply(rows));
  args["outDir"] = nullptr;
  EXPECT_EQ(h.invoke("preview_names", args), shell::Reply(rows));
  // Blank covers more than ASCII: the string mixes a space, a tab and the ideographic space
  // U+3000, and still counts as no folder.
  args["outDir"] = " \t\u3000 ";
  EXPECT_EQ(h.invoke("preview_names", args), shell::Reply(rows));
  // A folder holding the first name flags it (the batch would skip to the next free name);
  // with blanks around it, it is another folder.
  testing::write_file(f.dir + "/out/IMG_photo_001.jpg", "taken");
  args["outDir"] = f.dir + "/out";
  // The free-name suffix goes before the extension, giving `IMG_photo_001_2.jpg`, and the row is
  // marked `exists`. The second row is untouched because its name is not taken.
  EXPECT_EQ(h.invoke("preview_names", args),
            shell::Reply(R"([{"index":0,"oldName":"photo.jpg","newName":"IMG_photo_001_2.jpg","issues":["exists"]},)"
                         R"({"index":1,"oldName":"note.txt","newName":"IMG_note_002.txt","issues":[]}])"));
  args["outDir"] = " " + f.dir + "/out ";
  EXPECT_EQ(h.invoke("preview_names", args), shell::Reply(rows));
}

TEST(InspectCommands, WatermarkCheckAndLogoInfo) {
  Harness h;
  Folder f;
  EXPECT_EQ(h.invoke("watermark_check", {{"watermark", {{"enabled", false}}}}), shell::Reply("[]"));
  // Two spaces count as empty text. The finding is reported as data with `blocking` false, so the
  // command itself succeeds.
  EXPECT_EQ(h.invoke("watermark_check", {{"watermark", {{"enabled", true}, {"text", {{"content", "  "}}}}}}),
            shell::Reply(R"([{"code":"textEmpty","blocking":false,"detail":""}])"));
  EXPECT_EQ(h.invoke("watermark_check", json::object()),
            shell::Reply(std::unexpected(
                "invalid args `watermark` for command `watermark_check`: command watermark_check missing required key watermark")));
  EXPECT_EQ(h.invoke("watermark_check", {{"watermark", "on"}}),
            shell::Reply(std::unexpected("invalid args `watermark` for command `watermark_check`: invalid type: "
                                         "string \"on\", expected struct WatermarkOptions")));

  // The logo's name ends in .jpg but its content is PNG, so it is accepted with its alpha channel;
  // the real JPEG below is refused.
  EXPECT_EQ(h.invoke("watermark_logo_info", {{"path", f.logo}}),
            shell::Reply(fmt::format(R"({{"width":40,"height":20,"hasAlpha":true,"fingerprint":{{"size":{},"mtime":{}}}}})",
                                     std::filesystem::file_size(f.logo), mtime_of(f.logo))));
  EXPECT_EQ(h.invoke("watermark_logo_info", {{"path", f.photo}}),
            shell::Reply(std::unexpected("Watermark logo must be a PNG or WebP (JPEG has no transparency)")));
  // The fingerprint it replies is accepted back as the logo's identity.
  const json info = json::parse(*h.invoke("watermark_logo_info", {{"path", f.logo}}));
  // An empty list means no finding, so the size and modified time just replied match the file as
  // the check sees it.
  EXPECT_EQ(h.invoke("watermark_check",
                     {{"watermark",
                       {{"enabled", true}, {"kind", "image"}, {"image", {{"path", f.logo}, {"fingerprint", info["fingerprint"]}}}}}}),
            shell::Reply("[]"));
}

TEST(InspectCommands, ProcessMemoryGivesResidentSizeAndBudget) {
  Harness h;
  const auto reply = h.invoke("process_memory", json::object());
  ASSERT_TRUE(reply.has_value());
  const json stats = json::parse(*reply);
  ASSERT_TRUE(stats["rssBytes"].is_number_unsigned());
  // More than 1 MiB, a loose lower bound, because the exact resident size varies between runs.
  EXPECT_GT(stats["rssBytes"].get<std::uint64_t>(), 1u << 20);
  // The resident size is copied from the reply into the expected text, which leaves the key order
  // and the budget figures to be checked. Nothing is being processed, so the budget in use is 0.
  EXPECT_EQ(*reply, fmt::format(R"({{"rssBytes":{},"budgetInUse":0,"budgetTotal":{}}})", stats["rssBytes"].dump(),
                                h.state().budget().capacity()));
}

}  // namespace
}  // namespace qd_vanteq_lib::commands
