/*
 * Answers the web view's requests for front-end files from memory. Registration ties the handler
 * to a web context and passes it the packaged context; each request is then checked for our
 * origin, looked up by path and streamed through a gzip decompressor.
 */
#include "platform/gtk/asset_scheme.hpp"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <cstring>

namespace velmarind {
namespace {

// Finishes the request, so the caller must return right after it.
void fail_request(WebKitURISchemeRequest* request, const char* text) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  const auto& packaged = *static_cast<const PackagedContext*>(data);
  if (!is_app_origin_uri(webkit_uri_scheme_request_get_uri(request))) {
    fail_request(request, "unknown host");
    return;
  }
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  auto found = packaged.assets.find(path);
  if (found == packaged.assets.end()) {
    fail_request(request, "not found");
    return;
  }
  const EmbeddedAsset& asset = *found->second;
  std::string_view packed = packaged.embedded->slice(asset.offset, asset.size);
  // Reads the packed bytes in place, so they must stay in memory after this function returns,
  // while the response is still being read.
  GInputStream* packed_stream = g_memory_input_stream_new_from_data(packed.data(), packed.size(), nullptr);
  GZlibDecompressor* inflater = g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP);
  GInputStream* stream = g_converter_input_stream_new(packed_stream, G_CONVERTER(inflater));

  // The length is the unpacked size, because WebKit reads the decompressor's output.
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset.raw_size));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, asset.mime_type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset.mime_type);
  if (!packaged.config.content_security_policy.empty()) {
    soup_message_headers_append(headers, "Content-Security-Policy", packaged.config.content_security_policy.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);

  // Drops only our own references; the response keeps the stream chain alive.
  g_object_unref(response);
  g_object_unref(stream);
  g_object_unref(inflater);
  g_object_unref(packed_stream);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* web_context, const PackagedContext& packaged) {
  // The cast is needed for the untyped pointer; serve_asset reads it back as const, and no destroy
  // callback frees it.
  webkit_web_context_register_uri_scheme(web_context, kAppScheme, serve_asset, const_cast<PackagedContext*>(&packaged),
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

bool is_app_origin_uri(const char* uri) {
  static const std::string prefix = std::string(kAppOrigin) + "/";
  return uri && std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
}

bool shows_app_origin(WebKitWebView* view) { return is_app_origin_uri(webkit_web_view_get_uri(view)); }

}  // namespace velmarind
