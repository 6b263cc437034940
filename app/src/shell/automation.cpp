// shell/automation.cpp: WebDriver session hook-up and the test commands.
#include "shell/automation.hpp"

#include <chrono>
#include <thread>

namespace qd_vanteq_lib::shell {

namespace {

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer view) {
  return WEBKIT_WEB_VIEW(view);  // the session drives the window's own view
}

// Signal data for on_automation_started. Both pointers are borrowed, so the view and the
// application context must still exist whenever a session starts.
struct AutomationInfo {
  WebKitWebView* view;
  const AppContext* ctx;
};

// Describes the application to the new session, then connects the handler that answers the
// session's request for a view with the existing one.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto& info = *static_cast<AutomationInfo*>(data);
  WebKitApplicationInfo* app = webkit_application_info_new();
  webkit_application_info_set_name(app, info.ctx->product_name.c_str());
  webkit_application_info_set_version(app, info.ctx->version.major, info.ctx->version.minor,
                                      info.ctx->version.patch);
  webkit_automation_session_set_application_info(session, app);
  // Gives up the reference from webkit_application_info_new; the session holds its own.
  webkit_application_info_unref(app);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), info.view);
}

}  // namespace

void enable_automation(WebKitWebContext* web_context, WebKitWebView* view, const AppContext& ctx) {
  webkit_web_context_set_automation_allowed(web_context, TRUE);
  auto* info = new AutomationInfo{view, &ctx};
  // Attaching the struct to the web context makes GObject run the deleter when the context drops
  // the entry, so nothing here frees it by hand.
  g_object_set_data_full(G_OBJECT(web_context), "vanteq-automation", info,
                         [](gpointer p) { delete static_cast<AutomationInfo*>(p); });
  g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), info);
}

// The test names are compared first, so they win over the same names in `next`. The returned
// handler owns `next` but only refers to `bridge`.
CommandHandler with_test_commands(Bridge& bridge, CommandHandler next) {
  return [&bridge, next = std::move(next)](Call& call) -> bool {
    if (call.command == "shell_test_echo") {
      // A missing or non-string text is echoed as an empty string, not rejected.
      std::string text = call.args.contains("text") && call.args["text"].is_string()
                             ? call.args["text"].get<std::string>()
                             : std::string();
      // Answer from another thread, a little later: the reply must still reach
      // the page on the main loop.
      std::thread([reply = std::move(call.reply), text]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        reply.resolve({{"echo", text}, {"thread", "worker"}});
      }).detach();
      // Counts as taken although no answer exists yet: the thread owns the responder, and the
      // moved-from call.reply sends nothing when it is destroyed.
      return true;
    }
    if (call.command == "shell_test_emit") {
      if (!call.args.contains("event") || !call.args["event"].is_string()) {
        call.reply.reject("invalid args `event` for command `shell_test_emit`: expected an event name");
        return true;
      }
      std::string event = call.args["event"].get<std::string>();
      nlohmann::json payload = call.args.value("payload", nlohmann::json(nullptr));
      // Answering before the thread starts puts the reply into the post function ahead of the
      // event.
      call.reply.resolve(nullptr);
      std::thread([&bridge, event, payload] { bridge.emit(event, payload); }).detach();
      return true;
    }
    // With an empty `next` this is false, which Bridge::handle turns into a "not found" rejection.
    return next && next(call);
  };
}

}  // namespace qd_vanteq_lib::shell
