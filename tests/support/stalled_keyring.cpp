/*
 * Asks the session bus for the process that owns org.freedesktop.secrets, then freezes and
 * continues that process with signals. The constructor's search supplies the pid that stall() and
 * resume() act on.
 */
#include "support/stalled_keyring.hpp"

#include <gio/gio.h>
#include <signal.h>

namespace velmarind::testing {

StalledKeyring::StalledKeyring() {
  // Up to 100 tries, 0.1 s apart: about ten seconds plus the calls themselves, after which pid_
  // stays 0.
  for (int attempt = 0; attempt < 100 && pid_ <= 0; ++attempt) {
    if (attempt > 0) g_usleep(100000);
    find_pid();
  }
}

StalledKeyring::~StalledKeyring() { resume(); }

void StalledKeyring::find_pid() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    if (error) g_error_free(error);
    return;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
      g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      &error);
  if (reply) {
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    pid_ = static_cast<pid_t>(pid);
    g_variant_unref(reply);
  }
  if (error) g_error_free(error);
  g_object_unref(bus);
}

void StalledKeyring::stall() { stalled_ = kill(pid_, SIGSTOP) == 0; }

// stalled_ is set only when SIGSTOP was delivered, so a repeated resume() sends nothing.
void StalledKeyring::resume() {
  if (stalled_) kill(pid_, SIGCONT);
  stalled_ = false;
}

}  // namespace velmarind::testing
