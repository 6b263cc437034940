// The preview commands through the dispatcher: clamps, the output format
// names, refused arguments, the thumbnail cache, a failing body and the
// whole reply texts for one small picture.
#include "commands/preview.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "batch/preview.hpp"
#include "codec/codec.hpp"
#include "masks/session.hpp"
#include "commands/data_url.hpp"
#include "commands/pictures.hpp"
#include "support/harness.hpp"

namespace qd_vanteq_lib::commands {
namespace {

using nlohmann::json;
using testing::Harness;

// Defaults leave both sizes at 0, which the engine refuses when it resizes. They suit tests where
// the arguments are refused earlier; a test that needs a picture passes at least a width.
json resize_options(std::string_view format = "source", std::uint32_t width = 0, std::uint32_t height = 0) {
  return {{"width", width},          {"height", height},           {"keepAspect", true},
          {"mode", "fit"},           {"allowUpscale", false},      {"padColor", {255, 255, 255}},
          {"padTransparent", false}, {"format", format},           {"quality", 85},
          {"pngLevel", "fast"},      {"nameSuffix", false}};
}

// The wide picture is 3200 pixels across, more than the largest preview edge, so every clamp shows
// in the decoded width. The small one keeps whole replies short, and the empty one makes the
// engine fail. `dir` comes first because the other members build their paths from it.
struct Pictures {
  std::string dir = testing::make_temp_dir("preview");
  std::string wide = testing::put(dir + "/wide.jpg", testing::jpeg_file(3200, 40));
  std::string small = testing::put(dir + "/small.jpg", testing::jpeg_file(8, 6));
  std::string empty = testing::put(dir + "/empty.jpg", {});
  ~Pictures() { std::filesystem::remove_all(dir); }
};

// Turns a reply into JSON. A failed reply is recorded with EXPECT, since ASSERT cannot be used in
// a function that returns a value, and a fallback object with an empty `dataUrl` and a null
// `wmBox` is returned so that the caller can go on.
json parsed(const shell::Reply& reply) {
  EXPECT_TRUE(reply.has_value()) << reply.error();
  return reply ? json::parse(*reply) : json::object({{"dataUrl", ""}, {"wmBox", nullptr}});
}

TEST(PreviewCommands, PreviewEdgesAreRaisedTo256ThenLoweredTo3000) {
  Harness h;
  Pictures p;
  // Pairs of requested and displayed edge. Both limits and values on either side of them are
  // covered: 100 becomes 256, 2000 stays, 5000 becomes 3000, and the largest 32-bit value is
  // clamped like any other without wrapping.
  for (const auto& [asked, shown] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
           {0, 256}, {100, 256}, {256, 256}, {2000, 2000}, {3000, 3000}, {5000, 3000}, {4294967295u, 3000}}) {
    SCOPED_TRACE(asked);
    const json reply = parsed(h.invoke("get_preview", {{"path", p.wide}, {"maxEdge", asked}}));
    ASSERT_TRUE(reply.is_object());
    // The picture is far wider than high, so its width is the long edge that the clamp acts on.
    EXPECT_EQ(testing::data_url_size(reply["dataUrl"].get<std::string>()).first, shown);
    EXPECT_EQ(reply["srcWidth"], 3200);
    // The clamp shrinks only the displayed picture; the reported output size stays that of the
    // source, as no resize was asked for.
    EXPECT_EQ(reply["outWidth"], 3200);
  }
  // Two sizes at work: the options make the output 1600 wide, while the requested edge of 100 is
  // raised to 256 for the picture shown.
  const json resized = parsed(h.invoke("preview_resize", {{"path", p.wide}, {"options", resize_options("source", 1600)}, {"maxEdge", 100}}));
  EXPECT_EQ(testing::data_url_size(resized["dataUrl"].get<std::string>()).first, 256u);
  EXPECT_EQ(resized["outWidth"], 1600);
  // The upper limit holds for the edit preview too: an output of 3200 is shown at 3000 when 9000
  // is requested.
  const json edited = parsed(h.invoke(
      "preview_edit", {{"path", p.wide}, {"options", resize_options("source", 3200)}, {"edit", json::object()}, {"maxEdge", 9000}}));
  EXPECT_EQ(testing::data_url_size(edited["dataUrl"].get<std::string>()).first, 3000u);
}

TEST(PreviewCommands, ThumbnailEdgesAreRaisedTo64ThenLoweredTo512) {
  Harness h;
  Pictures p;
  for (const auto& [asked, shown] :
       std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 64}, {64, 64}, {256, 256}, {512, 512}, {4096, 512}}) {
    SCOPED_TRACE(asked);
    const json reply = parsed(h.invoke("get_thumbnail", {{"path", p.wide}, {"edge", asked}}));
    // A thumbnail reply is a bare JSON string holding the data URL, not an object with sizes as
    // the previews give.
    ASSERT_TRUE(reply.is_string());
    EXPECT_EQ(testing::data_url_size(reply.get<std::string>()).first, shown);
  }
}

