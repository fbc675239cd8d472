// velmarind: the desktop program.
#include "platform/gtk/desktop_app.hpp"
#include "platform/gtk/webview_memory.hpp"

int main() {
  // The environment is changed only here, before GTK and GLib start threads.
  velmarind::choose_lean_renderer();
  velmarind::choose_page_heap_growth();
  return velmarind::run_desktop();
}
