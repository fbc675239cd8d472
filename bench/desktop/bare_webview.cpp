// The floor for the desktop program's memory: one GTK window with one WebKit
// view showing an empty page, nothing else. `--lean` applies the program's
// memory settings. Runs until SIGTERM.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstring>

#include "platform/gtk/webview_memory.hpp"

int main(int argc, char** argv) {
  const bool lean = argc > 1 && std::strcmp(argv[1], "--lean") == 0;
  gtk_init(nullptr, nullptr);
  WebKitWebContext* context = webkit_web_context_new();
  WebKitSettings* settings = webkit_settings_new();
  if (lean) {
    velmarind::apply_lean_web_context(context);
    velmarind::apply_lean_web_settings(settings);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><html><body></body></html>", nullptr);
  gtk_widget_show_all(window);
  g_unix_signal_add(SIGTERM, [](gpointer) -> gboolean {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
  gtk_main();
  gtk_widget_destroy(window);
  g_object_unref(settings);
  g_object_unref(context);
  return 0;
}
