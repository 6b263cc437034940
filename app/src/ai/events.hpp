// ai/events.hpp: the two events of a background-removal job and their JSON
// (compact, keys in the order of the fields here): "vanteq-ai" for every
// step, "vanteq-ai-done" once at the end.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qd_vanteq_lib::ai {

inline constexpr std::string_view kProgressEvent = "vanteq-ai";
inline constexpr std::string_view kDoneEvent = "vanteq-ai-done";

// Hands one event (name, compact JSON payload) to the page; never fails.
using EventSink = std::function<void(std::string name, std::string payload_json)>;

struct AiProgressEvent {
  std::uint64_t job_id = 0;
  std::string phase;                  // "loading", "start" or "end"
  std::uint64_t index = 0;            // 1-based picture position; 0 for "loading"
  std::uint64_t total = 0;            // pictures in the job, repeats removed
  std::string path;                   // "" for "loading"
  std::optional<std::string> status;  // "end" only: done, has-mask, skipped-alpha, failed, cancelled
  std::optional<std::string> message; // "failed" only
  float removed_pct = 0;              // "done" only: share of mask samples equal to 0
  float kept_pct = 0;                 // "done" only: share equal to 255
  double seconds = 0;                 // "end" only: time spent on the picture
};

struct AiDoneEvent {
  std::uint64_t job_id = 0;
  std::uint64_t total = 0;
  std::uint64_t done = 0;           // pictures per final status
  std::uint64_t skipped_alpha = 0;
  std::uint64_t has_mask = 0;
  std::uint64_t failed = 0;
  bool cancelled = false;
  std::optional<std::string> error;  // a failure of the whole job
  double seconds = 0;                // since the job thread started
};

[[nodiscard]] std::string to_json_text(const AiProgressEvent& event);
[[nodiscard]] std::string to_json_text(const AiDoneEvent& event);

}  // namespace qd_vanteq_lib::ai
