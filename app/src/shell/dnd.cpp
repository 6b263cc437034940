// shell/dnd.cpp: GTK drag-and-drop on the web view, as page events.
//
// GTK tells a drop target about a drag in this order: drag-motion (many),
// then either drag-leave alone (the pointer left, or the drag was cancelled)
// or drag-leave immediately followed by drag-drop. The paths are only known
// once the data has been asked for and drag-data-received arrives, so the
// enter event waits for the data, and a leave is held back until the main
// loop is idle again, when a drop cannot follow any more.
#include "shell/dnd.hpp"

namespace qd_vanteq_lib::shell {

namespace {

struct DropState {
  Bridge* bridge;
  bool inside = false;        // a drag is over the view
  bool enter_pending = false;  // waiting for the data to send the enter event
  bool dropping = false;      // waiting for the data to send the drop event
  guint leave_source = 0;     // held-back leave event
  int x = 0;
  int y = 0;
};

nlohmann::json position(const DropState& s) { return {{"x", s.x}, {"y", s.y}}; }

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

void cancel_held_leave(DropState& s) {
  if (s.leave_source) {
    g_source_remove(s.leave_source);
    s.leave_source = 0;
  }
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto& s = *static_cast<DropState*>(data);
  cancel_held_leave(s);
  s.x = x;
  s.y = y;
  if (!s.inside) {
    s.inside = true;
    s.enter_pending = true;
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
  } else if (!s.enter_pending) {
    s.bridge->emit(kDragOver, {{"position", position(s)}});
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;  // handled: the web view's own drag handling never runs
}

gboolean send_held_leave(gpointer data) {
  auto& s = *static_cast<DropState*>(data);
  s.leave_source = 0;
  s.bridge->emit(kDragLeave, nlohmann::json::object());
  return G_SOURCE_REMOVE;
}

void on_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
  auto& s = *static_cast<DropState*>(data);
  g_signal_stop_emission_by_name(widget, "drag-leave");
  if (!s.inside) return;
  s.inside = false;
  s.enter_pending = false;
  cancel_held_leave(s);
  s.leave_source = g_idle_add(send_held_leave, &s);
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto& s = *static_cast<DropState*>(data);
  cancel_held_leave(s);  // this drag ends with a drop, not a leave
  s.x = x;
  s.y = y;
  s.dropping = true;
  gtk_drag_get_data(widget, context, uri_list_atom(), time);
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
             guint time, gpointer data) {
  auto& s = *static_cast<DropState*>(data);
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  char** uris = gtk_selection_data_get_uris(selection);
  auto paths = paths_from_uris(uris);
  g_strfreev(uris);
  if (s.dropping) {
    s.dropping = false;
    s.inside = false;
    s.enter_pending = false;
    s.bridge->emit(kDragDrop, {{"paths", paths}, {"position", position(s)}});
    gtk_drag_finish(context, TRUE, FALSE, time);
  } else if (s.enter_pending) {
    s.enter_pending = false;
    s.bridge->emit(kDragEnter, {{"paths", paths}, {"position", position(s)}});
  }
}

}  // namespace

std::vector<std::string> paths_from_uris(char** uris) {
  std::vector<std::string> paths;
  for (char** u = uris; u && *u; ++u) {
    char* path = g_filename_from_uri(*u, nullptr, nullptr);  // only file:// URIs give a path
    if (!path) continue;
    paths.emplace_back(path);
    g_free(path);
  }
  return paths;
}

void attach_file_drops(WebKitWebView* view, Bridge& bridge) {
  auto* state = new DropState{&bridge};
  g_object_set_data_full(G_OBJECT(view), "vanteq-drops", state, [](gpointer p) {
    auto* s = static_cast<DropState*>(p);
    cancel_held_leave(*s);
    delete s;
  });
  static const GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  // No default behaviour: every step is handled above.
  gtk_drag_dest_set(GTK_WIDGET(view), static_cast<GtkDestDefaults>(0), targets, 1, GDK_ACTION_COPY);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), state);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), state);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), state);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), state);
}

}  // namespace qd_vanteq_lib::shell
