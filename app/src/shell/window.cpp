// shell/window.cpp: window "main", its web view and GTK's main loop.
#include "shell/window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>

#include "shell/automation.hpp"
#include "shell/dialogs.hpp"
#include "shell/dnd.hpp"
#include "shell/lockdown.hpp"
#include "shell/paths.hpp"
#include "shell/rendering.hpp"
#include "shell/scheme.hpp"
#include "shell/webbridge.hpp"
#include "vanteq_window_icon.hpp"

namespace qd_vanteq_lib::shell {

// Builds the GTK window with its web view and runs the main loop around them. Shell::create wires
// the bridge, dialogs and signals but loads nothing; Shell::run queues the ready callback and the
// page load, then enters the loop. A window close, a page close and request_exit all end in
// quit_loop. Work from other threads enters through post_to_main, which boxes the task on the heap
// for an idle source to run once.
void post_to_main(std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        // Removing the source after one run also triggers the destroy callback, which deletes the
        // boxed task.
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

struct Shell::Impl {
  Impl(const AppContext& c, ShellOptions o) : ctx(c), opts(o), bridge(c, post_to_main) {}

  // Held by reference, so the caller's context must outlive the shell.
  const AppContext& ctx;
  ShellOptions opts;
  Bridge bridge;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* web_context = nullptr;
  std::function<void(Shell&)> ready;
  // Atomic because request_exit may store it from another thread. It stays 0 when the user simply
  // closes the window.
  std::atomic<int> exit_code{0};
  // Touched on the main loop only, hence a plain bool.
  bool quitting = false;

  // Several close signals can arrive before the loop ends, for example a page close followed by
  // the window's button; only the first may reach gtk_main_quit.
  void quit_loop() {
    if (quitting) return;
    quitting = true;
    gtk_main_quit();
  }
};

namespace {

// Returns a reference the caller must release, or null when the image cannot be decoded, in which
// case the window goes without this icon.
GdkPixbuf* window_icon() {
  auto png = vanteq_window_icon();
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  GdkPixbuf* pixbuf = nullptr;
  if (loader && gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns the pixbuf, so it needs its own reference before the loader is released.
    if (pixbuf) g_object_ref(pixbuf);
  }
  if (loader) g_object_unref(loader);
  return pixbuf;
}

WebKitSettings* page_settings(const ShellOptions& opts) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, opts.developer_tools);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, opts.console_to_stdout);
  // With LIBGL_ALWAYS_SOFTWARE=1 the check is false even on a machine with a GPU, and acceleration
  // is turned off. Otherwise WebKit's default policy stays.
  if (!composite_on_gpu("/dev/dri", g_getenv("LIBGL_ALWAYS_SOFTWARE"))) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  return settings;
}

}  // namespace

