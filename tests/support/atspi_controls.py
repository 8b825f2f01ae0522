#!/usr/bin/python3
# Prints every control that assistive technology sees in the applications on
# the session bus's accessibility bus, one a line:
#   role<TAB>name<TAB>x<TAB>y<TAB>width<TAB>height   (screen coordinates)
# Usage: atspi_controls.py [--window] [APPLICATION-NAME]
# --window: coordinates within the control's window instead, for Wayland, where a
# client does not know where its window is on the screen.
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


COORDS = Atspi.CoordType.SCREEN


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    try:
        role = node.get_role_name()
        name = node.get_name() or ""
        ext = node.get_extents(COORDS)
        print(f"{role}\t{name}\t{ext.x}\t{ext.y}\t{ext.width}\t{ext.height}")
    except Exception:  # an element that went away meanwhile
        return
    for i in range(node.get_child_count()):
        walk(node.get_child_at_index(i), depth + 1)


def main():
    global COORDS
    args = sys.argv[1:]
    if args[:1] == ["--window"]:
        COORDS = Atspi.CoordType.WINDOW
        args = args[1:]
    wanted = args[0] if args else None
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None:
            continue
        if wanted and app.get_name() != wanted:
            continue
        for j in range(app.get_child_count()):
            walk(app.get_child_at_index(j))


main()
