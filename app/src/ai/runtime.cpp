// ai/runtime.cpp: model holder, job registration, thread start.
#include "ai/runtime.hpp"


namespace qd_vanteq_lib::ai {

namespace mp = vanteq_core::ai_mediapipe;

// Keeps the segmentation model and the registration of the one job that may run. The model is
// loaded under its lock on first demand, so callers arriving together share one load. A job is
// registered by switching `running_` on; its RunGuard undoes that through set_idle, at the latest
// when it is destroyed.
std::expected<SharedModel, std::string> Backend::load() {
  std::lock_guard lock(mutex_);
  if (model_) return model_;
  auto loaded = mp::SelfieSegmenter::embedded();
  if (!loaded) return std::unexpected(loaded.error().message);
  model_ = std::make_shared<const mp::SelfieSegmenter>(std::move(*loaded));
  return model_;
}

bool Backend::is_loaded() const {
  std::lock_guard lock(mutex_);
  return model_ != nullptr;
}

Predictor model_predictor() {
  return [](const mp::SelfieSegmenter& model, std::span<const std::uint8_t> rgba, std::uint32_t width,
            std::uint32_t height, const std::atomic<bool>& cancel) {
    const mp::AlphaPolicy skip_transparent{0, {0, 0, 0}};
    return mp::predict_mask(model, rgba, width, height, skip_transparent, cancel);
  };
}

// Emptying `runtime_` first makes the destructor's call after an explicit release do nothing. The
// local pointer keeps the runtime alive through set_idle.
void RunGuard::release() {
  if (auto runtime = std::exchange(runtime_, nullptr)) runtime->set_idle();
}

std::shared_ptr<Backend> AiRuntime::engine_slot() {
  std::lock_guard lock(slot_mutex_);
  if (!slot_) slot_ = std::make_shared<Backend>();
  return slot_;
}

bool AiRuntime::model_loaded() { return engine_slot()->is_loaded(); }

std::optional<std::pair<CurrentJob, RunGuard>> AiRuntime::try_register() {
  bool idle = false;
  // Only one caller can switch false to true; the others leave without using up an id.
  if (!running_.compare_exchange_strong(idle, true)) return std::nullopt;
  CurrentJob job{counter_.fetch_add(1) + 1, std::make_shared<std::atomic<bool>>(false)};
  {
    std::lock_guard lock(current_mutex_);
    current_ = job;
  }
  return std::pair<CurrentJob, RunGuard>(std::move(job), RunGuard(shared_from_this()));
}

// The lock spans comparison and store, so a late cancel for job 3 cannot stop job 4.
bool AiRuntime::cancel(std::uint64_t job_id) {
  std::lock_guard lock(current_mutex_);
  if (!current_ || current_->id != job_id) return false;
  current_->cancel->store(true);
  return true;
}

void AiRuntime::set_idle() {
  {
    std::lock_guard lock(current_mutex_);
    current_.reset();
  }
  // Must come last: were it first, a new job could register in between and have its entry wiped by
  // the reset.
  running_.store(false);
}

}  // namespace qd_vanteq_lib::ai
