// shell/window.hpp: the application window: one GTK window hosting one
// WebKit web view that shows the embedded page from our secure scheme, with
// the command bridge, event delivery, file drops, the open dialog and the
// lockdown wired in. Owns GTK's main loop.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/bridge.hpp"
#include "shell/context.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace qd_vanteq_lib::shell {

struct ShellOptions {
  bool automation = false;       // a WebDriver session controls the window (--automation)
  bool developer_tools = false;  // web inspector; debug builds only
  bool console_to_stdout = false;  // page console messages on standard output (tests)
};

class Shell {
 public:
  // Creates window "main" and its web view; the page is loaded by `run`.
  // Fails when GTK cannot open the display.
  static std::expected<std::unique_ptr<Shell>, std::string> create(const AppContext& ctx, ShellOptions opts);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  [[nodiscard]] Bridge& bridge();
  [[nodiscard]] const AppContext& context() const;
  [[nodiscard]] GtkWindow* window() const;
  [[nodiscard]] WebKitWebView* view() const;

  // Runs `setup` on the main loop once it runs, before the page is loaded
  // (so before the page can call anything).
  void on_ready(std::function<void(Shell&)> setup);

  // Shows the window, loads the page and runs the main loop until the window
  // closes (exit code 0) or `request_exit` is called. Returns the exit code.
  int run();

  // Ends the main loop with `code`. Any thread.
  void request_exit(int code);

  // Shows the window (de-iconified) in front of the others and gives it the
  // keyboard; false, doing nothing, once the window is closing. Main loop only.
  bool present();

 private:
  struct Impl;
  explicit Shell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Posts `task` to GTK's main loop (default main context). Any thread; never
// runs the task inline, never waits.
void post_to_main(std::function<void()> task);

}  // namespace qd_vanteq_lib::shell
