#pragma once
// The desktop program: packaged context, windows, start-up, bridge, tray, exit.
namespace velmarind {

// Runs until "Exit" (or SIGTERM/SIGINT, handled the same way). Returns the
// process status: 0 after an orderly stop, 101 when start-up failed.
int run_desktop();

}  // namespace velmarind
