// reveal.cpp: resolving the path and asking the file manager over D-Bus.
#include "commands/reveal.hpp"

#include <gio/gio.h>
#include <sys/stat.h>

#include <filesystem>
#include <mutex>

#include <fmt/format.h>

#include "logging/log.hpp"

namespace qd_vanteq_lib::commands {

namespace {

std::mutex& backend_mutex() {
  static std::mutex mutex;
  return mutex;
}

// An empty function in the slot stands for the desktop default. Hold backend_mutex() for every
// access, as the reference leads straight to the shared object.
RevealBackend& backend_slot() {
  static RevealBackend backend;
  return backend;
}

std::expected<void, std::string> open_with_default_handler(const std::string& folder_uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(folder_uri.c_str(), nullptr, &error)) {
    // The message belongs to the GError, so it is copied into a string before the error is freed.
    std::string text = error ? error->message : "cannot open the folder";
    if (error) g_error_free(error);
    return std::unexpected(text);
  }
  return {};
}

// Travels with the asynchronous call, holding its own copy of the address because the request may
// be gone by the time the reply arrives.
struct PendingReveal {
  std::string folder_uri;
};

void on_file_manager_reply(GObject* source, GAsyncResult* result, gpointer data) {
  // Ownership comes back from the raw pointer here, so the record is freed on the early return as
  // well as after the fallback.
  std::unique_ptr<PendingReveal> pending(static_cast<PendingReveal*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply) {
    g_variant_unref(reply);
    return;
  }
  if (error) g_error_free(error);
  // No file manager service: open the folder instead.
  if (auto opened = open_with_default_handler(pending->folder_uri); !opened) {
    // The command has already replied by now, so a failed fallback can only be logged.
    logging::log(logging::Level::Warn, fmt::format("reveal: cannot open {}: {}", pending->folder_uri, opened.error()));
  }
}

// Success here means that the call was started, not that a window appeared. Only when there is no
// session bus does the fallback run at once and return its own error.
std::expected<void, std::string> reveal_with_desktop(const RevealRequest& request) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    if (error) g_error_free(error);
    return open_with_default_handler(request.folder_uri);
  }
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", request.uri.c_str());
  // The reply arrives on the main loop; the fallback runs there when the call fails.
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", request.is_folder ? "ShowFolders" : "ShowItems",
                         g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                         on_file_manager_reply, new PendingReveal{request.folder_uri});
  // The pending call holds its own reference to the connection, so this one can be dropped before
  // the reply.
  g_object_unref(bus);
  return {};
}

// Gives an empty string when GLib cannot form the address; reveal_in_finder() checks for that.
std::string file_uri(const std::string& absolute_path) {
  gchar* uri = g_filename_to_uri(absolute_path.c_str(), nullptr, nullptr);
  std::string text = uri ? uri : "";
  g_free(uri);
  return text;
}

}  // namespace

void set_reveal_backend(RevealBackend backend) {
  std::lock_guard lock(backend_mutex());
  backend_slot() = std::move(backend);
}

Outcome reveal_in_finder(const Services&, const Args& args) {
  auto path = args.text("path");
  if (!path) return reply_error(path.error());
  struct stat st {};
  if (path->empty() || ::stat(path->c_str(), &st) != 0) return reply_error(fmt::format("not found: {}", *path));

  std::error_code ec;
  // The error_code form does not throw if the entry disappears after stat(). Links are resolved,
  // so a link /a/l to /b/f.png is shown as f.png in /b.
  std::filesystem::path resolved = std::filesystem::canonical(*path, ec);
  if (ec) return reply_error(fmt::format("not found: {}", *path));
  RevealRequest request;
  request.is_folder = S_ISDIR(st.st_mode);
  request.uri = file_uri(resolved.string());
  std::filesystem::path folder = request.is_folder ? resolved : resolved.parent_path();
  request.folder_uri = file_uri(folder.string());
  if (request.uri.empty() || request.folder_uri.empty()) return reply_error(fmt::format("not found: {}", *path));

  // The backend is copied under the lock and called after its release, so a backend that itself
  // calls set_reveal_backend() does not deadlock.
  RevealBackend backend;
  {
    std::lock_guard lock(backend_mutex());
    backend = backend_slot();
  }
  auto shown = backend ? backend(request) : reveal_with_desktop(request);
  if (!shown) return reply_error(shown.error());
  return reply_null();
}

}  // namespace qd_vanteq_lib::commands
