#!/usr/bin/python3
"""Prints what a screen reader can read of one process's windows, one object
a line: its depth in the tree, its role, its name and its text, tab-separated
(tabs, line breaks and backslashes escaped as \\t, \\n and \\\\).
Usage: atspi_texts.py PID [TIMEOUT_S]

Waits until the process's application shows a document with some text (the
web page is plugged in from WebKit's own process), up to TIMEOUT_S seconds.
"""

import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def escape(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def text_of(acc):
    try:
        iface = acc.get_text_iface()
        if iface is None:
            return ""
        return iface.get_text(0, iface.get_character_count()) or ""
    except Exception:  # an object can go while it is read
        return ""


def walk(acc, out, depth=0):
    if acc is None or depth > 200:
        return
    try:
        role = acc.get_role_name()
        name = acc.get_name() or ""
        count = acc.get_child_count()
    except Exception:
        return
    out.append(f"{depth}\t{role}\t{escape(name)}\t{escape(text_of(acc))}")
    for i in range(count):
        try:
            child = acc.get_child_at_index(i)
        except Exception:
            continue
        walk(child, out, depth + 1)


def application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def main():
    pid = int(sys.argv[1])
    timeout = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
    deadline = time.monotonic() + timeout
    lines = []
    while True:
        app = application(pid)
        lines = []
        if app is not None:
            walk(app, lines)
        if any(line.split("\t")[1] == "document web" for line in lines) and any(
            line.split("\t")[3] for line in lines
        ):
            break
        if time.monotonic() > deadline:
            break
        time.sleep(0.5)
    print("\n".join(lines))


if __name__ == "__main__":
    main()
