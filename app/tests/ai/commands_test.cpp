// The background-removal commands through the dispatcher, with the real
// model on small generated pictures. A predictor hook holds the job inside
// one picture's prediction, so a test acts while that picture is in flight.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <system_error>

#include "ai/job.hpp"
#include "ai/runtime.hpp"
#include "json/output.hpp"
#include "masks/replies.hpp"
#include "masks/session.hpp"
#include "masks/session_writer.hpp"
#include "support/harness.hpp"
#include "support/pictures.hpp"

namespace qd_vanteq_lib::ai {
namespace {

namespace fs = std::filesystem;
namespace session = vanteq_core::refine::session;
using Json = nlohmann::json;
using testing::Harness;
using testing::HarnessOptions;

// Holds the job inside the prediction of picture `index` (1-based) until
// released.
struct PredictorGate {
  explicit PredictorGate(std::size_t at) : index(at) {}
  std::size_t index;
  // Set by the job's thread and awaited by the test. A promise can be set only once, which holds
  // because the call count equals `index` only once.
  std::promise<void> reached;
  std::promise<void> release;
  // Must stay below `release`: members are initialized in declaration order, and this one takes
  // its future from that promise.
  std::shared_future<void> released = release.get_future().share();

  // Counts predictions, not pictures: a picture that is skipped before its prediction does not
  // advance the count. The count sits behind a shared pointer so that copies of the predictor
  // share it. The lambda keeps `this`, so the gate must outlive every call of the predictor.
  Predictor wrap(Predictor real) {
    return [this, real = std::move(real), calls = std::make_shared<std::size_t>(0)](
               const auto& model, auto rgba, auto width, auto height, const auto& cancel) {
      if (++*calls == index) {
        reached.set_value();
        // Blocks the job's thread until the test sets `release`. Calls other than the chosen one
        // go straight to the real predictor.
        released.wait();
      }
      return real(model, rgba, width, height, cancel);
    };
  }
};

class AiCommandsTest : public ::testing::Test {
 protected:
  // The harness has to exist before the folder is made, because pictures() lies under its root.
  // The options parameter lets a derived fixture change the runtime before any test body runs.
  explicit AiCommandsTest(HarnessOptions options = {}) : h_(std::move(options)) {
    fs::create_directories(pictures());
  }

