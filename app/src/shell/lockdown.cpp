// shell/lockdown.cpp: policy decisions, context menu, new windows, permissions.
#include "shell/lockdown.hpp"

#include <cstdio>

namespace qd_vanteq_lib::shell {

namespace {

// Restricts a web view through four signal handlers that lock_down connects. Navigation and
// context-menu entries are each checked against a list of what is allowed, and whatever is not on
// it is refused or removed. New windows and permission requests are refused without looking at
// their content. Only the navigation handler needs the application context, which reaches it as
// the signal's user data.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  const auto& ctx = *static_cast<const AppContext*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      const char* uri = webkit_uri_request_get_uri(request);
      // A request without a URI is refused too, and the null test must come first because
      // navigation_allowed builds a string_view from the pointer.
      if (uri && navigation_allowed(ctx, uri)) {
        webkit_policy_decision_use(decision);
      } else {
        std::fprintf(stderr, "qd-vanteq: navigation refused: %s\n", uri ? uri : "(none)");
        webkit_policy_decision_ignore(decision);
      }
      // TRUE tells WebKit the decision has been made here, for both outcomes; FALSE would pass it
      // on to the default handler.
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // The application has one window; the page never opens another.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;  // responses: the default decision
  }
}

// Returning null gives WebKit no view to open a page in, so a window request that gets as far as
// this signal also comes to nothing.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer) {
  // Walks a copy, since removing an entry changes the menu's own list and would invalidate the
  // node being visited.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* it = items; it; it = it->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(it->data);
    if (!context_menu_action_allowed(webkit_context_menu_item_get_stock_action(item))) webkit_context_menu_remove(menu, item);
  }
  g_list_free(items);
  // Strip leading, trailing and doubled separators left behind.
  bool last_was_separator = true;
  // Copied afresh, because the first pass may have removed entries that the old copy still names.
  items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* it = items; it; it = it->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(it->data);
    bool separator = webkit_context_menu_item_is_separator(item);
    if (separator && (last_was_separator || !it->next)) webkit_context_menu_remove(menu, item);
    else last_was_separator = separator;
  }
  g_list_free(items);
  return webkit_context_menu_get_n_items(menu) == 0;  // TRUE: show no menu at all
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  // Denied at once, so the page gets its answer without the user being prompted.
  webkit_permission_request_deny(request);
  return TRUE;
}

}  // namespace

// An allow list: an action not named here, including one a later WebKitGTK adds, falls to the
// default and is removed from the menu.
bool context_menu_action_allowed(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
      return true;
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
      return true;  // present only when developer tools are on
    default:
      return false;  // reload, back, forward, stop, open or download links, media controls...
  }
}

// The about:blank match is exact: "about:blank#x" passes only if is_own_origin accepts it.
bool navigation_allowed(const AppContext& ctx, std::string_view uri) {
  // about:blank is where a fresh view starts (and where WebDriver begins).
  return is_own_origin(ctx, uri) || uri == "about:blank";
}

void lock_down(WebKitWebView* view, const AppContext& ctx) {
  // The pointer is stored, not the context, so `ctx` must outlive the connection. The const_cast
  // only fits the gpointer parameter; the handler casts back to const.
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), const_cast<AppContext*>(&ctx));
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
}

}  // namespace qd_vanteq_lib::shell
