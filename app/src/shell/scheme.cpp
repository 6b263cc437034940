// shell/scheme.cpp: the request handler of the page scheme.
#include "shell/scheme.hpp"

#include <fmt/format.h>

#include "shell/assets.hpp"

namespace qd_vanteq_lib::shell {

namespace {

// Answers page requests on the context's scheme from assets built into the executable.
// Registration hands WebKit the handler together with a pointer to the context; the handler then
// checks the origin, looks up the path, and finishes the request once, either with a 200 response
// or with a "not found" error.
void finish_not_found(WebKitURISchemeRequest* request, const char* uri) {
  // The text goes in as an argument to "%s", so a URI holding "%20" is not read as a format
  // directive.
  GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s", fmt::format("not found: {}", uri).c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& ctx = *static_cast<const AppContext*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // A foreign host skips the lookup and leaves null, so it gets the same answer as an unknown
  // path.
  const Asset* asset = is_own_origin(ctx, uri) ? find_asset(uri_path(uri)) : nullptr;
  if (!asset) {
    finish_not_found(request, uri);
    return;
  }
  // The bytes live in the executable: the stream borrows them, nothing to free.
  GInputStream* stream = g_memory_input_stream_new_from_data(asset->bytes.data(),
                                                             static_cast<gssize>(asset->bytes.size()), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
  std::string mime(asset->mime);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", content_security_policy(ctx).c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

void register_page_scheme(WebKitWebContext* web_context, const AppContext& ctx) {
  // The cast only fits the gpointer parameter: serve reads the context back as const. The null
  // destroy callback leaves ownership with the caller.
  webkit_web_context_register_uri_scheme(web_context, ctx.scheme.c_str(), serve,
                                         const_cast<AppContext*>(&ctx), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, ctx.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, ctx.scheme.c_str());
}

}  // namespace qd_vanteq_lib::shell
