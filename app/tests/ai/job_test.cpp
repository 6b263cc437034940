// Tests of the background-removal runtime and job with the real model on
// small generated pictures; the predictor hook picks the moment of a cancel.
#include "ai/commands.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>

#include "json/output.hpp"
#include "masks/replies.hpp"
#include "masks/session.hpp"
#include "masks/session_writer.hpp"
#include "support/pictures.hpp"

namespace qd_vanteq_lib::ai {
namespace {

namespace fs = std::filesystem;
namespace session = vanteq_core::refine::session;

// Events as the page would receive them, in order.
class EventLog {
 public:
  // The returned callback captures `this`, so the log must outlive the job that writes to it. It
  // may run on the job's thread while the test thread reads, so the events are touched only under
  // the mutex.
  EventSink sink() {
    return [this](std::string name, std::string payload) {
      std::lock_guard lock(mutex_);
      events_.emplace_back(std::move(name), std::move(payload));
      changed_.notify_all();
    };
  }
  // Waits until `name` has arrived `count` times.
  bool wait_for(const std::string& name, std::size_t count = 1) {
    // The predicate recounts the whole log, so events that arrived before the call count too.
    // `count` is therefore the total for the test: waiting for the done event of a second job
    // takes 2. The result is false after 60 seconds.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] {
      std::size_t n = 0;
      for (const auto& [event, payload] : events_) n += event == name ? 1 : 0;
      return n >= count;
    });
  }
  // Returns a copy, so a caller can walk the events without the lock while a job still adds more.
  std::vector<std::pair<std::string, std::string>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, std::string>> events_;
};

class AiJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep parallel runs apart; remove_all below clears what an earlier
    // run with the same id may have left.
    root_ = fs::temp_directory_path() / ("vanteq-ai-job-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "logs");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Each call builds a new value, but the pointers and the sink lead to the same fixture members.
  // A test has to wait for the done event before it ends, or the job would use them after they are
  // gone.
  JobServices services() {
    return JobServices{&fs_, &budget_, (root_ / "refine").string(), (root_ / "logs").string(), log_.sink(), nullptr};
  }
  std::string picture(const std::string& name, const vanteq_core::Picture& pixels) {
    const std::string path = (root_ / name).string();
    // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_TRUE(testing::write_png(path, pixels));
    return path;
  }
  std::string log_text() {
    const auto bytes = testing::read_bytes((root_ / "logs" / "vanteq.log").string());
    return {bytes.begin(), bytes.end()};
  }
  // Event names and the fields that do not depend on timing.
  std::vector<std::string> event_summaries() {
    std::vector<std::string> out;
    for (const auto& [name, payload] : log_.events()) {
      const auto j = nlohmann::json::parse(payload);
      // Only "vanteq-ai" payloads have phase, index and status. A null status is left out, so a
      // start reads "start 1" and an end "end 1 done"; other events are reduced to their name.
      if (name == "vanteq-ai") {
        out.push_back(j["phase"].get<std::string>() + " " + std::to_string(j["index"].get<int>()) +
                      (j["status"].is_null() ? "" : " " + j["status"].get<std::string>()));
      } else {
        out.push_back(name);
      }
    }
    return out;
  }

  fs::path root_;
  vanteq_core::StdFs fs_;
  vanteq_core::MemoryBudget budget_{1ull << 30};
  EventLog log_;
  // Declared last, so this pointer is released first, while the log, the budget and the file
  // system still exist.
  std::shared_ptr<AiRuntime> runtime_ = std::make_shared<AiRuntime>();
};

