// ai/runtime.hpp: the shared state of background removal: whether a job
// runs, the running job's id and cancel flag, the job counter and the holder
// of the segmentation model, which is loaded once per process and then kept.
// The job itself lives in ai/job.hpp, the commands in ai/commands.hpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "base/error.hpp"
#include "segment/model.hpp"
#include "segment/prep.hpp"

namespace qd_vanteq_lib::ai {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;
using SharedModel = std::shared_ptr<const vanteq_core::ai_mediapipe::SelfieSegmenter>;

// The loaded model, once it is loaded. Loading holds the lock, so a question
// about it waits for a load in progress.
class Backend {
 public:
  // The stored model, or the embedded model verified and loaded now. A
  // failed load stores nothing (the next job tries again) and gives its text.
  [[nodiscard]] std::expected<SharedModel, std::string> load();
  [[nodiscard]] bool is_loaded() const;

 private:
  mutable std::mutex mutex_;
  SharedModel model_;
};

// Mask prediction for one RGBA picture: the model's predict_mask in the
// application, a wrapper in tests that want to act at a given moment.
using Predictor = std::function<vanteq_core::Result<std::optional<vanteq_core::ai_mediapipe::MaskPrediction>>(
    const vanteq_core::ai_mediapipe::SelfieSegmenter& model, std::span<const std::uint8_t> rgba, std::uint32_t width,
    std::uint32_t height, const std::atomic<bool>& cancel)>;

// predict_mask with the application's policy: pictures with any transparent
// pixel are skipped.
[[nodiscard]] Predictor model_predictor();

class AiRuntime;

// Marks the runtime idle when destroyed: clears the current job, then
// `running`. Created when a job is registered and moved into its thread; it
// keeps the runtime alive until then.
class RunGuard {
 public:
  explicit RunGuard(std::shared_ptr<AiRuntime> runtime) : runtime_(std::move(runtime)) {}
  RunGuard(RunGuard&& other) noexcept = default;
  RunGuard& operator=(RunGuard&&) = delete;
  RunGuard(const RunGuard&) = delete;
  RunGuard& operator=(const RunGuard&) = delete;
  ~RunGuard() { release(); }

  // Marks the runtime idle now; later calls do nothing.
  void release();

 private:
  std::shared_ptr<AiRuntime> runtime_;
};

// The registered job.
struct CurrentJob {
  std::uint64_t id = 0;
  CancelFlag cancel;
};

// Always owned by a shared_ptr (a job's guard shares it).
class AiRuntime : public std::enable_shared_from_this<AiRuntime> {
 public:
  AiRuntime() = default;
  AiRuntime(const AiRuntime&) = delete;
  AiRuntime& operator=(const AiRuntime&) = delete;

  // The model holder, created empty on first use.
  [[nodiscard]] std::shared_ptr<Backend> engine_slot();
  // Asks without creating: false until a model is loaded.
  [[nodiscard]] bool model_loaded();
  [[nodiscard]] bool job_running() const { return running_.load(); }

  // Registers a new job when none runs: the next id, a fresh cancel flag and
  // the guard that unregisters it. Nothing when a job runs already.
  [[nodiscard]] std::optional<std::pair<CurrentJob, RunGuard>> try_register();
  // Sets the running job's cancel flag when its id is `job_id`.
  [[nodiscard]] bool cancel(std::uint64_t job_id);

  // Replaceable for tests; set before the first job.
  Predictor predictor = model_predictor();

 private:
  friend class RunGuard;
  void set_idle();

  std::atomic<bool> running_{false};
  std::mutex current_mutex_;
  std::optional<CurrentJob> current_;
  std::atomic<std::uint64_t> counter_{0};
  std::mutex slot_mutex_;
  std::shared_ptr<Backend> slot_;
};

}  // namespace qd_vanteq_lib::ai
