#pragma once
// The headless host's two windows: state only, kept as the desktop program
// would (capture hiding refused as on Linux).
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/launcher.hpp"
#include "shell/window_host.hpp"

namespace velmarind {

struct VirtualWindowState {
  bool shown = false;
  bool minimized = false;
  bool maximized = false;
  bool on_top = false;
};

class VirtualWindowHost final : public WindowHost {
 public:
  // "main" shown, "coach" hidden, as the program starts.
  VirtualWindowHost();

  bool has_window(WindowLabel label) const override;
  Status show(WindowLabel label) override;
  Status hide(WindowLabel label) override;
  Status set_focus(WindowLabel label) override;
  Status minimize(WindowLabel label) override;
  Status unminimize(WindowLabel label) override;
  Status maximize(WindowLabel label) override;
  Status unmaximize(WindowLabel label) override;
  Result<bool> is_maximized(WindowLabel label) override;
  Result<bool> is_minimized(WindowLabel label) override;
  Result<bool> set_always_on_top(WindowLabel label, bool enabled) override;
  Status set_content_protection(WindowLabel label, bool enabled) override;
  bool content_protected(WindowLabel label) const override;

  VirtualWindowState state(WindowLabel label) const { return windows_.at(label); }
  std::optional<WindowLabel> focused() const { return focused_; }
  // Removes a window, as a window system that destroyed it would.
  void remove(WindowLabel label) { windows_.erase(label); }

 private:
  Result<VirtualWindowState*> find(WindowLabel label);

  std::map<WindowLabel, VirtualWindowState> windows_;
  std::optional<WindowLabel> focused_;
};

// Keeps every address it was asked to open instead of starting a browser.
class RecordingLauncher final : public Launcher {
 public:
  Status open_uri(const std::string& uri) override;
  std::vector<std::string> opened() const;
  // The next open_uri fails with this text (once).
  void fail_next(std::string error);

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
  std::optional<std::string> failure_;
};

}  // namespace velmarind
