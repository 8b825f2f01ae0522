#!/usr/bin/python3
# Prints the accessibility tree of the application named in argv[1] as
# screen readers see it over AT-SPI: one "role|name|description" line per
# object, indented two blanks per level. Prints nothing while it is absent.
import sys

import pyatspi


def walk(node, depth):
    print("  " * depth + f"{node.getRoleName()}|{node.name}|{node.description}")
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            walk(child, depth + 1)


for app in pyatspi.Registry.getDesktop(0):
    if app is not None and app.name == sys.argv[1]:
        walk(app, 0)
