#pragma once
// Which GDK back end the program runs on, and what it lets a window do.
// (X11's headers stay in the .cpp: they define names that clash with ours.)
typedef struct _GtkWindow GtkWindow;

namespace velmarind {

// Before GTK starts: X11 first, also where Wayland is offered too (XWayland),
// since Wayland gives a window no way to stay on top. GDK_BACKEND still
// decides when it is set.
void prefer_x11_backend();

// Whether the window system keeps the window above others when asked: on X11
// when the window manager announces it, never on Wayland.
bool keep_above_honoured(GtkWindow* window);

}  // namespace velmarind
