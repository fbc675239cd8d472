/*
 * Sets the order in which GDK tries its back ends and asks the X11 window manager about keep-above
 * support.
 */
#include "platform/gtk/display_backend.hpp"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace velmarind {

void prefer_x11_backend() { gdk_set_allowed_backends("x11,*"); }

bool keep_above_honoured(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
  if (GDK_IS_X11_SCREEN(screen)) {
    return gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_STATE_ABOVE"));
  }
#endif
  // Reached on other back ends or without X11 support.
  return false;
}

}  // namespace velmarind