  std::string pictures() const { return h_.root() + "/pictures"; }
  std::string refine() const { return masks::refine_dir_of(h_.state().data_dir()); }
  std::string picture(const std::string& name, const vanteq_core::Picture& pixels) {
    const std::string path = pictures() + "/" + name;
    // EXPECT rather than ASSERT, since ASSERT can only return from a function without a result. A
    // failed write is recorded and the path is still returned.
    EXPECT_TRUE(testing::write_png(path, pixels));
    return path;
  }
  // On success the reply is the new job's id as text, "1" for the first; a refusal carries its
  // message as the error.
  shell::Reply start(const std::vector<std::string>& paths, bool overwrite) {
    return h_.invoke("ai_remove_background", {{"paths", paths}, {"overwrite", overwrite}});
  }
  // The slot is freed just after the done event goes out, so a request
  // right after it may still be refused; this one waits for the slot.
  // The job slot is freed just after the done event: waits until it is.
  void wait_until_idle() {
    // Gives up after 500 rounds of 10 ms, about five seconds, without recording a failure; the
    // assertion that follows the call has to notice.
    for (int i = 0; i < 500; ++i) {
      auto status = h_.invoke("ai_status", Json::object());
      if (status && status->find(R"("jobRunning":false)") != std::string::npos) return;
      h_.pump_for(std::chrono::milliseconds(10));
    }
  }
  // Only the "already running" refusal is tried again. A success or any other error returns at
  // once, and after 500 further tries the last refusal is returned, so the caller's assertion
  // shows it.
  shell::Reply start_when_idle(const std::vector<std::string>& paths, bool overwrite) {
    shell::Reply reply = start(paths, overwrite);
    for (int i = 0; i < 500 && !reply && reply.error() == "An AI job is already running"; ++i) {
      h_.pump_for(std::chrono::milliseconds(10));
      reply = start(paths, overwrite);
    }
    return reply;
  }
  // The AI events as sent, keys in order.
  std::vector<std::string> ai_events() const {
    std::vector<std::string> out;
    for (const auto& event : h_.events()) {
      // The prefix takes in both the progress events and the done event. The text is used rather
      // than the parsed payload because the parsed object sorts its keys and would hide their
      // order.
      if (event.name.starts_with("vanteq-ai")) out.push_back(event.name + " " + event.payload_text);
    }
    return out;
  }
  // The AI events without the fields that depend on timing or on the model.
  std::vector<std::string> ai_steps() const {
    std::vector<std::string> out;
    for (const auto& event : h_.events()) {
      if (event.name == "vanteq-ai") {
        const Json& p = event.payload;
        // Gives "start 1" when the status is null and "end 2 has-mask" when there is one.
        out.push_back(p["phase"].get<std::string>() + " " + std::to_string(p["index"].get<int>()) +
                      (p["status"].is_null() ? "" : " " + p["status"].get<std::string>()));
      } else if (event.name == "vanteq-ai-done") {
        out.push_back("done");
      }
    }
    return out;
  }
  // Returns the first done event, so it suits a test that runs a single job. With no such event
  // the empty text fails the callers' starts_with checks.
  std::string done_text() const {
    for (const auto& event : h_.events()) {
      if (event.name == "vanteq-ai-done") return event.payload_text;
    }
    return "";
  }

  Harness h_;
};

TEST_F(AiCommandsTest, ThreePicturesEndDoneHasMaskAndSkippedAlpha) {
  const std::string fresh = picture("fresh.png", testing::figure_picture(64, 80));
  const std::string kept = picture("kept.png", testing::figure_picture(48, 40, 7));
  auto transparent = vanteq_core::pixels::convert(testing::figure_picture(30, 30), vanteq_core::Layout::Rgba8);
  // Byte 3 is the alpha of the first pixel. One pixel at 254 instead of 255 is enough for the
  // picture to be reported as skipped-alpha.
  transparent.data[3] = 254;
  const std::string cutout = picture("cutout.png", transparent);

  // "kept" already has a session of this very picture.
  {
    auto decoded = vanteq_core::codec::decode(h_.state().fs(), kept);
    ASSERT_TRUE(decoded);
    // A constant mask, stored as both base and mask. The fingerprint of the decoded pixels ties
    // the session to this picture, which is what makes the job report has-mask instead of
    // processing it.
    const std::vector<std::uint8_t> mask(48 * 40, 9);
    ASSERT_TRUE(masks::save_session({refine(), kept, 48, 40, session::fingerprint(decoded->picture),
                                     std::span<const std::uint8_t>(mask), mask, {}, 0}));
  }
  // Read before the job starts, so that the comparison near the end can show that the job left the
  // file unchanged.
  const auto kept_mask_before = testing::read_bytes(session::mask_path(refine(), session::session_key(kept)));

  // Asked before any job, so the model is not loaded yet; the last check of this test sees
  // modelLoaded turn true. Comparing the whole text also fixes the order of the keys.
  EXPECT_EQ(h_.invoke("ai_status", Json::object()),
            shell::Reply(R"j({"devBuild":false,"engine":"mediapipe-person","personOnly":true,"available":true,)j"
                         R"j("reason":null,"notice":"Person photos only. Model: Google MediaPipe Selfie )j"
                         R"j(Segmentation (Apache-2.0).","modelLoaded":false,"provider":"CPU (built-in)",)j"
                         R"j("modelPath":null,"jobRunning":false})j"));
  // `fresh` is listed twice, yet the events below count three pictures: the repeat is dropped and
  // the first position kept.
  ASSERT_EQ(start({fresh, kept, cutout, fresh}, false), shell::Reply("1"));
  ASSERT_TRUE(h_.wait_for_event("vanteq-ai-done"));