TEST(PreviewCommands, OutputFormatIsNamedByItsExtension) {
  Harness h;
  Pictures p;
  // The source is a JPEG, so "source" resolves to "jpg", and "jpeg" is named by the same
  // extension. PNG and WebP output report no quality although the options carry 85.
  const struct {
    const char* format;
    const char* name;
    bool has_quality;
  } cases[] = {{"source", "jpg", true}, {"jpeg", "jpg", true}, {"png", "png", false}, {"webp", "webp", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const json reply = parsed(h.invoke("preview_edit", {{"path", p.small},
                                                        {"options", resize_options(c.format, 8)},
                                                        {"edit", json::object()},
                                                        {"maxEdge", 2000}}));
    EXPECT_EQ(reply["format"], c.name);
    // Checked both as a number and as null, so a quality of another type, such as a string, would
    // fail too.
    EXPECT_EQ(reply["qualityUsed"].is_number(), c.has_quality);
    EXPECT_EQ(reply["qualityUsed"].is_null(), !c.has_quality);
  }
}

TEST(PreviewCommands, ArgumentsAreRefusedBeforeAnyWork) {
  Harness h;
  Pictures p;
  // Valid apart from the null edit. The later argument sets are copies with one key taken out, so
  // each refusal has a single cause.
  const json edit_null = {{"path", p.small}, {"options", resize_options()}, {"edit", nullptr}, {"maxEdge", 2000}};
  EXPECT_EQ(h.invoke("preview_edit", edit_null),
            shell::Reply(std::unexpected(
                "invalid args `edit` for command `preview_edit`: invalid type: null, expected struct EditOptions")));
  // An absent key and a null value are told apart: this text speaks of a missing required key, the
  // one above of a wrong type.
  json edit_missing = edit_null;
  edit_missing.erase("edit");
  EXPECT_EQ(h.invoke("preview_edit", edit_missing),
            shell::Reply(std::unexpected("invalid args `edit` for command `preview_edit`: command preview_edit missing "
                                         "required key edit")));
  EXPECT_EQ(h.invoke("get_preview", {{"path", p.small}}),
            shell::Reply(std::unexpected(
                "invalid args `maxEdge` for command `get_preview`: command get_preview missing required key maxEdge")));
  // A fraction is not rounded or cut to 2000; it is refused as the wrong type.
  EXPECT_EQ(h.invoke("get_preview", {{"path", p.small}, {"maxEdge", 2000.5}}),
            shell::Reply(std::unexpected(
                "invalid args `maxEdge` for command `get_preview`: invalid type: floating point `2000.5`, expected u32")));
  // An integer outside the unsigned range is an invalid value, not an invalid type, so -1 never
  // reaches the clamp that raises small edges to 256.
  EXPECT_EQ(h.invoke("get_preview", {{"path", p.small}, {"maxEdge", -1}}),
            shell::Reply(std::unexpected(
                "invalid args `maxEdge` for command `get_preview`: invalid value: integer `-1`, expected u32")));
  // Text that looks like a number is not converted.
  EXPECT_EQ(h.invoke("get_thumbnail", {{"path", p.small}, {"edge", "256"}}),
            shell::Reply(std::unexpected(
                "invalid args `edge` for command `get_thumbnail`: invalid type: string \"256\", expected u32")));
  // A field missing inside `options` is worded differently from a missing argument. The copy still
  // carries the null edit, but the refusal names `options`.
  json options_bad = edit_null;
  options_bad["options"].erase("quality");
  EXPECT_EQ(h.invoke("preview_resize", options_bad),
            shell::Reply(std::unexpected("invalid args `options` for command `preview_resize`: missing field `quality`")));
}

TEST(PreviewCommands, EngineFailuresAreRepliedWordForWord) {
  Harness h;
  Pictures p;
  // These arguments parse correctly, so the error comes from the work itself and is passed on
  // without the "invalid args" prefix.
  EXPECT_EQ(h.invoke("get_preview", {{"path", p.empty}, {"maxEdge", 2000}}),
            shell::Reply(std::unexpected("File is empty (0 bytes)")));
  EXPECT_EQ(h.invoke("get_thumbnail", {{"path", p.empty}, {"edge", 256}}),
            shell::Reply(std::unexpected("File is empty (0 bytes)")));
  // With both sizes at 0 there is nothing to resize to. The arguments are well formed, so this too
  // is the engine's own text.
  EXPECT_EQ(h.invoke("preview_resize", {{"path", p.small}, {"options", resize_options("source", 0, 0)}, {"maxEdge", 2000}}),
            shell::Reply(std::unexpected("Enter a width, a height, or both")));
}

TEST(PreviewCommands, ACachedThumbnailIsAnsweredWithoutDecoding) {
  Harness h;
  Pictures p;
  // Fills the cache. The later calls must ask for the same path and edge, or they would not look
  // up this entry.
  const auto first = h.invoke("get_thumbnail", {{"path", p.small}, {"edge", 128}});
  ASSERT_TRUE(first.has_value()) << first.error();

  // Same size and modified time, but no picture any more: only the cache can answer.
  struct stat before {};
  // The times must be read before the file is overwritten, because writing changes the modified
  // time.
  ASSERT_EQ(::stat(p.small.c_str(), &before), 0);
  const auto size = static_cast<std::size_t>(before.st_size);
  // Exactly as many bytes as before, so the file size cannot give the change away.
  testing::write_file(p.small, std::string(size, 'x'));
  // utimensat takes the access time first and the modified time second. Both are put back with
  // their nanoseconds, so the file looks unchanged to a lookup.
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.small.c_str(), times, 0), 0);
  EXPECT_EQ(h.invoke("get_thumbnail", {{"path", p.small}, {"edge", 128}}), first);

  // A new modified time is another key: the file is decoded and refused.
  const struct timespec later[2] = {before.st_atim, {before.st_mtim.tv_sec + 10, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.small.c_str(), later, 0), 0);
  EXPECT_EQ(h.invoke("get_thumbnail", {{"path", p.small}, {"edge", 128}}),
            shell::Reply(std::unexpected("Not a recognised image file")));
}