TEST_F(AiJobTest, ThreePicturesEndDoneHasMaskAndSkippedAlpha) {
  const std::string fresh = picture("fresh.png", testing::figure_picture(64, 80));
  const std::string kept = picture("kept.png", testing::figure_picture(48, 40, 7));
  auto transparent = vanteq_core::pixels::convert(testing::figure_picture(30, 30), vanteq_core::Layout::Rgba8);
  // Byte 3 is the alpha of the first RGBA pixel. One pixel at 254 instead of 255 is the smallest
  // step away from opaque, and it is enough for skipped-alpha.
  transparent.data[3] = 254;
  const std::string cutout = picture("cutout.png", transparent);

  // "kept" already has a session of its own picture.
  {
    // The fingerprint is taken from the file as decoded, so the session belongs to the pixels a
    // job would read back.
    auto decoded = vanteq_core::codec::decode(fs_, kept);
    ASSERT_TRUE(decoded);
    // 48 * 40 = 1920 equal values, so a prediction written over them would show in the byte
    // comparison further down.
    const std::vector<std::uint8_t> mask(48 * 40, 9);
    const std::string refine = (root_ / "refine").string();
    ASSERT_TRUE(masks::save_session({refine, kept, 48, 40, session::fingerprint(decoded->picture),
                                     std::span<const std::uint8_t>(mask), mask, {}, 0}));
  }
  const auto kept_mask_before = testing::read_bytes(session::mask_path((root_ / "refine").string(),
                                                                       session::session_key(kept)));

  // Four paths with `fresh` twice: the repeat is dropped and the events report a total of 3. The
  // last argument is overwrite; false is what lets `kept` end as has-mask.
  auto id = ai_remove_background(*runtime_, services(), {fresh, kept, cutout, fresh}, false);
  ASSERT_EQ(id, 1u);
  ASSERT_TRUE(log_.wait_for("vanteq-ai-done"));

  // Pictures are numbered from 1; index 0 belongs to loading the model, which comes before the
  // first picture.
  EXPECT_EQ(event_summaries(), (std::vector<std::string>{"loading 0", "start 1", "end 1 done", "start 2",
                                                         "end 2 has-mask", "start 3", "end 3 skipped-alpha",
                                                         "vanteq-ai-done"}));
  const auto events = log_.events();
  // Compared as raw text, because a parsed object would hide the key order and the difference
  // between 0 and 0.0.
  EXPECT_EQ(events[0].second,
            R"({"jobId":1,"phase":"loading","index":0,"total":3,"path":"","status":null,"message":null,)"
            R"("removedPct":0.0,"keptPct":0.0,"seconds":0.0})");
  EXPECT_EQ(events[1].second,
            R"({"jobId":1,"phase":"start","index":1,"total":3,"path":")" + fresh +
                R"(","status":null,"message":null,"removedPct":0.0,"keptPct":0.0,"seconds":0.0})");
  // Key order of the done event.
  EXPECT_TRUE(events.back().second.starts_with(
      R"({"jobId":1,"total":3,"done":1,"skippedAlpha":1,"hasMask":1,"failed":0,"cancelled":false,"error":null,"seconds":)"));

  // The picture that was done got a session whose base and mask are the
  // prediction, and whose shares the end event reports.
  const std::string refine = (root_ / "refine").string();
  const std::string key = session::session_key(fresh);
  const auto mask = session::decode_mask_png(testing::read_bytes(session::mask_path(refine, key)));
  ASSERT_TRUE(mask);
  EXPECT_EQ(testing::read_bytes(session::base_path(refine, key)), testing::read_bytes(session::mask_path(refine, key)));
  const auto ops = testing::read_bytes(session::ops_path(refine, key));
  // A new session has no edits yet: an empty list with the cursor at 0.
  EXPECT_EQ(std::string(ops.begin(), ops.end()), R"({"ops":[],"cursor":0})");
  const auto end1 = nlohmann::json::parse(events[2].second);
  // The shares are recomputed from the saved mask and printed as 32-bit floats, so the digits in
  // the payload must match exactly and not just roughly.
  const auto shares = masks::mask_shares({mask->data.data(), mask->data.size()});
  EXPECT_NE(events[2].second.find(R"("removedPct":)" + json::compact(json::f32_value(shares.removed_pct)) +
                                  R"(,"keptPct":)" + json::compact(json::f32_value(shares.kept_pct)) + ","),
            std::string::npos)
      << events[2].second;
  EXPECT_GT(end1["seconds"].get<double>(), 0.0);

  // has-mask left the existing session alone; skipped-alpha wrote nothing.
  EXPECT_EQ(testing::read_bytes(session::mask_path(refine, session::session_key(kept))), kept_mask_before);
  EXPECT_FALSE(fs::exists(session::meta_path(refine, session::session_key(cutout))));

  // The log also counts the pictures after repeats are dropped: 3, not the 4 paths passed in.
  EXPECT_NE(log_text().find("ai job 1 start: 3 images, overwrite=false"), std::string::npos) << log_text();
  EXPECT_NE(log_text().find("ai job 1 end: done=1 skipped_alpha=1 has_mask=1 failed=0 cancelled=false error=-"),
            std::string::npos);
}