  // Loading belongs to the job and carries index 0; pictures count from 1. The two skipped
  // pictures still get a start and an end.
  EXPECT_EQ(ai_steps(), (std::vector<std::string>{"loading 0", "start 1", "end 1 done", "start 2", "end 2 has-mask",
                                                  "start 3", "end 3 skipped-alpha", "done"}));
  const auto events = ai_events();
  // One loading event, a start and an end for each of three pictures, and the done event: 1 + 6 +
  // 1.
  ASSERT_EQ(events.size(), 8u);
  EXPECT_EQ(events[0],
            R"(vanteq-ai {"jobId":1,"phase":"loading","index":0,"total":3,"path":"","status":null,"message":null,)"
            R"("removedPct":0.0,"keptPct":0.0,"seconds":0.0})");
  EXPECT_EQ(events[1], R"(vanteq-ai {"jobId":1,"phase":"start","index":1,"total":3,"path":")" + fresh +
                           R"(","status":null,"message":null,"removedPct":0.0,"keptPct":0.0,"seconds":0.0})");
  // Only the start of the text is compared, because the seconds at its end vary from run to run.
  EXPECT_TRUE(events[4].starts_with(R"(vanteq-ai {"jobId":1,"phase":"end","index":2,"total":3,"path":")" + kept +
                                    R"(","status":"has-mask","message":null,"removedPct":0.0,"keptPct":0.0,"seconds":)"))
      << events[4];
  EXPECT_TRUE(done_text().starts_with(R"({"jobId":1,"total":3,"done":1,"skippedAlpha":1,"hasMask":1,"failed":0,)"
                                      R"("cancelled":false,"error":null,"seconds":)"))
      << done_text();

  // The picture that was done has a session whose base and mask are the
  // prediction, no operations, and the shares its end event reports.
  const std::string key = session::session_key(fresh);
  const auto mask = session::decode_mask_png(testing::read_bytes(session::mask_path(refine(), key)));
  ASSERT_TRUE(mask);
  EXPECT_EQ(mask->width, 64u);
  EXPECT_EQ(mask->height, 80u);
  EXPECT_EQ(testing::read_bytes(session::base_path(refine(), key)),
            testing::read_bytes(session::mask_path(refine(), key)));
  EXPECT_EQ(testing::read_file(session::ops_path(refine(), key)), R"({"ops":[],"cursor":0})");
  const auto shares = masks::mask_shares({mask->data.data(), mask->data.size()});
  // The expected shares are worked out from the stored mask and written with the same float
  // formatting, so the test does not depend on what the model predicts.
  EXPECT_NE(events[2].find(R"("status":"done","message":null,"removedPct":)" +
                           json::compact(json::f32_value(shares.removed_pct)) + R"(,"keptPct":)" +
                           json::compact(json::f32_value(shares.kept_pct)) + R"(,"seconds":)"),
            std::string::npos)
      << events[2];

  // has-mask left the session alone; skipped-alpha wrote nothing.
  EXPECT_EQ(testing::read_bytes(session::mask_path(refine(), session::session_key(kept))), kept_mask_before);
  EXPECT_FALSE(fs::exists(session::meta_path(refine(), session::session_key(cutout))));

  const std::string log = h_.log_text();
  EXPECT_NE(log.find("INFO  ai job 1 start: 3 images, overwrite=false"), std::string::npos) << log;
  EXPECT_NE(log.find("INFO  ai job 1 end: done=1 skipped_alpha=1 has_mask=1 failed=0 cancelled=false error=-"),
            std::string::npos)
      << log;
  EXPECT_NE(h_.invoke("ai_status", Json::object())->find(R"("modelLoaded":true,)"), std::string::npos);
}