// The application's row for "get_preview", with a body that throws after
// reading the real arguments.
std::expected<BlockingBody, std::string> throwing_preview(const Services& services, const Args& args) {
  auto body = get_preview(services, args);
  if (!body) return body;
  return BlockingBody([]() -> Outcome { throw std::runtime_error("decoder exploded"); });
}
// Keeps the real thumbnail command beside the throwing one, so the test can make a working call on
// the same harness afterwards.
constexpr Command kThrowingTable[] = {{"get_preview", Runs::Pool, nullptr, throwing_preview},
                                      {"get_thumbnail", Runs::Pool, nullptr, get_thumbnail}};

TEST(PreviewCommands, ABodyThatThrowsGivesTheTaskFailureTextAndTheNextCallWorks) {
  testing::HarnessOptions options;
  options.commands = kThrowingTable;
  Harness h(std::move(options));
  Pictures p;
  // The exception must come back as an error reply. The message of the exception ends the text,
  // and the helper checks the part before it.
  const auto reply = h.invoke("get_preview", {{"path", p.small}, {"maxEdge", 2000}});
  ASSERT_FALSE(reply.has_value());
  EXPECT_TRUE(testing::is_task_text(reply.error(), R"( with message "decoder exploded")")) << reply.error();
  // Same harness, so this shows that the thrown exception did not stop later bodies from running.
  EXPECT_TRUE(h.invoke("get_thumbnail", {{"path", p.small}, {"edge", 64}}).has_value());
}

