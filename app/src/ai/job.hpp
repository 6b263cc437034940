// ai/job.hpp: the body of one background-removal job: for each picture a
// predicted person mask stored as the picture's mask session, with one
// "vanteq-ai" event per step and "vanteq-ai-done" at the end. Runs on the
// job's own thread; registration and start live in ai/commands.hpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ai/events.hpp"
#include "ai/runtime.hpp"
#include "base/memory.hpp"
#include "base/platform.hpp"

namespace qd_vanteq_lib::ai {

// What the job works with; the references outlive the job (the command
// keeps the application state alive in `keep_alive`).
struct JobServices {
  const vanteq_core::FileSystem* fs = nullptr;
  vanteq_core::MemoryBudget* budget = nullptr;
  std::string refine_dir;         // the mask sessions
  std::string log_dir;            // start and end lines, failures
  EventSink emit;                 // the page's events
  std::shared_ptr<const void> keep_alive;
};

struct JobRequest {
  std::uint64_t id = 0;
  CancelFlag cancel;
  std::vector<std::string> paths;  // repeats already removed
  bool overwrite = false;          // false keeps a session that belongs to the picture ("has-mask")
};

// Model allowance held for the whole job: min(capacity / 2, 64 MiB).
[[nodiscard]] std::uint64_t model_allowance_bytes(std::uint64_t capacity);
// Memory reserved for one W × H picture whose decode holds `decode_bytes`
// (codec::decode_peak_bytes; 3·W·H for an 8-bit RGB JPEG), at most `limit`:
// the decode, then W·(18·H + 1024) + 3072·H + 44 MiB for its RGBA copy, the
// model's input and the mask, saturating.
[[nodiscard]] std::uint64_t picture_reservation_bytes(std::uint32_t width, std::uint32_t height,
                                                      std::uint64_t decode_bytes, std::uint64_t limit);

// Runs the whole job and returns the done event it emitted. Never throws: an
// exception inside one picture fails that picture, one elsewhere becomes the
// job's error "internal error while removing backgrounds".
AiDoneEvent run_job(const JobServices& services, Backend& backend, const Predictor& predictor,
                    const JobRequest& request);

}  // namespace qd_vanteq_lib::ai
