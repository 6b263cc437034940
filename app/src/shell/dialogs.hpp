// shell/dialogs.hpp: the native open dialog (files with named filters and
// optional multiple selection, or one folder).
#pragma once

#include <gtk/gtk.h>

#include "shell/bridge.hpp"

namespace qd_vanteq_lib::shell {

// Shows the dialog over `parent` without blocking the main loop; `done` gets
// null when cancelled, else one path, or with `multiple` a list of paths.
void open_dialog(GtkWindow* parent, const DialogRequest& request, std::function<void(nlohmann::json)> done);

}  // namespace qd_vanteq_lib::shell