TEST(PreviewCommands, WholeRepliesForOneSmallPicture) {
  Harness h;
  Pictures p;
  auto& st = h.state();
  const std::uint64_t size = std::filesystem::file_size(p.small);

  // The expected bytes come from calling the engine directly with the edge already clamped: the
  // command is asked for 0 and must behave as if asked for 256. Comparing whole texts relies on
  // the encoder giving the same bytes for the same input.
  const auto preview = vanteq_core::thumb::preview_original(st.fs(), st.budget(), p.small, 256);
  ASSERT_TRUE(preview.has_value());
  EXPECT_EQ(h.invoke("get_preview", {{"path", p.small}, {"maxEdge", 0}}),
            shell::Reply(fmt::format(R"({{"dataUrl":"{}","srcWidth":8,"srcHeight":6,"outWidth":8,"outHeight":6}})",
                                     data_url(preview->mime, preview->bytes))));

  // The direct call uses an edge of 256 and the command 2000, yet the bytes agree, because the 4 ×
  // 3 result is smaller than either. The height of 3 follows from 8 × 6 scaled to a width of 4.
  const auto resized = vanteq_core::thumb::preview_resized(st.fs(), st.budget(), p.small,
                                                           {4, 0, true, vanteq_core::resize::FitMode::Fit, false,
                                                            {255, 255, 255}, false, vanteq_core::resize::FormatChoice::Source,
                                                            85, vanteq_core::codec::PngLevel::Fast, false},
                                                           256);
  ASSERT_TRUE(resized.has_value());
  EXPECT_EQ(h.invoke("preview_resize", {{"path", p.small}, {"options", resize_options("source", 4)}, {"maxEdge", 2000}}),
            shell::Reply(fmt::format(R"({{"dataUrl":"{}","srcWidth":8,"srcHeight":6,"outWidth":4,"outHeight":3}})",
                                     data_url(resized->mime, resized->bytes))));

  // Uses the harness state's own cache with the clamped edge of 64, while the command asks for 0.
  const auto thumb = vanteq_core::thumb::thumbnail_cached(st.fs(), st.budget(), st.thumbs(), p.small, 64);
  ASSERT_TRUE(thumb.has_value());
  EXPECT_EQ(h.invoke("get_thumbnail", {{"path", p.small}, {"edge", 0}}),
            shell::Reply("\"" + data_url(thumb->mime, thumb->bytes) + "\""));

  // PNG output with a missing mask: no quality, a refine note; no watermark box.
  vanteq_core::edit::EditOptions edit;
  // The command is sent only `enabled`; the direct call must also be given the refine folder under
  // the data folder, where no mask exists yet.
  edit.refine.enabled = true;
  edit.refine.dir = h.folders().data_dir + "/refine";
  vanteq_core::resize::ResizeOptions png{0, 0, true, vanteq_core::resize::FitMode::Fit, false, {255, 255, 255}, false,
                                         vanteq_core::resize::FormatChoice::Png, 85, vanteq_core::codec::PngLevel::Fast,
                                         false};
  // Matches the width in `resize_options("png", 8)`; with both sizes at 0 the engine would have
  // nothing to resize to.
  png.width = 8;
  const auto edited = vanteq_core::thumb::preview_edit(st.fs(), st.budget(), p.small, png, edit, 256);
  ASSERT_TRUE(edited.has_value());
  // `originalBytes` is the size of the file on disk and `encodedBytes` that of the encoded output,
  // which is not the length of the displayed bytes in the data URL. Absent values are written as
  // null, so the keys stay in place.
  EXPECT_EQ(h.invoke("preview_edit", {{"path", p.small},
                                      {"options", resize_options("png", 8)},
                                      {"edit", {{"refine", {{"enabled", true}}}}},
                                      {"maxEdge", 0}}),
            shell::Reply(fmt::format(R"({{"dataUrl":"{}","srcWidth":8,"srcHeight":6,"outWidth":8,"outHeight":6,)"
                                     R"("originalBytes":{},"encodedBytes":{},"format":"png","qualityUsed":null,)"
                                     R"("targetMissed":false,"wmBox":null,"refineNote":"refine-missing",)"
                                     R"("autocenterNote":null}})",
                                     data_url(edited->mime, edited->bytes), size, edited->output_bytes)));
}

