/*
 * Turns GIO's launch result into a Status: empty on success, otherwise an Error with the message
 * copied before the GError is freed.
 */
#include "platform/gtk/gio_launcher.hpp"

#include <gio/gio.h>

namespace velmarind {

Status GioLauncher::open_uri(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return Error{text};
}

}  // namespace velmarind
