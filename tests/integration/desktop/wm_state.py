#!/usr/bin/python3
"""Asks the window manager to change a window's state, as a pager or the
manager's own title bar would: a _NET_WM_STATE client message to the root.

usage: wm_state.py WINDOW_ID add|remove STATE...   (STATE without the prefix: MAXIMIZED_VERT)
"""
import sys

from Xlib import X, display
from Xlib.protocol import event


def main():
    window_id, action, states = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
    d = display.Display()
    root = d.screen().root
    atoms = [d.intern_atom("_NET_WM_STATE_" + state) for state in states] + [0, 0]
    message = event.ClientMessage(window=d.create_resource_object("window", window_id),
                                  client_type=d.intern_atom("_NET_WM_STATE"),
                                  data=(32, [{"remove": 0, "add": 1}[action], atoms[0], atoms[1], 1, 0]))
    root.send_event(message, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
    d.flush()
    d.close()


if __name__ == "__main__":
    main()