// Four jobs on one path, with overwrite false three times and then true. Job 2 meets changed
// pixels and processes the picture again, job 3 finds that session current and answers has-mask,
// and job 4 processes it regardless because overwrite is set.
TEST_F(AiCommandsTest, AnEditedPictureIsProcessedAgainAndOverwriteReplacesACurrentSession) {
  const std::string path = pictures() + "/p.png";
  ASSERT_TRUE(testing::write_png(path, testing::figure_picture(40, 40, 1)));
  ASSERT_EQ(start({path}, false), shell::Reply("1"));
  ASSERT_TRUE(h_.wait_for_event("vanteq-ai-done"));
  // Same size, other pixels: the session is stale and replaced.
  ASSERT_TRUE(testing::write_png(path, testing::figure_picture(40, 40, 9)));
  ASSERT_EQ(start_when_idle({path}, false), shell::Reply("2"));
  // The predicate names the job because the done event of job 1 is already among the recorded
  // events.
  ASSERT_TRUE(h_.wait_for_event("vanteq-ai-done", [](const Json& p) { return p["jobId"] == 2; }));
  ASSERT_EQ(start_when_idle({path}, false), shell::Reply("3"));
  ASSERT_TRUE(h_.wait_for_event("vanteq-ai-done", [](const Json& p) { return p["jobId"] == 3; }));
  ASSERT_EQ(start_when_idle({path}, true), shell::Reply("4"));
  ASSERT_TRUE(h_.wait_for_event("vanteq-ai-done", [](const Json& p) { return p["jobId"] == 4; }));
  // "loading 0" appears only in the first job: the model stays loaded for the three that follow.
  EXPECT_EQ(ai_steps(), (std::vector<std::string>{"loading 0", "start 1", "end 1 done", "done", "start 1",
                                                  "end 1 done", "done", "start 1", "end 1 has-mask", "done",
                                                  "start 1", "end 1 done", "done"}));
}

TEST_F(AiCommandsTest, CancelDuringTheSecondPictureEndsItCancelledAndStopsTheJob) {
  const std::string a = picture("a.png", testing::figure_picture(40, 40, 1));
  const std::string b = picture("b.png", testing::figure_picture(40, 40, 2));
  const std::string c = picture("c.png", testing::figure_picture(40, 40, 3));
  // Overwrite is true and none of the pictures has alpha, so the second prediction belongs to `b`.
  PredictorGate gate(2);
  h_.services().ai->predictor = gate.wrap(model_predictor());

  ASSERT_EQ(start({a, b, c}, true), shell::Reply("1"));
  // Returns once the job's thread is inside the prediction of `b`. Without this wait the cancel
  // could arrive while `a` is still being processed and change the expected steps.
  gate.reached.get_future().wait();
  // An id that is not the running job's is answered with false and leaves the job alone; the next
  // line shows that job 1 can still be cancelled.
  EXPECT_EQ(h_.invoke("ai_cancel", {{"jobId", 2}}), shell::Reply("false"));
  EXPECT_EQ(h_.invoke("ai_cancel", {{"jobId", 1}}), shell::Reply("true"));
  // Released only after the cancel was accepted, so the real prediction of `b` starts with the
  // cancellation already requested.
  gate.release.set_value();
  ASSERT_TRUE(h_.wait_for_event("vanteq-ai-done"));

  // There is no "start 3": the picture in flight ends as cancelled and `c` is never begun.
  EXPECT_EQ(ai_steps(),
            (std::vector<std::string>{"loading 0", "start 1", "end 1 done", "start 2", "end 2 cancelled", "done"}));
  EXPECT_TRUE(ai_events()[4].find(R"("status":"cancelled","message":null,"removedPct":0.0,"keptPct":0.0,)") !=
              std::string::npos);
  EXPECT_TRUE(done_text().starts_with(R"({"jobId":1,"total":3,"done":1,"skippedAlpha":0,"hasMask":0,"failed":0,)"
                                      R"("cancelled":true,"error":null,)"))
      << done_text();
  // The session of `a` was finished before the cancel and stays on disk, while `b` leaves none
  // behind.
  EXPECT_TRUE(fs::exists(session::meta_path(refine(), session::session_key(a))));
  EXPECT_FALSE(fs::exists(session::meta_path(refine(), session::session_key(b))));
  wait_until_idle();
  // Needs the idle wait above: the slot is freed shortly after the done event, and until then the
  // finished job could still count as running.
  EXPECT_EQ(h_.invoke("ai_cancel", {{"jobId", 1}}), shell::Reply("false"));
}

