// failure_hook.cpp: the terminate handler.
#include "startup/failure_hook.hpp"

#include <exception>

#include <fmt/format.h>

#include "batch/batch.hpp"
#include "logging/log.hpp"
#include "runtime/runtime.hpp"

namespace qd_vanteq_lib::startup {

namespace {

std::terminate_handler previous_handler = nullptr;

[[noreturn]] void log_and_terminate() {
  std::string message = "terminate called without an active exception";
  if (auto current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      message = fmt::format("uncaught exception: {}", e.what());
    } catch (...) {
      message = "uncaught exception of an unknown type";
    }
  }
  logging::log(logging::Level::Panic, message);
  if (previous_handler) previous_handler();  // prints to standard error and aborts
  std::abort();
}

// A picture's work that threw inside a batch worker; the picture itself
// fails as "Internal error while processing".
void log_worker_panic(const char* what) {
  if (what) {
    runtime::report_panic(fmt::format("batch worker panicked: {}", what));
  } else {
    runtime::report_panic("batch worker panicked");
  }
}

}  // namespace

void install_failure_hook(const std::string& log_dir) {
  logging::set_default_dir(log_dir);
  vanteq_core::batch::set_panic_reporter(log_worker_panic);
  std::terminate_handler old = std::set_terminate(log_and_terminate);
  if (old != log_and_terminate) previous_handler = old;
}

}  // namespace qd_vanteq_lib::startup