// Holds the job inside the prediction of picture `index` (1-based) until
// released, so a test acts while that picture is in flight.
struct PredictorGate {
  explicit PredictorGate(std::size_t at) : index(at) {}
  std::size_t index;
  // Both promises can be fulfilled only once. The test waits on `reached` before it acts, then
  // sets `release` to let the prediction go on.
  std::promise<void> reached;
  std::promise<void> release;
  // get_future may be called only once per promise, so the future is taken here. It has to stay
  // below `release`, which its initializer uses.
  std::shared_future<void> released = release.get_future().share();

  Predictor wrap(Predictor real) {
    // The lambda captures `this`, so the gate must outlive the job. The counter sits behind a
    // shared_ptr so that copies of the predictor go on counting together; with index 2 the first
    // call passes and the second one blocks.
    return [this, real = std::move(real), calls = std::make_shared<std::size_t>(0)](
               const auto& model, auto rgba, auto width, auto height, const auto& cancel) {
      if (++*calls == index) {
        reached.set_value();
        released.wait();
      }
      return real(model, rgba, width, height, cancel);
    };
  }
};

TEST_F(AiJobTest, CancelDuringTheSecondPictureEndsItCancelledAndStopsTheJob) {
  const std::string a = picture("a.png", testing::figure_picture(40, 40, 1));
  const std::string b = picture("b.png", testing::figure_picture(40, 40, 2));
  const std::string c = picture("c.png", testing::figure_picture(40, 40, 3));
  PredictorGate gate(2);
  // Set before the job starts, so that the first prediction already goes through the gate.
  runtime_->predictor = gate.wrap(model_predictor());

  auto id = ai_remove_background(*runtime_, services(), {a, b, c}, true);
  ASSERT_TRUE(id);
  gate.reached.get_future().wait();
  // An id other than the running job's is refused and leaves the job as it was.
  EXPECT_FALSE(ai_cancel(*runtime_, *id + 1));
  EXPECT_TRUE(ai_cancel(*runtime_, *id));
  // Released only after the cancel. The other way round, the prediction could finish first and
  // picture 2 might end as done.
  gate.release.set_value();
  ASSERT_TRUE(log_.wait_for("vanteq-ai-done"));

  // The third picture gets no events at all, not even a start, while the done event still gives
  // the total as 3.
  EXPECT_EQ(event_summaries(), (std::vector<std::string>{"loading 0", "start 1", "end 1 done", "start 2",
                                                         "end 2 cancelled", "vanteq-ai-done"}));
  const auto done = log_.events().back().second;
  EXPECT_TRUE(done.starts_with(
      R"({"jobId":1,"total":3,"done":1,"skippedAlpha":0,"hasMask":0,"failed":0,"cancelled":true,"error":null,)"))
      << done;
  const std::string refine = (root_ / "refine").string();
  // The session written before the cancel stays; the cancelled picture leaves none.
  EXPECT_TRUE(fs::exists(session::meta_path(refine, session::session_key(a))));
  EXPECT_FALSE(fs::exists(session::meta_path(refine, session::session_key(b))));
  // A finished job is no longer cancellable.
  EXPECT_FALSE(ai_cancel(*runtime_, *id));
}