TEST_F(AiCommandsTest, OneJobAtATime) {
  const std::string a = picture("a.png", testing::figure_picture(32, 32));
  PredictorGate gate(1);
  h_.services().ai->predictor = gate.wrap(model_predictor());

  ASSERT_EQ(start({a}, true), shell::Reply("1"));
  // From here until the release the job stays inside its prediction, so the status and the refusal
  // below do not depend on timing.
  gate.reached.get_future().wait();
  EXPECT_NE(h_.invoke("ai_status", Json::object())->find(R"("jobRunning":true})"), std::string::npos);
  // The refused request uses up no id: the next accepted job is number 2.
  EXPECT_EQ(start({a}, true), shell::Reply(std::unexpected(std::string("An AI job is already running"))));
  gate.release.set_value();
  ASSERT_TRUE(h_.wait_for_event("vanteq-ai-done"));

  // The slot is free once the done event is out; the model stays loaded, so
  // the second job has no "loading" step. Repeats are dropped.
  h_.services().ai->predictor = model_predictor();
  ASSERT_EQ(start_when_idle({a, a, a}, true), shell::Reply("2"));
  ASSERT_TRUE(h_.wait_for_event("vanteq-ai-done", [](const Json& p) { return p["jobId"] == 2; }));
  EXPECT_EQ(ai_steps(),
            (std::vector<std::string>{"loading 0", "start 1", "end 1 done", "done", "start 1", "end 1 done", "done"}));
  // The logged number is taken after the repeats are dropped, so three equal paths make one image.
  EXPECT_NE(h_.log_text().find("ai job 2 start: 1 images, overwrite=true"), std::string::npos);
}

// Refusals come first, then one accepted request at the limit. That job still gets id 1, so none
// of the refused requests used up an id.
TEST_F(AiCommandsTest, RefusedRequestsStartNothing) {
  EXPECT_EQ(start({}, false), shell::Reply(std::unexpected(std::string("No images selected"))));
  // Counted before repeats are dropped.
  EXPECT_EQ(start(std::vector<std::string>(5001, "/a.png"), false),
            shell::Reply(std::unexpected(std::string("Too many images for one AI job (limit 5000)"))));
  EXPECT_EQ(h_.invoke("ai_remove_background", {{"paths", {"/a.png"}}}),
            shell::Reply(std::unexpected(std::string(
                "invalid args `overwrite` for command `ai_remove_background`: command ai_remove_background missing "
                "required key overwrite"))));
  EXPECT_EQ(h_.invoke("ai_cancel", {{"jobId", -1}}),
            shell::Reply(std::unexpected(std::string(
                "invalid args `jobId` for command `ai_cancel`: invalid value: integer `-1`, expected u64"))));

  const std::string missing = pictures() + "/missing.png";
  // 5000 copies are exactly the limit and pass; they then shrink to a single picture, so the total
  // is 1.
  ASSERT_EQ(start(std::vector<std::string>(5000, missing), false), shell::Reply("1"));
  ASSERT_TRUE(h_.wait_for_event("vanteq-ai-done"));
  // The model is loaded before the first picture is opened, so the loading step appears even
  // though the only file does not exist.
  EXPECT_EQ(ai_steps(), (std::vector<std::string>{"loading 0", "start 1", "end 1 failed", "done"}));
  EXPECT_NE(ai_events()[2].find(R"j("status":"failed","message":"No such file or directory (os error 2)")j"),
            std::string::npos)
      << ai_events()[2];
  EXPECT_TRUE(done_text().starts_with(R"({"jobId":1,"total":1,"done":0,"skippedAlpha":0,"hasMask":0,"failed":1,)"));
  EXPECT_NE(h_.log_text().find("WARN  ai job 1: picture 1 failed: No such file or directory (os error 2)"),
            std::string::npos);
}

