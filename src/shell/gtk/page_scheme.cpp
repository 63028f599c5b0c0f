/*
 * Serves the page from resources compiled into the program under the app's own URI scheme.
 * Registration works out the content security policy once and hands it to WebKit with the
 * callback, which then answers each request from the resource table, or with a not-found error.
 */
#include "shell/gtk/page_scheme.h"

#include <libsoup/soup.h>

#include <string>

#include "shell/page_files.h"

namespace zorv::shell::gtk {

namespace {

// `data`: the policy of every HTML answer, worked out once at registration.
void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* html_policy = static_cast<const std::string*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // Keys are tried in order and the first one with a resource wins; a request without a path
  // counts as "/".
  for (const auto& key : page_lookup_keys(path != nullptr ? path : "/")) {
    std::string resource = std::string(kPageResourcePrefix) + key;
    GBytes* bytes = g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (bytes == nullptr) continue;
    gsize size = 0;
    const auto* data_bytes = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    // With the type in the headers alone WebKit still takes the page for
    // binary data, so the response carries it as well.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    std::string type = media_type(key, std::string_view(data_bytes, size));
    soup_message_headers_set_content_type(headers, type.c_str(), nullptr);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    // Only HTML files carry the policy; scripts, styles and images go out without it.
    if (key.ends_with(".html")) soup_message_headers_append(headers, "Content-Security-Policy", html_policy->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The request, response and stream hold what they still need, so the local references can go.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
    return;
  }
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "The page is missing from the program");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

}  // namespace

void register_page_scheme(WebKitWebContext* web_context, const AppContext& app_context) {
  std::string scheme(kAppScheme);
  // On the heap because requests arrive long after this function returns; WebKit calls the lambda
  // below to delete it when the registration ends.
  auto* html_policy =
      new std::string(policy_with_hashes(app_context.content_security_policy, app_context.script_hashes));
  webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), serve, html_policy,
                                         [](gpointer policy) { delete static_cast<std::string*>(policy); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  // Without these two, WebKit would not treat the page as a secure context, nor allow cross-origin
  // requests to the scheme.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace zorv::shell::gtk