TEST_F(AiJobTest, OneJobAtATime) {
  const std::string a = picture("a.png", testing::figure_picture(32, 32));
  PredictorGate gate(1);
  runtime_->predictor = gate.wrap(model_predictor());

  ASSERT_EQ(ai_remove_background(*runtime_, services(), {a}, true), 1u);
  gate.reached.get_future().wait();
  EXPECT_TRUE(runtime_->job_running());
  // The gate still holds the first job, so this refusal does not depend on timing. It uses up no
  // id: the next accepted job gets 2.
  EXPECT_EQ(ai_remove_background(*runtime_, services(), {a}, true),
            std::unexpected(std::string("An AI job is already running")));
  gate.release.set_value();
  ASSERT_TRUE(log_.wait_for("vanteq-ai-done"));

  // The slot is free once the done event is out; the model stays loaded, so
  // the second job has no "loading" step.
  for (int i = 0; i < 500 && runtime_->job_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Replaced only once the first job is idle, so no job thread reads the predictor during the
  // assignment.
  runtime_->predictor = model_predictor();
  // Three times the same path makes a job of one picture, as the events and the log line show.
  ASSERT_EQ(ai_remove_background(*runtime_, services(), {a, a, a}, true), 2u);
  ASSERT_TRUE(log_.wait_for("vanteq-ai-done", 2));
  EXPECT_EQ(event_summaries(), (std::vector<std::string>{"loading 0", "start 1", "end 1 done", "vanteq-ai-done",
                                                         "start 1", "end 1 done", "vanteq-ai-done"}));
  EXPECT_NE(log_text().find("ai job 2 start: 1 images, overwrite=true"), std::string::npos);
}

TEST_F(AiJobTest, RefusedRequestsStartNothing) {
  EXPECT_EQ(ai_remove_background(*runtime_, services(), {}, false),
            std::unexpected(std::string("No images selected")));
  // Counted before repeats are dropped.
  EXPECT_EQ(ai_remove_background(*runtime_, services(), std::vector<std::string>(5001, "/a.png"), false),
            std::unexpected(std::string("Too many images for one AI job (limit 5000)")));
  EXPECT_FALSE(runtime_->job_running());

  // A thread that cannot start leaves the runtime idle again.
  runtime_->start_thread = [](std::string, std::move_only_function<void()>) -> std::expected<void, std::string> {
    return std::unexpected(std::string("Resource temporarily unavailable"));
  };
  EXPECT_EQ(ai_remove_background(*runtime_, services(), {"/a.png"}, false),
            std::unexpected(std::string("Resource temporarily unavailable")));
  EXPECT_FALSE(runtime_->job_running());
  // The failed start left no job behind that could be cancelled.
  EXPECT_FALSE(ai_cancel(*runtime_, 1));

  runtime_->start_thread = start_detached_thread;
  const auto missing = (root_ / "missing.png").string();
  // 5000 paths are exactly at the limit and shrink to one picture. The id is 2, so one id went to
  // the requests above although none of them ran.
  ASSERT_EQ(ai_remove_background(*runtime_, services(), std::vector<std::string>(5000, missing), false), 2u);
  ASSERT_TRUE(log_.wait_for("vanteq-ai-done"));
  // A file that cannot be read fails its picture, not the job: the model is loaded first and the
  // done event still comes.
  EXPECT_EQ(event_summaries(), (std::vector<std::string>{"loading 0", "start 1", "end 1 failed", "vanteq-ai-done"}));
  // Entry 2 is the end event, after loading and start. The raw string needs the delimiter `j`
  // because its text contains `)"`, which would close a plain one.
  EXPECT_NE(log_.events()[2].second.find(R"j("status":"failed","message":"No such file or directory (os error 2)")j"),
            std::string::npos)
      << log_.events()[2].second;
  EXPECT_NE(log_text().find("ai job 2: picture 1 failed: No such file or directory (os error 2)"), std::string::npos);
}

TEST_F(AiJobTest, StatusReportsTheModelAndTheRunningJob) {
  EXPECT_EQ(ai_status_text(*runtime_),
            R"j({"devBuild":false,"engine":"mediapipe-person","personOnly":true,"available":true,"reason":null,)j"
            R"j("notice":"Person photos only. Model: Google MediaPipe Selfie Segmentation (Apache-2.0).",)j"
            R"j("modelLoaded":false,"provider":"CPU (built-in)","modelPath":null,"jobRunning":false})j");
  // Loads the model through the slot without a job, so the status changes in modelLoaded alone.
  ASSERT_TRUE(runtime_->engine_slot()->load());
  EXPECT_NE(ai_status_text(*runtime_).find(R"("modelLoaded":true,)"), std::string::npos);
}

}  // namespace
}  // namespace qd_vanteq_lib::ai