std::expected<std::unique_ptr<Shell>, std::string> Shell::create(const AppContext& ctx, ShellOptions opts) {
  // Comes first because the GTK calls below need an open display.
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected(std::string("cannot open the display (is DISPLAY or WAYLAND_DISPLAY set?)"));
  }
  g_set_application_name(ctx.product_name.c_str());
  auto impl = std::make_unique<Impl>(ctx, opts);

  // Local storage and the view's other data live under the data folder.
  auto data_root = data_dir(ctx.identifier);
  // Both folder errors return before any WebKit object exists, so only impl has to be freed.
  if (!data_root) return std::unexpected(data_root.error());
  auto cache_root = cache_dir(ctx.identifier);
  if (!cache_root) return std::unexpected(cache_root.error());
  std::string data = *data_root + "/webview";
  std::string cache = *cache_root + "/webview";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  impl->web_context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_set_cache_model(impl->web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Done before the view exists, so the scheme is known by the time the first page loads.
  register_page_scheme(impl->web_context, ctx);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitSettings* settings = page_settings(opts);
  // The context, content manager and automation flag can be set only at construction, hence
  // g_object_new with properties instead of setters.
  impl->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl->web_context,
                                            "user-content-manager", content, "settings", settings,
                                            "is-controlled-by-automation", opts.automation ? TRUE : FALSE,
                                            nullptr));
  g_object_unref(settings);
  if (opts.automation) enable_automation(impl->web_context, impl->view, ctx);

  attach_web_bridge(content, impl->view, impl->bridge, ctx);
  // The view keeps its own reference to the content manager, so this one can go once the bridge is
  // attached.
  g_object_unref(content);
  if (ctx.window.drag_drop_enabled) attach_file_drops(impl->view, impl->bridge);
  lock_down(impl->view, ctx);

  impl->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(impl->window);
  gtk_window_set_title(win, ctx.window.title.c_str());
  gtk_window_set_default_size(win, ctx.window.width_px, ctx.window.height_px);
  GdkGeometry hints{};
  hints.min_width = ctx.window.min_width_px;
  hints.min_height = ctx.window.min_height_px;
  gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (GdkPixbuf* icon = window_icon()) {
    gtk_window_set_icon(win, icon);
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }
  // The container takes over the view's floating reference; from here the view lives as long as
  // the window.
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(impl->view));

  // The callbacks keep the address of Impl, which does not change when the unique_ptr moves into
  // the Shell below.
  Impl* raw = impl.get();
  impl->bridge.set_dialog([raw](const DialogRequest& req, std::function<void(nlohmann::json)> done) {
    open_dialog(GTK_WINDOW(raw->window), req, std::move(done));
  });
  g_signal_connect(impl->window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
                     static_cast<Impl*>(p)->quit_loop();
                     return TRUE;  // the window is destroyed with the shell
                   }),
                   raw);
  // window.close() from the page, or a WebDriver session closing its window.
  g_signal_connect(impl->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer p) {
                     static_cast<Impl*>(p)->quit_loop();
                   }),
                   raw);
  g_signal_connect(impl->view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer p) {
                     auto& self = *static_cast<Impl*>(p);
                     g_printerr("qd-vanteq: the page's process ended (%d); reloading\n", static_cast<int>(reason));
                     // Loads the start page, not the address shown before. While quitting nothing
                     // is reloaded, as the window is about to go.
                     if (!self.quitting) webkit_web_view_load_uri(view, self.ctx.start_url().c_str());
                   }),
                   raw);
  return std::unique_ptr<Shell>(new Shell(std::move(impl)));
}

Shell::Shell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The window must go while impl_ is still alive: finalizing the view deletes the WebBridge, whose
// destructor calls the bridge inside impl_. Members are destroyed only after this body, which
// keeps that order.
Shell::~Shell() {
  if (impl_->window) gtk_widget_destroy(impl_->window);  // also releases the view
  if (impl_->web_context) g_object_unref(impl_->web_context);
}

Bridge& Shell::bridge() { return impl_->bridge; }
const AppContext& Shell::context() const { return impl_->ctx; }
GtkWindow* Shell::window() const { return GTK_WINDOW(impl_->window); }
WebKitWebView* Shell::view() const { return impl_->view; }

void Shell::on_ready(std::function<void(Shell&)> setup) { impl_->ready = std::move(setup); }

int Shell::run() {
  // Queued, not called, so the ready callback runs inside the loop. The load comes last, when
  // whatever that callback set up is in place.
  post_to_main([this] {
    if (impl_->ready) impl_->ready(*this);
    gtk_widget_show_all(impl_->window);
    gtk_widget_grab_focus(GTK_WIDGET(impl_->view));
    webkit_web_view_load_uri(impl_->view, impl_->ctx.start_url().c_str());
  });
  gtk_main();
  return impl_->exit_code.load();
}

bool Shell::present() {
  if (impl_->quitting) return false;
  gtk_window_present(GTK_WINDOW(impl_->window));
  return true;
}

// The code is stored before the quit task is posted, so run finds it once the loop ends. With
// calls of 3 and then 4 before run reads it, run returns 4. The task captures this, so the Shell
// must still exist when it runs.
void Shell::request_exit(int code) {
  impl_->exit_code.store(code);
  post_to_main([this] { impl_->quit_loop(); });
}

}  // namespace qd_vanteq_lib::shell