// An exception from the predictor costs only the picture being processed: the first ends as
// failed, and the second is predicted normally by the same job.
TEST_F(AiCommandsTest, APictureWhoseProcessingThrowsFailsAndTheJobGoesOn) {
  const std::string a = picture("a.png", testing::figure_picture(32, 32, 1));
  const std::string b = picture("b.png", testing::figure_picture(32, 32, 2));
  h_.services().ai->predictor = [real = model_predictor(), calls = std::make_shared<int>(0)](
                                    const vanteq_core::ai_mediapipe::SelfieSegmenter& model,
                                    std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                    const std::atomic<bool>& cancel) {
    // Throws for the first picture only. The counter is shared through a pointer, so it goes on
    // counting if the predictor is copied.
    if (++*calls == 1) throw std::runtime_error("boom");
    return real(model, rgba, width, height, cancel);
  };
  ASSERT_EQ(start({a, b}, true), shell::Reply("1"));
  ASSERT_TRUE(h_.wait_for_event("vanteq-ai-done"));
  EXPECT_EQ(ai_steps(), (std::vector<std::string>{"loading 0", "start 1", "end 1 failed", "start 2", "end 2 done",
                                                  "done"}));
  // The event carries a fixed message; the exception's own text, "boom", is looked for in the log
  // below.
  EXPECT_NE(ai_events()[2].find(
                R"("status":"failed","message":"internal error (panic) while processing this picture",)"),
            std::string::npos)
      << ai_events()[2];
  // A failed picture is counted in "failed" and leaves the job's own "error" null.
  EXPECT_TRUE(done_text().starts_with(R"({"jobId":1,"total":2,"done":1,"skippedAlpha":0,"hasMask":0,"failed":1,)"
                                      R"("cancelled":false,"error":null,)"));
  const std::string log = h_.log_text();
  EXPECT_NE(log.find("PANIC ai job 1 picture 1 panicked: boom"), std::string::npos) << log;
  EXPECT_NE(log.find("WARN  ai job 1: picture 1 failed: internal error (panic) while processing this picture"),
            std::string::npos);
}

TEST_F(AiCommandsTest, CancelWhileWaitingForTheModelAllowanceProcessesNothing) {
  const std::string a = picture("a.png", testing::figure_picture(32, 32));
  // Everything the budget has is taken, so the job waits for its allowance.
  const std::atomic<bool> never{false};
  // Held until the test returns, so the job cannot obtain its allowance at any point and only the
  // cancel can end its wait.
  auto all = h_.state().budget().acquire(h_.state().budget().capacity(), never);
  ASSERT_TRUE(all);
  ASSERT_EQ(start({a}, true), shell::Reply("1"));
  // Gives the job's thread time to reach the wait before it is cancelled.
  h_.pump_for(std::chrono::milliseconds(150));
  EXPECT_EQ(h_.invoke("ai_cancel", {{"jobId", 1}}), shell::Reply("true"));
  ASSERT_TRUE(h_.wait_for_event("vanteq-ai-done"));
  // No loading step either: the allowance is taken before loading is announced.
  EXPECT_EQ(ai_steps(), std::vector<std::string>{"done"});
  EXPECT_TRUE(done_text().starts_with(R"({"jobId":1,"total":1,"done":0,"skippedAlpha":0,"hasMask":0,"failed":0,)"
                                      R"("cancelled":true,"error":null,)"))
      << done_text();
}

