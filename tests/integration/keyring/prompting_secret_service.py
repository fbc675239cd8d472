#!/usr/bin/python3
"""A Secret Service on the session bus whose prompts never complete.

Every item of a search is locked, and there is no default collection, so a key
read asks to unlock (Unlock) and a key save asks to create one
(CreateCollection); either answers with a prompt. Prompt is answered, but the
Completed signal never comes, as when nobody answers an unlock dialog.
Dismiss is answered (--dismiss=answered) or never (--dismiss=unanswered: the
caller waits for its D-Bus time-out).

Usage: prompting_secret_service.py --dismiss=answered|unanswered LOG
Writes "ready" to LOG once it owns org.freedesktop.secrets, then one line per
call: "prompt PATH", "dismiss PATH", or "other METHOD" for anything it refuses.
"""
import argparse
import sys

from gi.repository import Gio, GLib

SERVICE_XML = """
<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession">
      <arg direction="in" type="s"/><arg direction="in" type="v"/>
      <arg direction="out" type="v"/><arg direction="out" type="o"/>
    </method>
    <method name="SearchItems">
      <arg direction="in" type="a{ss}"/>
      <arg direction="out" type="ao"/><arg direction="out" type="ao"/>
    </method>
    <method name="Unlock">
      <arg direction="in" type="ao"/>
      <arg direction="out" type="ao"/><arg direction="out" type="o"/>
    </method>
    <method name="ReadAlias">
      <arg direction="in" type="s"/><arg direction="out" type="o"/>
    </method>
    <method name="CreateCollection">
      <arg direction="in" type="a{sv}"/><arg direction="in" type="s"/>
      <arg direction="out" type="o"/><arg direction="out" type="o"/>
    </method>
    <property name="Collections" type="ao" access="read"/>
  </interface>
</node>"""

PROMPT_XML = """
<node>
  <interface name="org.freedesktop.Secret.Prompt">
    <method name="Prompt"><arg direction="in" type="s"/></method>
    <method name="Dismiss"/>
    <signal name="Completed"><arg type="b"/><arg type="v"/></signal>
  </interface>
</node>"""

ROOT = "/org/freedesktop/secrets"
LOCKED_ITEM = ROOT + "/collection/login/1"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dismiss", choices=["answered", "unanswered"], required=True)
    parser.add_argument("log")
    options = parser.parse_args()
    log = open(options.log, "a", buffering=1)
    service_info = Gio.DBusNodeInfo.new_for_xml(SERVICE_XML).interfaces[0]
    prompt_info = Gio.DBusNodeInfo.new_for_xml(PROMPT_XML).interfaces[0]
    prompts = []
    held = []  # Dismiss calls never answered: kept so they are not answered on collection

    def on_prompt_call(connection, sender, path, interface, method, parameters, invocation):
        if method == "Prompt":
            log.write(f"prompt {path}\n")
            invocation.return_value(None)
        elif method == "Dismiss":
            log.write(f"dismiss {path}\n")
            if options.dismiss == "answered":
                invocation.return_value(None)
            else:
                held.append(invocation)

    def new_prompt(connection):
        path = f"{ROOT}/prompt/p{len(prompts) + 1}"
        prompts.append(connection.register_object(path, prompt_info, on_prompt_call, None, None))
        return path

    def on_service_call(connection, sender, path, interface, method, parameters, invocation):
        if method == "OpenSession":
            if parameters[0] != "plain":
                invocation.return_dbus_error("org.freedesktop.DBus.Error.NotSupported", "only plain sessions")
                return
            invocation.return_value(GLib.Variant("(vo)", (GLib.Variant("s", ""), ROOT + "/session/s1")))
        elif method == "SearchItems":
            invocation.return_value(GLib.Variant("(aoao)", ([], [LOCKED_ITEM])))
        elif method == "Unlock":
            invocation.return_value(GLib.Variant("(aoo)", ([], new_prompt(connection))))
        elif method == "ReadAlias":
            invocation.return_value(GLib.Variant("(o)", ("/",)))
        elif method == "CreateCollection":
            invocation.return_value(GLib.Variant("(oo)", ("/", new_prompt(connection))))
        else:
            log.write(f"other {method}\n")
            invocation.return_dbus_error("org.freedesktop.DBus.Error.NotSupported", f"{method} is not supported here")

    def on_get_property(connection, sender, path, interface, name):
        return GLib.Variant("ao", [])

    def on_bus(connection, name):
        connection.register_object(ROOT, service_info, on_service_call, on_get_property, None)

    def on_name(connection, name):
        log.write("ready\n")

    def on_lost(connection, name):
        print("prompting_secret_service: could not own org.freedesktop.secrets", file=sys.stderr)
        sys.exit(1)

    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.secrets", Gio.BusNameOwnerFlags.NONE,
                     on_bus, on_name, on_lost)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
