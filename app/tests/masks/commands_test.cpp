// The mask editor's commands through the dispatcher, on small generated
// pictures; the AI base of one test comes from the real model.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "codec/codec.hpp"
#include "json/output.hpp"
#include "masks/brush.hpp"
#include "masks/replies.hpp"
#include "masks/session.hpp"
#include "masks/session_writer.hpp"
#include "support/harness.hpp"
#include "support/pictures.hpp"

namespace qd_vanteq_lib::masks {
namespace {

namespace fs = std::filesystem;
namespace session = vanteq_core::refine::session;
using Json = nlohmann::json;
using shell::Reply;
using vanteq_core::refine::OpDto;
using vanteq_core::refine::StrokeOp;

// Wraps a message as a failed Reply, so a test can compare the whole result and a success with the
// same text would not match.
Reply error(std::string text) { return Reply(std::unexpected(std::move(text))); }

// pts is a flat list of x and y in turn: {2, 3, 38, 3} is a line from (2, 3) to (38, 3).
Json stroke(std::string mode, double size, std::vector<double> pts) {
  return {{"op", "stroke"}, {"mode", std::move(mode)}, {"size", size}, {"softness", 0.0}, {"pts", std::move(pts)}};
}

// Five strokes across a 40 × 30 picture, each erasing a different band.
Json five_strokes() {
  Json ops = Json::array();
  // y takes the values 3, 8, 13, 18 and 23, all inside the height of 30.
  for (int i = 0; i < 5; ++i) ops.push_back(stroke("erase", 4, {2, 3.0 + 5 * i, 38, 3.0 + 5 * i}));
  return ops;
}

// The same five as the ops file writes them, keys in their order.
std::string five_strokes_text() {
  // The text is put together by hand and not dumped from five_strokes(), so a change in key order
  // or number format shows up. Whole numbers must keep their ".0".
  std::string out = "[";
  for (int i = 0; i < 5; ++i) {
    const std::string y = std::to_string(3 + 5 * i) + ".0";
    out += std::string(i ? "," : "") + R"({"op":"stroke","mode":"erase","size":4.0,"softness":0.0,"pts":[2.0,)" + y +
           ",38.0," + y + "]}";
  }
  return out + "]";
}

// Turns the JSON operations into the typed ones replay_mask takes, so a test can work out the
// expected mask without going through the command. It handles strokes only.
std::vector<OpDto> as_ops(const Json& ops) {
  std::vector<OpDto> out;
  for (const Json& op : ops) {
    out.push_back(StrokeOp{op["mode"], op["size"], op["softness"], op["pts"].get<std::vector<double>>()});
  }
  return out;
}

// Each test starts with its own harness and a 40 × 30 picture on disk, but no saved session.
// Commands go in through the dispatcher, and their effects are then read from the session files.
// The constructor uses EXPECT because ASSERT returns from the function, which a constructor does
// not allow.
class RefineCommandsTest : public ::testing::Test {
 protected:
  RefineCommandsTest() {
    fs::create_directories(h_.root() + "/pictures");
    EXPECT_TRUE(testing::write_png(picture_, testing::figure_picture(40, 30)));
  }

  std::string refine() const { return refine_dir_of(h_.state().data_dir()); }
  // The files of a session share a key made from the picture's path and differ in their suffix, so
  // new pixels under the same path still meet the old session.
  std::string file_of(std::string_view suffix) const {
    return refine() + "/" + session::session_key(picture_) + std::string(suffix);
  }
  std::vector<std::uint8_t> mask_of(const std::string& png_path) const {
    auto mask = session::decode_mask_png(testing::read_bytes(png_path));
    EXPECT_TRUE(mask);
    // After a failed decode the empty vector keeps the test running, and it can't equal the mask
    // of a real picture.
    return mask ? std::vector<std::uint8_t>(mask->data.begin(), mask->data.end()) : std::vector<std::uint8_t>{};
  }
  // The cursor is Json and not an integer, so tests can also send negative and fractional values.
  Reply commit(const Json& ops, const Json& cursor) {
    return h_.invoke("refine_commit", {{"path", picture_}, {"ops", ops}, {"cursor", cursor}});
  }
  static std::string stats_text(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& mask) {
    return json::compact(to_json(refine_stats(w, h, mask)));
  }

