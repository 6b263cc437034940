// ai/job.cpp: the job loop and the steps of one picture.
#include "ai/job.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <variant>

#include "base/pixels.hpp"
#include "codec/codec.hpp"
#include "codec/decode_cost.hpp"
#include "codec/formats.hpp"
#include "logging/log.hpp"
#include "masks/replies.hpp"
#include "masks/session.hpp"
#include "masks/session_writer.hpp"
#include "runtime/runtime.hpp"

namespace qd_vanteq_lib::ai {
namespace {

namespace session = vanteq_core::refine::session;
using Clock = std::chrono::steady_clock;

// Works through a job's pictures one after another on the calling thread: probe, reserve memory,
// decode, predict, save. Job::run holds a memory allowance for the model during the whole loop,
// and each picture takes a second permit of its own. A picture that fails is counted and the loop
// goes on, while a cancel or a model that cannot load ends it. The done event closes the job in
// those cases too, after all progress events.
constexpr std::uint64_t kMiB = 1ull << 20;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Clamps to the largest value on overflow, so a huge picture cannot wrap round to a tiny
// reservation.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  return __builtin_mul_overflow(a, b, &out) ? std::numeric_limits<std::uint64_t>::max() : out;
}
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  return __builtin_add_overflow(a, b, &out) ? std::numeric_limits<std::uint64_t>::max() : out;
}

// How one picture ended.
enum class Status : std::uint8_t { Done, HasMask, SkippedAlpha, Failed, Cancelled };

std::string_view status_text(Status status) {
  switch (status) {
    case Status::Done: return "done";
    case Status::HasMask: return "has-mask";
    case Status::SkippedAlpha: return "skipped-alpha";
    case Status::Failed: return "failed";
    case Status::Cancelled: return "cancelled";
  }
  // Reached only for a value outside the enum; the switch covers each named one.
  return "failed";
}

struct Outcome {
  Status status = Status::Failed;
  std::optional<std::string> message;  // Failed only
  masks::MaskShares shares;            // Done only
};
Outcome failed(std::string message) { return {Status::Failed, std::move(message), {}}; }
Outcome with_status(Status status) { return {status, std::nullopt, {}}; }

// Serves one run: `done_` collects the counts and is not reset. The other members are references,
// so the caller's objects must outlive it.
class Job {
 public:
  Job(const JobServices& services, Backend& backend, const Predictor& predictor, const JobRequest& request)
      : services_(services), backend_(backend), predictor_(predictor), request_(request) {}

  AiDoneEvent run();

 private:
  void emit_progress(std::string phase, std::uint64_t index, std::string_view path, const Outcome* outcome,
                     double seconds) const;
  // The picture loop; true when the job was cancelled in it.
  bool process_all(std::uint64_t per_picture_limit);
  Outcome process(std::string_view path, std::uint64_t per_picture_limit) const;

  const JobServices& services_;
  Backend& backend_;
  const Predictor& predictor_;
  const JobRequest& request_;
  AiDoneEvent done_;
};

// Without an outcome ("loading" and "start") the status and message stay empty and the numbers
// stay 0.
void Job::emit_progress(std::string phase, std::uint64_t index, std::string_view path, const Outcome* outcome,
                        double seconds) const {
  if (!services_.emit) return;
  AiProgressEvent event;
  event.job_id = request_.id;
  event.phase = std::move(phase);
  event.index = index;
  event.total = request_.paths.size();
  event.path = std::string(path);
  if (outcome != nullptr) {
    event.status = std::string(status_text(outcome->status));
    event.message = outcome->message;
    event.removed_pct = outcome->shares.removed_pct;
    event.kept_pct = outcome->shares.kept_pct;
    event.seconds = seconds;
  }
  services_.emit(std::string(kProgressEvent), to_json_text(event));
}