TEST(AiReservationTest, AllowanceAndPictureReservations) {
  constexpr std::uint64_t kMiB = 1ull << 20;
  // The expected values are half of the capacity, at most 64 MiB: half of 6144 MiB is over that
  // cap, half of 100 MiB is 50 MiB, and half of 3 bytes rounds down to 1.
  EXPECT_EQ(model_allowance_bytes(6144 * kMiB), 64 * kMiB);
  EXPECT_EQ(model_allowance_bytes(100 * kMiB), 50 * kMiB);
  EXPECT_EQ(model_allowance_bytes(3), 1u);
  // The decode, then W·(18·H + 1024) + 3072·H + 44 MiB, at most the limit:
  // W·(21·H + 1024) + 3072·H + 44 MiB for an 8-bit RGB JPEG.
  const std::uint64_t rgb_jpeg = 3ull * 4000 * 3000;
  // The decode takes 3 bytes a pixel, which turns the 18 of the formula into 21: 256,096,000 +
  // 9,216,000 + 46,137,344 = 311,449,344 bytes.
  EXPECT_EQ(picture_reservation_bytes(4000, 3000, rgb_jpeg, ~0ull),
            4000ull * (21 * 3000 + 1024) + 3072ull * 3000 + 44 * kMiB);
  // Doubling the decode adds another 36,000,000 bytes, so the factor grows from 21 to 24.
  EXPECT_EQ(picture_reservation_bytes(4000, 3000, 2 * rgb_jpeg, ~0ull),
            4000ull * (24 * 3000 + 1024) + 3072ull * 3000 + 44 * kMiB);
  // The same picture would need about 297 MiB, so the limit of 100 MiB is returned instead of a
  // refusal.
  EXPECT_EQ(picture_reservation_bytes(4000, 3000, rgb_jpeg, 100 * kMiB), 100 * kMiB);
  // These sides overflow 64 bits when multiplied out. The result has to stop at the largest value,
  // since a wrapped one could look like a small reservation.
  EXPECT_EQ(picture_reservation_bytes(0xffffffff, 0xffffffff, ~0ull, ~0ull), ~0ull);
}

// The local file system, except that the picture is replaced by a larger
// one just before its second opening: after probing, before the decode.
class ReplacedAfterProbeFs final : public vanteq_core::FileSystem {
 public:
  ReplacedAfterProbeFs(std::string path, vanteq_core::Picture larger)
      : path_(std::move(path)), larger_(std::move(larger)) {}
  vanteq_core::platform::IoResult<std::unique_ptr<vanteq_core::ReadSeek>> open_read(std::string_view p) const override {
    // The path is compared first, so openings of other files do not advance the count. The first
    // opening sees the small picture; at the second the file is rewritten before it is opened, so
    // the reader gets the larger one.
    if (p == path_ && ++opens_ == 2) EXPECT_TRUE(testing::write_png(path_, larger_));
    return inner_.open_read(p);
  }
  vanteq_core::platform::IoResult<std::uint64_t> file_len(std::string_view p) const override { return inner_.file_len(p); }
  vanteq_core::platform::IoResult<std::uint64_t> modified_secs(std::string_view p) const override {
    return inner_.modified_secs(p);
  }
  vanteq_core::platform::IoResult<std::vector<vanteq_core::platform::DirEntryInfo>> list_dir(
      std::string_view p) const override {
    return inner_.list_dir(p);
  }
  vanteq_core::platform::IoResult<bool> is_dir(std::string_view p) const override { return inner_.is_dir(p); }
  vanteq_core::platform::IoResult<void> create_dir_all(std::string_view p) const override {
    return inner_.create_dir_all(p);
  }
  vanteq_core::platform::IoResult<void> create_new_write(std::string_view p,
                                                         std::span<const std::uint8_t> b) const override {
    return inner_.create_new_write(p, b);
  }

