// shell/context.hpp: the application context, the fixed configuration the
// shell starts with (identity, the one window, the page's content policy, the
// shell commands each window may call). Built from app/config at build time;
// see generated/app_context.cpp. The page's files are in shell/assets.hpp.
#pragma once

#include <expected>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qd_vanteq_lib::shell {

struct Version {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned patch = 0;
  std::string pre_release;  // text after '-', without build metadata
  bool operator==(const Version&) const = default;
};

struct WindowConfig {
  std::string label;       // "main": the permission table is keyed by it
  std::string title;       // the product name
  std::string url;         // page path inside our origin, e.g. "index.html"
  int width_px = 0;        // inner size at creation, logical pixels
  int height_px = 0;
  int min_width_px = 0;    // the window cannot be made smaller than this
  int min_height_px = 0;
  bool drag_drop_enabled = true;  // dropped files reach the page as events
};

struct AppContext {
  std::string product_name;
  std::string version_text;
  Version version;
  std::string identifier;    // names the data and cache folders
  std::string package_name;
  std::string dev_url;       // development page server; release builds never use it
  std::string scheme;        // the page's own secure scheme
  std::string host;
  WindowConfig window;
  std::vector<std::string> csp_directives;  // in order, joined by "; "
  std::vector<std::string> icons;
  // Window label -> shell commands its page may call, resolved from the
  // permission sets at build time.
  std::map<std::string, std::set<std::string>, std::less<>> shell_commands;

  // "vanteq://app": every page request and every bridge call must come from here.
  [[nodiscard]] std::string origin() const { return scheme + "://" + host; }
  // The page's start address, e.g. "vanteq://app/index.html".
  [[nodiscard]] std::string start_url() const { return origin() + "/" + window.url; }
};

// Semantic version "MAJOR.MINOR.PATCH" with optional "-pre" and "+build".
[[nodiscard]] std::expected<Version, std::string> parse_version(std::string_view text);

// The Content-Security-Policy header value served with every page file.
[[nodiscard]] std::string content_security_policy(const AppContext& ctx);

// True when the page in window `window_label` may call shell command `command`.
[[nodiscard]] bool shell_command_allowed(const AppContext& ctx, std::string_view window_label,
                                         std::string_view command);

// True when `uri` lies inside the page's own origin (scheme and host exact).
[[nodiscard]] bool is_own_origin(const AppContext& ctx, std::string_view uri);

}  // namespace qd_vanteq_lib::shell

namespace qd_vanteq_lib::run {
// Builds the application context from the values compiled in. Fails only when
// a compiled-in text does not parse (start-up then ends).
[[nodiscard]] std::expected<shell::AppContext, std::string> generate_context();
}  // namespace qd_vanteq_lib::run
