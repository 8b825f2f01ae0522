#!/usr/bin/python3
"""Keys and pointer for a headless GNOME Shell, through Mutter's RemoteDesktop API.

The session lives as long as the D-Bus connection that made it, so this stays
running and reads one command per line on standard input, answering "ok" (or
"error: ...") on standard output once the shell has taken it:
  keys ctrl+alt+super+3      press the keys in order, release them in reverse
  type abc                   each character as a key of its own
  move DX DY                 move the pointer by (DX, DY)
  button press|release|click the left button
"""
import sys
import time

from gi.repository import Gio, GLib

BUS = "org.gnome.Mutter.RemoteDesktop"
BTN_LEFT = 0x110
KEYSYMS = {
    "ctrl": 0xFFE3, "alt": 0xFFE9, "super": 0xFFEB, "shift": 0xFFE1,
    "space": 0x20, "escape": 0xFF1B, "return": 0xFF0D, "enter": 0xFF0D,
    "tab": 0xFF09, "backspace": 0xFF08,
    "left": 0xFF51, "up": 0xFF52, "right": 0xFF53, "down": 0xFF54,
}


def keysym(name):
    if name in KEYSYMS:
        return KEYSYMS[name]
    if len(name) == 1:
        return ord(name)
    raise ValueError(f"unknown key {name}")


class Session:
    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        path = self.call("/org/gnome/Mutter/RemoteDesktop", BUS, "CreateSession", None, "(o)")[0]
        self.path = path
        self.call(path, BUS + ".Session", "Start", None, None)
        # The first keys of a new session are lost: one that does nothing, then a pause.
        self.key(KEYSYMS["shift"], True)
        self.key(KEYSYMS["shift"], False)
        time.sleep(0.15)

    def call(self, path, interface, method, args, reply):
        result = self.bus.call_sync(BUS, path, interface, method, args,
                                    GLib.VariantType(reply) if reply else None,
                                    Gio.DBusCallFlags.NONE, 5000, None)
        return result.unpack() if result else None

    def session(self, method, args):
        self.call(self.path, BUS + ".Session", method, args, None)

    def key(self, sym, pressed):
        self.session("NotifyKeyboardKeysym", GLib.Variant("(ub)", (sym, pressed)))

    def keys(self, combination):
        syms = [keysym(k) for k in combination.lower().split("+")]
        for s in syms:
            self.key(s, True)
        for s in reversed(syms):
            self.key(s, False)

    def type(self, text):
        for ch in text:
            self.key(ord(ch), True)
            self.key(ord(ch), False)

    def move(self, dx, dy):
        self.session("NotifyPointerMotionRelative", GLib.Variant("(dd)", (dx, dy)))

    def button(self, pressed):
        self.session("NotifyPointerButton", GLib.Variant("(ib)", (BTN_LEFT, pressed)))


def main():
    session = Session()
    print("ready", flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        try:
            if words[0] == "keys":
                session.keys(words[1])
            elif words[0] == "type":
                session.type(line.split(" ", 1)[1].rstrip("\n"))
            elif words[0] == "move":
                session.move(float(words[1]), float(words[2]))
            elif words[0] == "button":
                if words[1] in ("press", "click"):
                    session.button(True)
                if words[1] in ("release", "click"):
                    session.button(False)
            else:
                raise ValueError(f"unknown command {words[0]}")
            print("ok", flush=True)
        except (GLib.Error, ValueError, IndexError) as e:
            print(f"error: {e}", flush=True)


if __name__ == "__main__":
    main()
