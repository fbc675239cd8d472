#pragma once
// The app://localhost scheme serving the embedded front end.
#include <string>

#include "platform/gtk/packaged_context.hpp"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace velmarind {

inline constexpr const char* kAppScheme = "app";
inline constexpr const char* kAppOrigin = "app://localhost";

// Registers the scheme (secure, CORS-enabled) on the context. The packaged
// context must outlive it.
void register_asset_scheme(WebKitWebContext* web_context, const PackagedContext& packaged);

// True for an address on our origin ("app://localhost/...").
bool is_app_origin_uri(const char* uri);

// True while the view shows a page of our origin.
bool shows_app_origin(WebKitWebView* view);

}  // namespace velmarind