TEST(PreviewCommands, EditPreviewAppliesTheMaskSessionOfTheDataFolder) {
  Harness h;
  Pictures p;
  // The same arguments are sent before and after the session is written, so only the files in the
  // refine folder can explain the different reply.
  const json args = {{"path", p.small},
                     {"options", resize_options("png", 8)},
                     {"edit", {{"refine", {{"enabled", true}, {"transparent", true}}}}},
                     {"maxEdge", 256}};
  EXPECT_EQ(parsed(h.invoke("preview_edit", args))["refineNote"], "refine-missing");

  // A session for exactly this picture in data/refine: left half removed.
  namespace session = vanteq_core::refine::session;
  // Decoded through the engine because the session stores the size and fingerprint of the decoded
  // pixels, not of the file.
  const auto decoded = vanteq_core::codec::decode(h.state().fs(), p.small);
  ASSERT_TRUE(decoded.has_value());
  const auto& picture = decoded->picture;
  // One byte per pixel, 255 for kept and 0 for removed. For the 8 × 6 picture that is 48 bytes,
  // with columns 0 to 3 cleared in each row.
  std::vector<std::uint8_t> mask(static_cast<std::size_t>(picture.width) * picture.height, 255);
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    for (std::uint32_t x = 0; x < picture.width / 2; ++x) mask[y * picture.width + x] = 0;
  }
  const std::string dir = h.folders().data_dir + "/refine";
  // The key is derived from the picture's path and names both the mask file and its meta file, so
  // the two must be written with the same key.
  const std::string key = session::session_key(p.small);
  const auto png = session::encode_mask_png(mask, picture.width, picture.height);
  ASSERT_TRUE(png.has_value());
  ASSERT_TRUE(testing::write_file(session::mask_path(dir, key), std::string(png->begin(), png->end())));
  ASSERT_TRUE(testing::write_file(session::meta_path(dir, key),
                                  session::meta_text({picture.width, picture.height, session::fingerprint(picture)})));

  const json reply = parsed(h.invoke("preview_edit", args));
  // A null note means the session was found and applied; the mask alone made the difference from
  // "refine-missing".
  EXPECT_TRUE(reply["refineNote"].is_null()) << reply["refineNote"];
  // The displayed picture now has transparency, so it travels as PNG.
  EXPECT_TRUE(reply["dataUrl"].get<std::string>().starts_with("data:image/png;base64,"));
}

TEST(PreviewCommands, EditPreviewWritesTheWatermarkBoxAsShortestFloats) {
  Harness h;
  Pictures p;
  const json reply = parsed(h.invoke(
      "preview_edit",
      {{"path", p.wide},
       {"options", resize_options("jpeg", 1200)},
       {"edit", {{"watermark", {{"enabled", true}, {"text", {{"content", "QD Vanteq"}}}}}, {"compress", {{"targetBytes", 1000}}}}},
       {"maxEdge", 2000}}));
  ASSERT_TRUE(reply.is_object());
  EXPECT_EQ(reply["format"], "jpg");
  ASSERT_TRUE(reply["wmBox"].is_array());
  // Stops here on a wrong count, since the loop below would pass without checking anything on an
  // empty array.
  ASSERT_EQ(reply["wmBox"].size(), 4u);
  // Every number is the float's shortest form: it reads back as the same float and no shorter text would.
  for (const json& v : reply["wmBox"]) {
    const float f = v.get<float>();
    // Prints the float in its shortest form, reads that as a double and compares the JSON texts. A
    // float 0.1 widened directly to double would be written 0.10000000149011612, not 0.1, and fail
    // here.
    EXPECT_EQ(json(static_cast<double>(std::stod(fmt::format("{}", f)))).dump(), v.dump());
  }
  EXPECT_EQ(reply["targetMissed"], true);
  // The options ask for quality 85, but the 1000-byte target drives it down to 20. The target is
  // still missed, and that is reported in the reply rather than as an error.
  EXPECT_EQ(reply["qualityUsed"], 20);
}

}  // namespace
}  // namespace qd_vanteq_lib::commands