// Takes one picture from file to saved session. Expected failures come back as an Outcome;
// exceptions are left to the guard in process_all.
Outcome Job::process(std::string_view path, std::uint64_t per_picture_limit) const {
  const vanteq_core::FileSystem& fs = *services_.fs;
  const std::atomic<bool>& cancel = *request_.cancel;

  auto info = vanteq_core::formats::probe(fs, path);
  if (!info) return failed(info.error().message);

  // The decode gets the bytes reserved for it and refuses a file that
  // changed since probing and now needs more.
  const std::uint64_t decode_bytes = vanteq_core::codec::decode_peak_bytes(*info);
  // Declared before the pixel buffers, so it is destroyed after them and the reservation covers
  // them for their whole life. An empty permit is treated as a cancel.
  const auto permit = services_.budget->acquire(
      picture_reservation_bytes(info->width, info->height, decode_bytes, per_picture_limit), cancel);
  if (!permit) return with_status(Status::Cancelled);

  auto decoded = vanteq_core::codec::decode(fs, path, nullptr, 8, decode_bytes);
  if (!decoded) return failed(decoded.error().message);
  // Taken before the conversion, which moves the picture away. The same value serves the session
  // check and the save below.
  const std::uint64_t fingerprint = session::fingerprint(decoded->picture);
  const vanteq_core::Picture rgba =
      vanteq_core::pixels::into_layout(std::move(decoded->picture), vanteq_core::Layout::Rgba8);
  const std::uint32_t width = rgba.width;
  const std::uint32_t height = rgba.height;

  // This check needs the decoded size and fingerprint, so a kept mask still costs a decode but no
  // prediction.
  if (!request_.overwrite) {
    auto state = session::read_state(fs, services_.refine_dir, path, width, height, fingerprint);
    // Only a session of this very picture is kept; no session, a stale one
    // or an unreadable one is replaced.
    if (state && std::holds_alternative<session::Current>(*state)) return with_status(Status::HasMask);
  }

  // Normally returns the model that run() has already loaded. The local shared pointer keeps it
  // alive during the prediction.
  auto model = backend_.load();
  if (!model) return failed(model.error());
  // Three results are possible: an error, a value holding no mask (the picture was skipped for its
  // transparency), or a mask. A cancel arrives as an error kind and is separated out, so that
  // stopping a job does not count as a failure.
  auto predicted = predictor_(**model, rgba.data, width, height, cancel);
  if (!predicted) {
    if (predicted.error().kind == vanteq_core::ErrorKind::Cancelled) return with_status(Status::Cancelled);
    return failed(predicted.error().message);
  }
  if (!*predicted) return with_status(Status::SkippedAlpha);
  // Last look at the flag. A cancel seen here saves nothing; one that comes later lets this
  // picture finish as done.
  if (cancel.load()) return with_status(Status::Cancelled);

  const std::vector<std::uint8_t>& mask = (*predicted)->mask;
  // Widening `width` first makes the product 64-bit where size_t is: 70000 × 70000 is
  // 4,900,000,000, too large for 32 bits.
  if (mask.size() != std::size_t{width} * height) return failed("The AI mask does not match the picture size");

  masks::SessionWrite write;
  write.refine_dir = services_.refine_dir;
  write.picture_path = path;
  write.width = width;
  write.height = height;
  write.fingerprint = fingerprint;
  // `base` and `mask` start from the same samples. `base` is only a view, so `predicted` must live
  // until save_session returns.
  write.base = std::span<const std::uint8_t>(mask);
  write.mask = mask;
  write.cursor = 0;
  if (auto saved = masks::save_session(write); !saved) return failed(saved.error());
  return {Status::Done, std::nullopt, masks::mask_shares(mask)};
}

