#!/usr/bin/python3
"""A window manager for tests that refuses to maximize.

It maps and places windows as they ask and announces itself the EWMH way, but
never changes a window's state: every _NET_WM_STATE request is only written,
one line each ("add|remove|toggle FIRST SECOND"), to the file named by
REFUSING_WM_LOG.
"""
import os
import sys

from Xlib import X, Xatom, display

ACTIONS = {0: "remove", 1: "add", 2: "toggle"}
CONFIGURE_FIELDS = ((X.CWX, "x"), (X.CWY, "y"), (X.CWWidth, "width"), (X.CWHeight, "height"),
                    (X.CWBorderWidth, "border_width"), (X.CWSibling, "sibling"), (X.CWStackMode, "stack_mode"))


def main():
    log = open(os.environ["REFUSING_WM_LOG"], "w", buffering=1)
    d = display.Display()
    root = d.screen().root
    atom = d.intern_atom
    root.change_attributes(event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
    d.sync()

    check = root.create_window(-10, -10, 1, 1, 0, X.CopyFromParent)
    check.change_property(atom("_NET_SUPPORTING_WM_CHECK"), Xatom.WINDOW, 32, [check.id])
    check.change_property(atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, b"refusing-wm")
    root.change_property(atom("_NET_SUPPORTING_WM_CHECK"), Xatom.WINDOW, 32, [check.id])
    supported = ["_NET_SUPPORTED", "_NET_SUPPORTING_WM_CHECK", "_NET_NUMBER_OF_DESKTOPS", "_NET_WM_STATE",
                 "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"]
    root.change_property(atom("_NET_SUPPORTED"), Xatom.ATOM, 32, [atom(name) for name in supported])
    root.change_property(atom("_NET_NUMBER_OF_DESKTOPS"), Xatom.CARDINAL, 32, [1])
    d.flush()

    net_wm_state = atom("_NET_WM_STATE")
    name_of = lambda a: d.get_atom_name(a) if a else "-"
    while True:
        event = d.next_event()
        if event.type == X.MapRequest:
            event.window.map()
        elif event.type == X.ConfigureRequest:
            values = {key: getattr(event, key) for bit, key in CONFIGURE_FIELDS if event.value_mask & bit}
            event.window.configure(**values)
        elif event.type == X.ClientMessage and event.client_type == net_wm_state:
            action, first, second = event.data[1][:3]
            log.write("%s %s %s\n" % (ACTIONS.get(action, str(action)), name_of(first), name_of(second)))
        d.flush()


if __name__ == "__main__":
    sys.exit(main())
