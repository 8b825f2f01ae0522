#!/usr/bin/python3
# Gives a headless sway's seat a pointer and keeps it until killed: sway tells
# clients of a pointer only while the seat has a pointer device, and a headless
# sway has none, so the clicks of `seat seat0 cursor press` would reach sway's
# own bindings but no window. Speaks the Wayland wire protocol directly (the
# virtual pointer protocol), as no client for it is packaged. Prints "ready"
# once sway has the device.
#
# Usage: virtual_pointer.py [FIFO]
# With FIFO, it also moves and clicks as told there, one command a line, and prints "done"
# once sway has each: "move X Y WIDTH HEIGHT" (X, Y within a layout of WIDTH x HEIGHT),
# "press", "release". sway moves its seat cursor only with the pointer that moved, and a
# window that holds a pressed button sees no motion from `seat cursor set`: drags need this.
import os
import socket
import struct
import sys


def message(obj, opcode, payload=b""):
    return struct.pack("<II", obj, ((8 + len(payload)) << 16) | opcode) + payload


def string(text):
    data = text.encode() + b"\0"
    return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)


def main():
    path = os.path.join(os.environ["XDG_RUNTIME_DIR"], os.environ["WAYLAND_DISPLAY"])
    conn = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    conn.connect(path)
    buffer = b""

    def events():
        nonlocal buffer
        while True:
            while len(buffer) >= 8:
                obj, word = struct.unpack_from("<II", buffer)
                size = word >> 16
                if len(buffer) < size:
                    break
                yield obj, word & 0xFFFF, buffer[8:size]
                buffer = buffer[size:]
            chunk = conn.recv(65536)
            if not chunk:
                return
            buffer += chunk

    def sync(callback):
        conn.sendall(message(1, 0, struct.pack("<I", callback)))  # wl_display.sync
        for obj, opcode, payload in events():
            if obj == 1 and opcode == 0:  # wl_display.error
                sys.exit("wayland error: " + payload[12:].split(b"\0")[0].decode())
            if obj == callback and opcode == 0:
                return
            yield obj, opcode, payload

    conn.sendall(message(1, 1, struct.pack("<I", 2)))  # wl_display.get_registry -> 2
    manager = None
    for obj, opcode, payload in sync(3):
        if obj == 2 and opcode == 0:  # wl_registry.global
            name, length = struct.unpack_from("<II", payload)
            interface = payload[8 : 8 + length - 1].decode()
            if interface == "zwlr_virtual_pointer_manager_v1":
                manager = name
    if manager is None:
        sys.exit("sway offers no virtual pointers")
    conn.sendall(
        message(2, 0, struct.pack("<I", manager) + string("zwlr_virtual_pointer_manager_v1")
                + struct.pack("<II", 1, 4))  # wl_registry.bind -> 4
        + message(4, 0, struct.pack("<II", 0, 5))  # create_virtual_pointer(seat: default) -> 5
    )
    for _ in sync(6):
        pass
    print("ready", flush=True)
    if len(sys.argv) < 2:
        for _ in events():  # until sway goes away
            pass
        return
    # Read and write, so that the pipe stays open between writers.
    with open(os.open(sys.argv[1], os.O_RDWR), "r") as commands:
        callback = 7
        for line in commands:
            words = line.split()
            if words[:1] == ["move"]:
                x, y, width, height = (int(w) for w in words[1:5])
                request = message(5, 1, struct.pack("<IIIII", 0, x, y, width, height))
            elif words[:1] in (["press"], ["release"]):
                # BTN_LEFT, pressed or released
                request = message(5, 2, struct.pack("<III", 0, 0x110, words[0] == "press"))
            else:
                continue
            conn.sendall(request + message(5, 4))  # then frame
            for _ in sync(callback):
                pass
            callback += 1
            print("done", flush=True)


main()
