// failure_hook.hpp: the last word of a failing process. An exception that
// escapes to std::terminate is logged at PANIC (one line, line breaks shown
// as " | ") before the previous handler prints it and aborts. Exceptions on
// our own threads never get this far: each thread's root catches and reports
// them (runtime::run_guarded), and the batch engine's workers report what
// a picture's work threw ("batch worker panicked: ..."), each as a PANIC log
// line and one line on standard error.
#pragma once

#include <string>

namespace qd_vanteq_lib::startup {

// Sends the short-form log to `log_dir` and installs the terminate handler.
// Call once, after the log folder exists.
void install_failure_hook(const std::string& log_dir);

}  // namespace qd_vanteq_lib::startup
