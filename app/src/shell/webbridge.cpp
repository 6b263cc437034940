// shell/webbridge.cpp: script message handler, replies and event delivery.
#include "shell/webbridge.hpp"

#include <fmt/format.h>

#include <memory>

namespace qd_vanteq_lib::shell {

namespace {

// Carries command calls from the page to the Bridge and events back to the page. Attaching creates
// one WebBridge, owned by the view, which the signal handlers and the event sink share. The
// injected script posts each call as JSON text, on_message unpacks it for Bridge::handle, and the
// callback given there answers the page, possibly later. Events run a receiver function that the
// same script defined. Both directions first check which page the view shows.
constexpr const char* kHandlerName = "vanteq";

// The pointers are borrowed. The bridge must outlive the view, because the destructor, run when
// the view goes, still calls it.
struct WebBridge {
  WebKitWebView* view;
  Bridge* bridge;
  const AppContext* ctx;
  // Events posted after the view is gone must find no sink.
  ~WebBridge() { bridge->set_event_sink(nullptr); }
};

// Asks for the address at each call, since the view can navigate after attaching. A null address,
// as before the first load, counts as foreign.
bool showing_own_page(const WebBridge& wb) {
  const char* uri = webkit_web_view_get_uri(wb.view);
  return uri && is_own_origin(*wb.ctx, uri);
}

// Keeps the reply and the script context alive until the reply is sent.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  }
};

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto& wb = *static_cast<WebBridge*>(data);
  if (!showing_own_page(wb)) {
    webkit_script_message_reply_return_error_message(reply, "commands are only for the application's own page");
    return TRUE;
  }
  std::string command;
  std::string args_json;
  if (jsc_value_is_string(message)) {
    char* text = jsc_value_to_string(message);
    // Bad JSON yields a discarded value instead of an exception; it is no array, so the call ends
    // as malformed below. The text ["open","{}"] gives command "open" and arguments "{}".
    auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    g_free(text);
    // [name, argument text]: the argument text is passed on untouched, so
    // numbers reach the readers as the page wrote them.
    if (parsed.is_array() && parsed.size() == 2 && parsed[0].is_string() && parsed[1].is_string()) {
      command = parsed[0].get<std::string>();
      args_json = parsed[1].get<std::string>();
    }
  }
  // Also catches a well-formed pair whose name is empty.
  if (command.empty()) {
    webkit_script_message_reply_return_error_message(reply, "malformed command call");
    return TRUE;
  }
  // std::function copies what it captures, so both references sit behind one shared pointer: they
  // are released once, with the last copy of the callback, even if it is never called.
  auto pending = std::make_shared<PendingReply>(webkit_script_message_reply_ref(reply),
                                                JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))));
  wb.bridge->handle(wb.ctx->window.label, std::move(command), args_json, [pending](Reply r) {
    if (r) {
      // The reply crosses as JSON text; the page parses it.
      JSCValue* value = jsc_value_new_string(pending->js, r->c_str());
      webkit_script_message_reply_return_value(pending->reply, value);
      g_object_unref(value);
    } else {
      webkit_script_message_reply_return_error_message(pending->reply, r.error().c_str());
    }
  });
  // TRUE tells WebKit that the reply is taken care of here, though it may be sent after this
  // handler returns.
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // A new document has no listeners yet; events for the old one are dropped.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<WebBridge*>(data)->bridge->clear_listeners();
}

}  // namespace

std::string bridge_script(const AppContext& ctx) {
  // location.protocol includes the colon, so a scheme "app" must be compared as "app:". Dumping
  // the value as JSON later adds the quotes and escapes of a script literal.
  nlohmann::json protocol = ctx.scheme + ":";
  nlohmann::json host = ctx.host;
  // Doubled braces are fmt's escape for single ones. Properties defined with only a value cannot
  // be reassigned, so page scripts cannot replace either entry point. A later onEvent call
  // replaces the receiver, and events arriving before the first are dropped.
  return fmt::format(R"JS((() => {{
  if (location.protocol !== {0} || location.host !== {1} || window.__VANTEQ__) return;
  const port = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.{2};
  if (!port) return;
  let sink = null;
  const api = Object.freeze({{
    invoke(cmd, argsJson) {{
      return port.postMessage(JSON.stringify([String(cmd), String(argsJson)]));
    }},
    onEvent(fn) {{ sink = fn; }},
  }});
  Object.defineProperty(window, '__VANTEQ__', {{ value: api }});
  Object.defineProperty(window, '__VANTEQ_DELIVER__', {{ value: (name, payload) => {{ if (sink) sink(name, payload); }} }});
}})();)JS",
                     protocol.dump(), host.dump(), kHandlerName);
}

void attach_web_bridge(WebKitUserContentManager* content, WebKitWebView* view, Bridge& bridge,
                       const AppContext& ctx) {
  auto* wb = new WebBridge{view, &bridge, &ctx};
  // Ties the WebBridge to the view's lifetime: GLib runs the deleter when the view is finalized.
  g_object_set_data_full(G_OBJECT(view), "vanteq-web-bridge", wb,
                         [](gpointer p) { delete static_cast<WebBridge*>(p); });

  std::string source = bridge_script(ctx);
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);
  std::string signal = fmt::format("script-message-with-reply-received::{}", kHandlerName);
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_message), wb);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), wb);

  // The raw pointer stays valid because the WebBridge destructor removes this sink.
  bridge.set_event_sink([wb](const std::string& name, const std::string& payload_json) {
    if (!showing_own_page(*wb)) return;
    // The payload is already JSON and is encoded once more, so the receiver gets it as text. The
    // && test skips a document where the receiver is not defined.
    std::string js = fmt::format("window.__VANTEQ_DELIVER__ && window.__VANTEQ_DELIVER__({}, {})",
                                 to_json_text(name), to_json_text(payload_json));
    webkit_web_view_evaluate_javascript(wb->view, js.c_str(), static_cast<gssize>(js.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  });
}

}  // namespace qd_vanteq_lib::shell
