// shell/dialogs.cpp: GtkFileChooserNative behind the shell's dialog command.
#include "shell/dialogs.hpp"

namespace qd_vanteq_lib::shell {

namespace {

// Builds a native file chooser from a request, shows it and returns at once. The answer arrives
// later in on_response, which turns the chosen paths into JSON and hands them to the caller's
// callback. A heap-allocated DialogState carries that callback and the selection mode from one
// function to the other.
struct DialogState {
  bool multiple;
  std::function<void(nlohmann::json)> done;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Takes ownership of the state, so this handler must run at most once per dialog.
  std::unique_ptr<DialogState> state(static_cast<DialogState*>(data));
  nlohmann::json chosen = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    nlohmann::json paths = nlohmann::json::array();
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* f = files; f; f = f->next) {
      paths.push_back(static_cast<const char*>(f->data));
    }
    g_slist_free_full(files, g_free);
    // One path picked with `multiple` set still gives a list: ["/a"], not "/a".
    if (!paths.empty()) chosen = state->multiple ? paths : paths.front();
  }
  // Drops the reference open_dialog got on creation; `chosen` already holds copies of the paths.
  g_object_unref(dialog);
  state->done(std::move(chosen));
}

}  // namespace

void open_dialog(GtkWindow* parent, const DialogRequest& request, std::function<void(nlohmann::json)> done) {
  auto action = request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title = !request.title.empty() ? request.title : request.directory ? "Choose a folder" : "Open";
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), parent, action, "_Open", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), request.multiple && !request.directory);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  if (!request.directory) {
    for (const auto& [name, extensions] : request.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, name.c_str());
      // Extensions come without a dot: "png" becomes "*.png".
      for (const auto& ext : extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);  // takes the floating ref
    }
  }
  // Same condition as the chooser's own setting, so a folder request always answers with a single
  // path.
  auto* state = new DialogState{request.multiple && !request.directory, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), state);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace qd_vanteq_lib::shell
