// The floor for the desktop program's memory: one GTK window with one WebKit
// view showing a near-empty page (one dot, so that it has a first paint), nothing else. `--lean` applies the program's
// memory settings. Runs until SIGTERM; reports its first paint as the program
// does (platform/gtk/bench_probe.hpp).
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstring>

#include "platform/gtk/bench_probe.hpp"
#include "platform/gtk/webview_memory.hpp"

namespace {

class NoEvents final : public velmarind::EventSink {
 public:
  bool emit(const std::string&, velmarind::Json, velmarind::EventTarget) noexcept override { return false; }
};

}  // namespace

int main(int argc, char** argv) {
  const bool lean = argc > 1 && std::strcmp(argv[1], "--lean") == 0;
  gtk_init(nullptr, nullptr);
  if (lean) velmarind::choose_lean_renderer();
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
  NoEvents events;
  auto probe = velmarind::BenchProbe::create_if_asked(WEBKIT_WEB_VIEW(view), events);  // first paint only
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><html><body><p>.</p></body></html>", nullptr);
  gtk_widget_show_all(window);
  g_unix_signal_add(SIGTERM, [](gpointer) -> gboolean {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
  gtk_main();
  probe.reset();
  gtk_widget_destroy(window);
  g_object_unref(settings);
  g_object_unref(context);
  return 0;
}
