// update/commands.cpp: the update commands and their log lines.
#include "update/commands.hpp"

#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/runtime.hpp"
#include "logging/log.hpp"
#include "update/runtime.hpp"
#include "update/settings.hpp"

namespace qd_vanteq_lib::update {
namespace {

using commands::Outcome;
using logging::Level;

Outcome fail_with(UpdateError error) { return commands::reply_error(std::string(code_string(error))); }

nlohmann::ordered_json info_json(const UpdateInfo& info) {
  // The ordered type keeps the keys in the order they are added here.
  nlohmann::ordered_json out;
  out["version"] = info.version;
  out["channel"] = info.channel;
  out["size"] = info.size;
  out["notesEn"] = info.notes_en;
  out["notesTh"] = info.notes_th;
  return out;
}

// Whether a batch or a background removal is writing outputs right now.
bool jobs_running(const commands::Services& services) {
  // `ai` is tested before it is used, so a missing background removal runtime counts as idle.
  return services.state->running_jobs() > 0 || (services.ai && services.ai->job_running());
}

}  // namespace

Outcome update_status(const commands::Services& services, const commands::Args& /*args*/) {
  // Dereferenced without a test, so the update runtime must be registered before the page can call
  // this command.
  const UpdateRuntime& runtime = *services.update;
  nlohmann::ordered_json out;
  out["configured"] = runtime.configured();
  out["channel"] = runtime.channel();
  out["currentVersion"] = kCurrentVersion;
  return commands::reply_json(out);
}

std::expected<commands::BlockingBody, std::string> update_check(const commands::Services& services,
                                                                const commands::Args& /*args*/) {
  // The body runs later on a pool thread, so it holds its own share of the runtime and its own
  // copy of the log path instead of a reference to `services`.
  return [runtime = services.update, log_dir = services.state->log_dir()]() -> Outcome {
    const auto checked = runtime->check();
    if (!checked) {
      logging::log(log_dir, Level::Warn, fmt::format("[update] check failed code={}", code_string(checked.error())));
      return fail_with(checked.error());
    }
    // There are two layers to unwrap: the outer one says whether the check worked, the inner one
    // whether an update exists. An empty inner value is a success and replies null.
    if (!*checked) {
      logging::log(log_dir, Level::Info, "[update] up to date");
      return commands::reply_null();
    }
    logging::log(log_dir, Level::Info,
                 fmt::format("[update] available version={} channel={}", (*checked)->version, (*checked)->channel));
    return commands::reply_json(info_json(**checked));
  };
}

std::expected<commands::BlockingBody, std::string> update_download(const commands::Services& services,
                                                                   const commands::Args& /*args*/) {
  // Owns what it captures for the same reason as update_check. No argument names the update to
  // fetch; the shared runtime is the link between the commands.
  return [runtime = services.update, log_dir = services.state->log_dir()]() -> Outcome {
    const auto downloaded = runtime->download();
    if (!downloaded) {
      logging::log(log_dir, Level::Warn,
                   fmt::format("[update] download failed code={}", code_string(downloaded.error())));
      return fail_with(downloaded.error());
    }
    logging::log(log_dir, Level::Info, "[update] downloaded and verified");
    return commands::reply_null();
  };
}

Outcome update_install(const commands::Services& services, const commands::Args& /*args*/) {
  const std::string& log_dir = services.state->log_dir();
  // Captures by reference, which holds because it is called only before update_install returns.
  // Each refusal is logged and answered with the same code.
  auto refuse = [&](UpdateError error) {
    logging::log(log_dir, Level::Warn, fmt::format("[update] install refused code={}", code_string(error)));
    return fail_with(error);
  };
  // Must come before launch_installer: once the installer has started, the only way on from here
  // is closing the application.
  if (jobs_running(services)) {
    return refuse(UpdateError::IoError);
  }
  // A failed launch returns here, before any exit is scheduled, so the application stays open.
  if (const auto started = services.update->launch_installer(); !started) {
    return refuse(started.error());
  }
  logging::log(log_dir, Level::Info, "[update] installer started, closing app");
  // The swap script waits for this process to end; the page gets its reply
  // first. sleep_for goes on after an interrupting signal.
  auto close_later = [request_exit = services.request_exit] {
    // Sleeps on the thread started below, so the main loop stays free to deliver the reply. The
    // closure holds a copy of request_exit because it outlives this call.
    std::this_thread::sleep_for(kExitDelay);
    if (request_exit) {
      request_exit(0);
    }
  };
  // A false result means the thread did not start and close_later will not run, so the exit has to
  // be requested directly.
  if (!services.tasks->start_job_thread("vanteq-exit", close_later)) {
    // Without the delay the reply may not reach the page, but the script must
    // not wait in vain for this process.
    if (services.request_exit) {
      services.request_exit(0);
    }
  }
  // Reached on both paths: the installer is running by now, so a thread that could not start is
  // not reported as a failed install.
  return commands::reply_null();
}

}  // namespace qd_vanteq_lib::update
