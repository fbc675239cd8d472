/*
 * Keeps window state in a map and answers window calls from it, without drawing anything. Most
 * calls go through find, which turns a missing window into an error, and change_window, which
 * applies a small change to the one found. RecordingLauncher is separate: it notes addresses under
 * its own mutex and can be told to fail once.
 */
#include "virtual_windows.hpp"

namespace velmarind {

VirtualWindowHost::VirtualWindowHost() {
  windows_[WindowLabel::kMain].shown = true;
  // Indexing alone creates the entry, with every flag false, so coach exists but is hidden.
  windows_[WindowLabel::kCoach];
  focused_ = WindowLabel::kMain;
}

// The pointer leads into the map and holds until that window is removed.
Result<VirtualWindowState*> VirtualWindowHost::find(WindowLabel label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return Error{std::string("window ") + window_label_name(label) + " not found"};
  return &it->second;
}

bool VirtualWindowHost::has_window(WindowLabel label) const { return windows_.count(label) != 0; }

// Applies change to the window's state when it exists.
template <class Change>
static Status change_window(Result<VirtualWindowState*> window, Change change) {
  if (!window) return std::move(window).take_error();
  change(**window);
  return {};
}

Status VirtualWindowHost::show(WindowLabel label) {
  return change_window(find(label), [](VirtualWindowState& w) { w.shown = true; });
}

Status VirtualWindowHost::hide(WindowLabel label) {
  // A hidden window can't keep the focus. This happens before the lookup, so focus is also cleared
  // for a window already removed.
  if (focused_ == label) focused_.reset();
  return change_window(find(label), [](VirtualWindowState& w) { w.shown = false; });
}

// Only existence is checked: a hidden or minimized window can take the focus, and its flags stay
// as they were.
Status VirtualWindowHost::set_focus(WindowLabel label) {
  auto window = find(label);
  if (!window) return std::move(window).take_error();
  focused_ = label;
  return {};
}

Status VirtualWindowHost::minimize(WindowLabel label) {
  // Leaves maximized alone, so a maximized window still reports true from is_maximized while
  // minimized.
  return change_window(find(label), [](VirtualWindowState& w) { w.minimized = true; });
}

Status VirtualWindowHost::unminimize(WindowLabel label) {
  return change_window(find(label), [](VirtualWindowState& w) { w.minimized = false; });
}

Status VirtualWindowHost::maximize(WindowLabel label) {
  return change_window(find(label), [](VirtualWindowState& w) { w.maximized = true; });
}

Status VirtualWindowHost::unmaximize(WindowLabel label) {
  return change_window(find(label), [](VirtualWindowState& w) { w.maximized = false; });
}

Result<bool> VirtualWindowHost::is_maximized(WindowLabel label) {
  auto window = find(label);
  if (!window) return std::move(window).take_error();
  return (*window)->maximized;
}

Result<bool> VirtualWindowHost::is_minimized(WindowLabel label) {
  auto window = find(label);
  if (!window) return std::move(window).take_error();
  return (*window)->minimized;
}

Result<bool> VirtualWindowHost::set_always_on_top(WindowLabel label, bool enabled) {
  if (auto changed = change_window(find(label), [enabled](VirtualWindowState& w) { w.on_top = enabled; }); !changed) {
    return std::move(changed).take_error();
  }
  return enabled;
}

// A missing window is reported first. Enabling is then refused, while disabling succeeds because
// protection is never on.
Status VirtualWindowHost::set_content_protection(WindowLabel label, bool enabled) {
  auto window = find(label);
  if (!window) return std::move(window).take_error();
  if (enabled) return Error{kCaptureHidingUnavailableText};
  return {};
}

bool VirtualWindowHost::content_protected(WindowLabel) const { return false; }

Status RecordingLauncher::open_uri(const std::string& uri) {
  std::lock_guard lock(mutex_);
  if (failure_) {
    Error error{std::move(*failure_)};
    // Moving the text out leaves the optional engaged, so without the reset every later call would
    // fail too. The refused address isn't recorded.
    failure_.reset();
    return error;
  }
  opened_.push_back(uri);
  return {};
}

std::vector<std::string> RecordingLauncher::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

// A second call before the next open_uri replaces the first text.
void RecordingLauncher::fail_next(std::string error) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(error);
}

}  // namespace velmarind