  // h_ must stay declared before picture_, because members are initialised in this order and
  // picture_ asks h_ for its root.
  testing::Harness h_;
  std::string picture_ = h_.root() + "/pictures/p.png";
};

TEST_F(RefineCommandsTest, OpenClampsTheEdgeAndReportsAPictureWithoutSession) {
  const std::string big = h_.root() + "/pictures/big.png";
  ASSERT_TRUE(testing::write_png(big, testing::figure_picture(600, 400)));

  // 100 is raised to 256 for the longer edge. The height follows as 400 × 256 / 600 = 170.67,
  // rounded to 171.
  const Reply small = h_.invoke("refine_open", {{"path", big}, {"maxEdge", 100}});
  ASSERT_TRUE(small) << small.error();
  EXPECT_TRUE(small->starts_with(R"({"width":600,"height":400,"proxyW":256,"proxyH":171,"image":"data:image/jpeg;base64,/9j/)"))
      << small->substr(0, 120);
  // The image data in the middle is left unchecked; the fixed text on both sides is compared. A
  // null base with stale false means that no session exists.
  EXPECT_TRUE(small->ends_with(R"(","base":null,"stale":false,"ops":null})"));

  const Reply large = h_.invoke("refine_open", {{"path", big}, {"maxEdge", 5000}});
  ASSERT_TRUE(large);
  // A large limit does not enlarge the picture; the proxy keeps its 600 × 400.
  EXPECT_TRUE(large->starts_with(R"({"width":600,"height":400,"proxyW":600,"proxyH":400,)"));

  // A negative edge is refused while the arguments are read, so it never gets as far as being
  // raised to 256.
  EXPECT_EQ(h_.invoke("refine_open", {{"path", big}, {"maxEdge", -1}}),
            error("invalid args `maxEdge` for command `refine_open`: invalid value: integer `-1`, expected u32"));
  EXPECT_EQ(h_.invoke("refine_open", {{"path", h_.root() + "/none.png"}, {"maxEdge", 512}}),
            error("No such file or directory (os error 2)"));
}

TEST_F(RefineCommandsTest, CommitClampsTheCursorAndAppliesOnlyTheOperationsBeforeIt) {
  const Json ops = five_strokes();
  const std::vector<std::uint8_t> all_kept(40 * 30, 255);

  // The first commit makes a base of all 255 and saves it.
  const Reply above = commit(ops, 9);
  // Nine is past the end of five operations. It is treated as 5 and not refused, and the ops file
  // below stores the 5.
  ASSERT_TRUE(above) << above.error();
  EXPECT_EQ(mask_of(file_of(".base.png")), all_kept);
  // The expected mask comes from a direct replay over the same base, so this test checks the
  // command's handling of base, cursor and files and leaves the brush itself to the replay.
  const auto all_five = vanteq_core::refine::replay_mask(40, 30, all_kept, as_ops(ops), 5);
  ASSERT_TRUE(all_five);
  EXPECT_EQ(mask_of(file_of(".mask.png")), *all_five);
  EXPECT_EQ(*above, stats_text(40, 30, *all_five));
  EXPECT_EQ(testing::read_file(file_of(".ops.json")), R"({"ops":)" + five_strokes_text() + R"(,"cursor":5})");

  // Cursor 2: all five are kept for redo, only the first two are applied.
  ASSERT_TRUE(commit(ops, 2));
  const auto first_two = vanteq_core::refine::replay_mask(40, 30, all_kept, as_ops(ops), 2);
  ASSERT_TRUE(first_two);
  EXPECT_EQ(mask_of(file_of(".mask.png")), *first_two);
  // Without this, a commit that ignored the cursor could still pass if both masks happened to be
  // equal.
  EXPECT_NE(*first_two, *all_five);
  EXPECT_EQ(testing::read_file(file_of(".ops.json")), R"({"ops":)" + five_strokes_text() + R"(,"cursor":2})");

  // Cursor 0: the base itself.
  ASSERT_EQ(commit(ops, 0), Reply(R"({"width":40,"height":30,"removedPct":0.0,"keptPct":100.0})"));
  EXPECT_EQ(mask_of(file_of(".mask.png")), all_kept);

  // The editor then opens the current session with its operations.
  const Reply opened = h_.invoke("refine_open", {{"path", picture_}, {"maxEdge", 256}});
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->find(R"(,"base":"data:image/png;base64,)") != std::string::npos);
  // The saved operations come back whole although the cursor is 0, so the editor can redo all
  // five.
  EXPECT_TRUE(opened->ends_with(R"(,"stale":false,"ops":{"ops":)" + five_strokes_text() + R"(,"cursor":0}})"));
}

TEST_F(RefineCommandsTest, CommitChecksEveryModeButOnlyTheAppliedSizes) {
  Json ops = five_strokes();
  ops.push_back(stroke("paint", 4, {1, 1}));
  // The bad mode sits at index 5 while the cursor applies just the first operation, yet the commit
  // is refused.
  EXPECT_EQ(commit(ops, 1), error("unknown brush mode"));
  // The folder itself is missing, so the refusal came before anything was written.
  EXPECT_FALSE(fs::exists(refine()));

  ops = five_strokes();
  ops.push_back(stroke("erase", 0.5, {1, 1}));
  // Cursor 6 includes the stroke of size 0.5.
  EXPECT_EQ(commit(ops, 6), error("invalid stroke: size must be >= 1"));
  EXPECT_FALSE(fs::exists(refine()));
  // The same list passes with cursor 5, because the bad stroke is now outside the applied range.
  EXPECT_TRUE(commit(ops, 5));
  EXPECT_TRUE(fs::exists(file_of(".meta")));

  // The remaining cases fail while the arguments are read, and the message names the argument. A
  // fractional cursor is refused, not rounded.
  EXPECT_EQ(commit(Json::object(), 0),
            error("invalid args `ops` for command `refine_commit`: invalid type: map, expected a sequence"));
  EXPECT_EQ(commit(Json::array({{{"op", "stroke"}, {"mode", "erase"}, {"size", 3}, {"softness", 0}}}), 0),
            error("invalid args `ops` for command `refine_commit`: missing field `pts`"));
  EXPECT_EQ(commit(Json::array(), -2),
            error("invalid args `cursor` for command `refine_commit`: invalid value: integer `-2`, expected usize"));
  EXPECT_EQ(commit(Json::array(), 1.5),
            error("invalid args `cursor` for command `refine_commit`: invalid type: floating point `1.5`, expected usize"));
}

TEST_F(RefineCommandsTest, CommitKeepsTheBaseOfTheAiJobByteForByte) {
  ASSERT_EQ(h_.invoke("ai_remove_background", {{"paths", {picture_}}, {"overwrite", false}}), Reply("1"));
  // The command replies before the job is finished, so the base file may be read only after this
  // event.
  ASSERT_TRUE(h_.wait_for_event("vanteq-ai-done"));
  const auto ai_base = testing::read_bytes(file_of(".base.png"));
  ASSERT_FALSE(ai_base.empty());

  ASSERT_TRUE(commit(five_strokes(), 3));
  // Comparing bytes and not pixels also rules out that the commit decoded the base and encoded it
  // again, or put a base of all 255 in its place.
  EXPECT_EQ(testing::read_bytes(file_of(".base.png")), ai_base);
  // The strokes start from the base that the AI job left, so the expected mask is replayed over
  // that one.
  const auto replayed = vanteq_core::refine::replay_mask(40, 30, mask_of(file_of(".base.png")),
                                                         as_ops(five_strokes()), 3);
  ASSERT_TRUE(replayed);
  EXPECT_EQ(mask_of(file_of(".mask.png")), *replayed);
}

// The refusals come first and share one check that no session folder appeared; the valid import
// follows, so that check must stay before it.
TEST_F(RefineCommandsTest, ImportRefusesEmptyOversizedAndMismatchedFiles) {
  const std::string dir = h_.root() + "/masks";
  fs::create_directories(dir);
  auto import = [&](const std::string& mask_path) {
    return h_.invoke("refine_import_mask", {{"path", picture_}, {"maskPath", mask_path}});
  };

  ASSERT_TRUE(testing::write_bytes(dir + "/empty.png", {}));
  EXPECT_EQ(import(dir + "/empty.png"), error("The mask file is empty or too large"));

  // One byte over 256 MiB, without writing 256 MiB.
  const std::string huge = dir + "/huge.png";
  const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // ftruncate sets the length without writing data, so the size check sees a huge file at little
  // cost.
  ASSERT_EQ(::ftruncate(fd, 268'435'457), 0);
  ::close(fd);
  EXPECT_EQ(import(huge), error("The mask file is empty or too large"));

  EXPECT_EQ(import(dir + "/none.png"), error("Cannot read the mask file: No such file or directory (os error 2)"));
  ASSERT_TRUE(testing::write_png(dir + "/small.png", testing::figure_picture(10, 10)));
  // The sizes are compared exactly; a mask of another size is not scaled to fit.
  EXPECT_EQ(import(dir + "/small.png"), error("Mask is 10×10 but the image is 40×30; they must be the same size"));
  EXPECT_FALSE(fs::exists(refine()));

  // A black-and-white mask of the right size becomes base and mask.
  const auto mask_picture = testing::rgb_picture(40, 30, [](std::uint32_t x, std::uint32_t) {
    // Columns 0 to 9 are black, which is 10 × 30 = 300 of 1200 pixels, so 25 percent is removed
    // and 75 percent kept.
    const std::uint8_t v = x < 10 ? 0 : 255;
    return std::array<std::uint8_t, 3>{v, v, v};
  });
  ASSERT_TRUE(testing::write_png(dir + "/good.png", mask_picture));
  EXPECT_EQ(import(dir + "/good.png"), Reply(R"({"width":40,"height":30,"removedPct":25.0,"keptPct":75.0})"));
  // With no strokes applied after an import, base and mask are the same file contents.
  EXPECT_EQ(testing::read_bytes(file_of(".base.png")), testing::read_bytes(file_of(".mask.png")));

  const Reply opened = h_.invoke("refine_open", {{"path", picture_}, {"maxEdge", 256}});
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->find(R"(,"base":"data:image/png;base64,)") != std::string::npos);
  // An import leaves an empty operation list with cursor 0 and not null, which would stand for a
  // picture without a usable session.
  EXPECT_TRUE(opened->ends_with(R"(,"stale":false,"ops":{"ops":[],"cursor":0}})")) << opened->substr(opened->size() - 80);
}

TEST_F(RefineCommandsTest, TwoCommitsOfOnePictureAtOnceLeaveAWholeSession) {
  // Two commits sent together run on two pool threads and save the same
  // session at once; a larger picture makes their saves overlap.
  ASSERT_TRUE(testing::write_png(picture_, testing::figure_picture(400, 300)));
  // The two strokes lie at y = 40 and y = 260, far apart, so the saved mask tells which commit
  // wrote it.
  const Json top = Json::array({stroke("erase", 40, {0, 40, 400, 40})});
  const Json bottom = Json::array({stroke("erase", 40, {0, 260, 400, 260})});
  const std::vector<std::uint8_t> all_kept(400 * 300, 255);
  const auto top_mask = vanteq_core::refine::replay_mask(400, 300, all_kept, as_ops(top), 1);
  const auto bottom_mask = vanteq_core::refine::replay_mask(400, 300, all_kept, as_ops(bottom), 1);
  ASSERT_TRUE(top_mask && bottom_mask);
  auto decoded = vanteq_core::codec::decode(h_.state().fs(), picture_);
  ASSERT_TRUE(decoded);
  // Both commits are for the same picture, so they must save the same meta whichever comes last.
  // The fingerprint is taken from the decoded pixels.
  const session::RefineMeta expected_meta{400, 300, session::fingerprint(decoded->picture)};

  // The overlap depends on thread timing, so several rounds give a clash more chances to show.
  // From the second round on, the commits also meet files that are already there.
  for (int round = 0; round < 6; ++round) {
    std::vector<Reply> replies;
    for (const Json* ops : {&top, &bottom}) {
      const Json args = {{"path", picture_}, {"ops", *ops}, {"cursor", 1}};
      // The bridge is called directly so that the second commit is sent without waiting for the
      // first reply.
      h_.host().bridge().handle("main", "refine_commit", args.dump(), [&](Reply r) { replies.push_back(std::move(r)); });
    }
    // The callbacks add to replies while the host is pumped. They may arrive in either order, so
    // an index says nothing about which commit it belongs to.
    ASSERT_TRUE(h_.host().pump_until([&] { return replies.size() == 2; }, std::chrono::seconds(30)));
    ASSERT_TRUE(replies[0] && replies[1]) << round;

    EXPECT_EQ(mask_of(file_of(".base.png")), all_kept) << round;
    const auto mask = mask_of(file_of(".mask.png"));
    // Either commit may win, but the mask must be wholly one of them; a mixture of both strokes
    // would fail.
    EXPECT_TRUE(mask == *top_mask || mask == *bottom_mask) << round;
    const auto meta = session::parse_meta(testing::read_file(file_of(".meta")));
    ASSERT_TRUE(meta.has_value()) << round;
    EXPECT_EQ(*meta, expected_meta) << round;
    // The five are base, mask, ops, meta and the lock file. A temporary file left behind by a save
    // would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(refine()), fs::directory_iterator()), 5) << round;  // with sessions.lock
  }
}

TEST_F(RefineCommandsTest, StatusAndClear) {
  EXPECT_EQ(h_.invoke("refine_status", {{"paths", Json::array()}}), Reply("[]"));
  // Clearing a picture that has no session succeeds.
  EXPECT_EQ(h_.invoke("refine_clear", {{"path", picture_}}), Reply("null"));

  ASSERT_TRUE(commit(five_strokes(), 5));
  const std::string other = h_.root() + "/pictures/other.png";
  // This session consists of a one-line meta file with no mask beside it, which is not enough for
  // hasMask.
  ASSERT_TRUE(testing::write_file(refine() + "/" + session::session_key(other) + ".meta", "VQREFINE1\n"));
  // The answers follow the order of the paths in the request.
  EXPECT_EQ(h_.invoke("refine_status", {{"paths", {picture_, other}}}),
            Reply(R"([{"path":")" + picture_ + R"(","hasMask":true},{"path":")" + other + R"(","hasMask":false}])"));

  // A stale session still has a mask.
  ASSERT_TRUE(testing::write_png(picture_, testing::figure_picture(40, 30, 5)));
  // The picture now has other pixels under the same path. Status still finds the mask through the
  // path's key and does not report the mismatch.
  EXPECT_EQ(h_.invoke("refine_status", {{"paths", {picture_}}}),
            Reply(R"([{"path":")" + picture_ + R"(","hasMask":true}])"));
  const Reply stale = h_.invoke("refine_open", {{"path", picture_}, {"maxEdge", 256}});
  ASSERT_TRUE(stale);
  // A stale session is reported but not handed over: base and operations are null, as with no
  // session, and the stale flag alone tells the two apart.
  EXPECT_TRUE(stale->ends_with(R"(","base":null,"stale":true,"ops":null})"));

  // A mask file that cannot be removed (a non-empty folder under its name,
  // since tests run as root) stops the deletions after the meta file.
  fs::remove(file_of(".mask.png"));
  fs::create_directories(file_of(".mask.png") + "/inside");
  // The error from the system is passed on to the caller; unlinking a folder gives code 21 on
  // Linux.
  EXPECT_EQ(h_.invoke("refine_clear", {{"path", picture_}}),
            error("Cannot remove the saved mask: Is a directory (os error 21)"));
  // The deletions run meta first, then mask, then the other two, so a clear that stops halfway
  // leaves files without their meta.
  EXPECT_FALSE(fs::exists(file_of(".meta")));
  EXPECT_TRUE(fs::exists(file_of(".base.png")));
  EXPECT_TRUE(fs::exists(file_of(".ops.json")));

  fs::remove_all(file_of(".mask.png"));
  // The second clear finishes the job although meta and mask are already gone, so a missing file
  // does not count as a failure and a failed clear can be repeated.
  EXPECT_EQ(h_.invoke("refine_clear", {{"path", picture_}}), Reply("null"));
  EXPECT_FALSE(fs::exists(file_of(".base.png")));
  EXPECT_FALSE(fs::exists(file_of(".ops.json")));
}

}  // namespace
}  // namespace qd_vanteq_lib::masks