bool Job::process_all(std::uint64_t per_picture_limit) {
  const std::uint64_t total = request_.paths.size();
  for (std::uint64_t i = 1; i <= total; ++i) {
    // Checked before the "start" event, so a picture that was never begun sends no events at all.
    if (request_.cancel->load()) return true;
    const std::string& path = request_.paths[i - 1];
    emit_progress("start", i, path, nullptr, 0);
    const Clock::time_point started = Clock::now();

    Outcome outcome;
    // An exception inside process() ends up in `panic` and becomes a failure of this picture
    // alone; the loop then carries on with the next.
    const auto panic = runtime::run_guarded(fmt::format("ai job {} picture {}", request_.id, i),
                                            [&] { outcome = process(path, per_picture_limit); });
    if (panic) outcome = failed("internal error (panic) while processing this picture");
    const double seconds = seconds_since(started);

    switch (outcome.status) {
      case Status::Failed:
        logging::log(services_.log_dir, logging::Level::Warn,
                     fmt::format("ai job {}: picture {} failed: {}", request_.id, i, outcome.message.value_or("")));
        ++done_.failed;
        break;
      case Status::Done: ++done_.done; break;
      case Status::SkippedAlpha: ++done_.skipped_alpha; break;
      case Status::HasMask: ++done_.has_mask; break;
      // No counter exists for this case; the job's `cancelled` flag reports it.
      case Status::Cancelled: break;
    }
    if (outcome.status != Status::Done) outcome.shares = {};
    emit_progress("end", i, path, &outcome, seconds);
    // Comes after the "end" event, so that a "start" is still answered when the picture was
    // cancelled.
    if (outcome.status == Status::Cancelled) return true;
  }
  return false;
}

AiDoneEvent Job::run() {
  const Clock::time_point started = Clock::now();
  done_.job_id = request_.id;
  done_.total = request_.paths.size();
  bool cancelled = false;

  // A `return` in here leaves only the lambda, so the log line and the done event below still
  // follow. The model's permit is local to it and is gone by then.
  const auto panic = runtime::run_guarded(fmt::format("ai job {}", request_.id), [&] {
    vanteq_core::MemoryBudget& budget = *services_.budget;
    const std::uint64_t allowance = model_allowance_bytes(budget.capacity());
    auto permit = budget.acquire(allowance, *request_.cancel);
    if (!permit) {
      cancelled = true;
      return;
    }
    // Allowance and limit together make up the capacity, so one picture's reservation fits beside
    // the allowance: 1024 MiB gives 64 + 960, 100 MiB gives 50 + 50. The lower bound of 1 matters
    // only for a capacity of 0.
    const std::uint64_t per_picture_limit = std::max<std::uint64_t>(budget.capacity() - allowance, 1);
    if (!backend_.is_loaded()) emit_progress("loading", 0, "", nullptr, 0);
    // Loading before the loop turns a broken model into one job error instead of one failure per
    // picture.
    if (auto model = backend_.load(); !model) {
      done_.error = model.error();
      return;
    }
    cancelled = process_all(per_picture_limit);
  });
  if (panic) done_.error = "internal error while removing backgrounds";

  // The flag is read once more, so a cancel that arrives after the last picture still marks the
  // job as cancelled, even if each picture is done.
  done_.cancelled = cancelled || request_.cancel->load();
  done_.seconds = seconds_since(started);
  logging::log(services_.log_dir, logging::Level::Info,
               fmt::format("ai job {} end: done={} skipped_alpha={} has_mask={} failed={} cancelled={} error={}",
                           request_.id, done_.done, done_.skipped_alpha, done_.has_mask, done_.failed,
                           done_.cancelled, done_.error.value_or("-")));
  if (services_.emit) services_.emit(std::string(kDoneEvent), to_json_text(done_));
  return done_;
}

}  // namespace

std::uint64_t model_allowance_bytes(std::uint64_t capacity) { return std::min(capacity / 2, 64 * kMiB); }

// For a 4000 × 3000 RGB JPEG: the decode is 36,000,000 bytes, the columns 4000 × 55,024 =
// 220,096,000, the rows 9,216,000 and the fixed part 46,137,344, together 311,449,344 (about 297
// MiB). A smaller `limit` is returned instead.
std::uint64_t picture_reservation_bytes(std::uint32_t width, std::uint32_t height, std::uint64_t decode_bytes,
                                       std::uint64_t limit) {
  const std::uint64_t per_column = 18ull * height + 1024;
  const std::uint64_t bytes = saturating_add(
      decode_bytes, saturating_add(saturating_add(saturating_mul(width, per_column), 3072ull * height), 44 * kMiB));
  return std::min(limit, bytes);
}

AiDoneEvent run_job(const JobServices& services, Backend& backend, const Predictor& predictor,
                    const JobRequest& request) {
  return Job(services, backend, predictor, request).run();
}

}  // namespace qd_vanteq_lib::ai