 private:
  std::string path_;
  vanteq_core::Picture larger_;
  // Mutable because open_read is const in the interface and still has to count.
  mutable int opens_ = 0;
  vanteq_core::StdFs inner_;
};

// The picture's decode is checked against what was reserved for it, as in
// a batch: a file replaced by a larger one after probing fails with the
// decode's own text and leaves nothing reserved.
TEST_F(AiCommandsTest, PictureReplacedByALargerOneAfterProbingIsRefused) {
  const std::string path = picture("swapped.png", testing::figure_picture(32, 32));
  // Ten times the width and height, so the decode needs a hundred times the pixels that probing
  // saw.
  const ReplacedAfterProbeFs fs(path, testing::figure_picture(320, 320));
  // Filled by hand instead of going through the dispatcher, so that the job reads through the
  // replacing file system. The pointers refer to objects that must live until run_job returns.
  JobServices services;
  services.fs = &fs;
  services.budget = &h_.state().budget();
  services.refine_dir = refine();
  services.log_dir = h_.root() + "/logs";
  std::vector<std::string> ends;
  // Keeps only the end events, whose payload carries the status and message checked below.
  services.emit = [&](std::string name, std::string payload) {
    if (name == "vanteq-ai" && payload.find(R"("phase":"end")") != std::string::npos) ends.push_back(payload);
  };
  JobRequest request;
  request.id = 7;
  request.cancel = std::make_shared<std::atomic<bool>>(false);
  request.paths = {path};
  request.overwrite = true;
  Backend backend;
  // Hands back the done event as its result, so no waiting is needed before the checks.
  const AiDoneEvent done = run_job(services, backend, model_predictor(), request);
  EXPECT_EQ(done.failed, 1u);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_NE(ends[0].find(R"("status":"failed","message":"The file changed while it was being read")"),
            std::string::npos)
      << ends[0];
  // Before "::" a name is looked up only among namespaces and types, so this is still
  // std::filesystem and not the local variable `fs`.
  EXPECT_FALSE(fs::exists(session::mask_path(refine(), session::session_key(path))));
  // Checked while `backend` is still alive, so neither the picture's reservation nor an allowance
  // for the model may be left in the budget.
  EXPECT_EQ(h_.state().budget().in_use(), 0u);
}

// The hook throws the error that std::thread itself reports when the system has no thread to give,
// which makes the failure repeatable without exhausting the machine.
HarnessOptions refusing_job_threads() {
  HarnessOptions options;
  options.runtime.before_job_thread = [](std::string_view) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  return options;
}

class AiThreadRefusedTest : public AiCommandsTest {
 protected:
  // The options have to go in through the base constructor, since the harness is built there.
  AiThreadRefusedTest() : AiCommandsTest(refusing_job_threads()) {}
};

TEST_F(AiThreadRefusedTest, AThreadThatCannotStartLeavesTheRuntimeIdle) {
  // The picture was never written. The refusal speaks of the thread and not of a missing file, so
  // it comes before the path is opened.
  const shell::Reply refused = start({pictures() + "/a.png"}, false);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("Resource temporarily unavailable"), std::string::npos) << refused.error();
  EXPECT_NE(h_.invoke("ai_status", Json::object())->find(R"("jobRunning":false})"), std::string::npos);
  // The refused start leaves no job behind to cancel, not even under the first id.
  EXPECT_EQ(h_.invoke("ai_cancel", {{"jobId", 1}}), shell::Reply("false"));
  // Not "already running": the next request gets as far as the thread again.
  EXPECT_NE(start({pictures() + "/a.png"}, false).error().find("Resource temporarily unavailable"), std::string::npos);
}

}  // namespace
}  // namespace qd_vanteq_lib::ai
