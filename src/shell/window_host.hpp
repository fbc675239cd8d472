#pragma once
// The program's two windows as the commands see them. The desktop program
// implements this on GTK; the headless host keeps two virtual windows.
#include "common/result.hpp"
#include "shell/command.hpp"

namespace velmarind {

// Neither X11 nor Wayland can keep a window out of screen capture; both
// implementations refuse to turn it on with this sentence.
inline constexpr const char* kCaptureHidingUnavailableText =
    "Hiding windows from screen share and recordings is not available on Linux.";

// Every operation runs on the thread that owns the windows (the event loop).
// An operation on a window that does not exist fails with a text.
class WindowHost {
 public:
  virtual ~WindowHost() = default;

  virtual bool has_window(WindowLabel label) const = 0;
  virtual Status show(WindowLabel label) = 0;
  virtual Status hide(WindowLabel label) = 0;
  virtual Status set_focus(WindowLabel label) = 0;
  virtual Status minimize(WindowLabel label) = 0;
  virtual Status unminimize(WindowLabel label) = 0;
  virtual Status maximize(WindowLabel label) = 0;
  virtual Status unmaximize(WindowLabel label) = 0;
  virtual Result<bool> is_maximized(WindowLabel label) = 0;
  virtual Result<bool> is_minimized(WindowLabel label) = 0;
  // Returns whether the window is kept on top now: false when asked to stop,
  // and false where the window system cannot honour the request.
  virtual Result<bool> set_always_on_top(WindowLabel label, bool enabled) = 0;
  // Exclusion from screen capture.
  virtual Status set_content_protection(WindowLabel label, bool enabled) = 0;
  virtual bool content_protected(WindowLabel label) const = 0;
};

// The work of restore_main_window, shared with the tray: unminimize when
// minimized, show, focus.
Status restore_main_window(WindowHost& windows);

// Sets content protection on "main" then "coach"; an absent window is
// skipped, the first failure stops and is returned.
Status apply_capture_hiding(WindowHost& windows, bool hidden);

// What start-up does with the stored flag: applies it when on, ignoring a failure.
void reapply_capture_hiding(WindowHost& windows, bool stored_flag);

}  // namespace velmarind
