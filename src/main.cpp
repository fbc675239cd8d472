// velmarind: the desktop program.
#include "platform/gtk/desktop_app.hpp"

int main() { return velmarind::run_desktop(); }
