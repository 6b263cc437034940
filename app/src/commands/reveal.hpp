// reveal.hpp: "reveal_in_finder", showing a file or folder to the user in the
// file manager. A file is shown selected in its folder through the desktop's
// org.freedesktop.FileManager1 D-Bus service (ShowItems); a folder is opened
// (ShowFolders). Without that service the folder is opened with the default
// handler for its file:// address. No program is started with the page's
// path on its command line, and the file itself is never opened.
#pragma once

#include <expected>
#include <functional>
#include <string>

#include "commands/args.hpp"
#include "commands/outcome.hpp"
#include "commands/services.hpp"

namespace qd_vanteq_lib::commands {

// What to show: the file:// address of an existing entry.
struct RevealRequest {
  std::string uri;        // file:// address of the resolved entry
  bool is_folder = false; // open the folder itself rather than select an item
  std::string folder_uri; // the entry's folder (the entry itself for a folder), for the fallback
};

// Carries a request out; the error is the system's text. The default talks
// to D-Bus and GIO; tests put in a recorder.
using RevealBackend = std::function<std::expected<void, std::string>(const RevealRequest&)>;
void set_reveal_backend(RevealBackend backend);  // an empty function restores the default

// {path}: "not found: {path}" when nothing exists there (links followed);
// the backend's error when it cannot start; else null.
Outcome reveal_in_finder(const Services& services, const Args& args);

}  // namespace qd_vanteq_lib::commands
