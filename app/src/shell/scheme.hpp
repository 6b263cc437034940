// shell/scheme.hpp: serves the embedded page on our own secure scheme. Every
// response carries the Content-Security-Policy header of the context; a path
// outside the asset table, or another host, is answered "not found".
#pragma once

#include <webkit2/webkit2.h>

#include "shell/context.hpp"

namespace qd_vanteq_lib::shell {

// Registers the scheme on `web_context` as secure and CORS-enabled (module
// scripts are fetched in CORS mode). `ctx` must outlive the web context.
void register_page_scheme(WebKitWebContext* web_context, const AppContext& ctx);

}  // namespace qd_vanteq_lib::shell
