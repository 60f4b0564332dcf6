#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Walks the accessible tree of every window the showcase shows, over AT-SPI as a
screen reader does, and lists each push button, toggle button, menu item, edit and
check box that has no name. Exit status 1 when there is one, 0 when there is none.

    a11y_walk.py SHOWCASE EXAMPLES_FOLDER LANGUAGE=FIRST_MENU...

Each LANGUAGE=FIRST_MENU walks the windows once with that LANGUAGE in the
environment; the menu bar's first menu must then be called FIRST_MENU."""
import os
import subprocess
import sys
import time

import pyatspi

CHECKED = {
    pyatspi.ROLE_PUSH_BUTTON: "push button",
    pyatspi.ROLE_TOGGLE_BUTTON: "toggle button",
    pyatspi.ROLE_MENU_ITEM: "menu item",
    pyatspi.ROLE_CHECK_MENU_ITEM: "menu item",
    pyatspi.ROLE_RADIO_MENU_ITEM: "menu item",
    pyatspi.ROLE_MENU: "menu",
    pyatspi.ROLE_TEXT: "edit",
    pyatspi.ROLE_ENTRY: "edit",
    pyatspi.ROLE_PASSWORD_TEXT: "edit",
    pyatspi.ROLE_SPIN_BUTTON: "edit",
    pyatspi.ROLE_CHECK_BOX: "check box",
}


def application_of(pid, seconds=30):
    """The accessible application of process `pid`, once it has registered."""
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        for app in pyatspi.Registry.getDesktop(0):
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:  # an application that went away meanwhile
                pass
        time.sleep(0.2)
    return None


def walk(node, path, found, seen, depth=0):
    """Appends to `found` every checked node under `node` without a name."""
    if node is None or depth > 60:
        return
    try:
        role = node.getRole()
        name = (node.name or "").strip()
        count = node.childCount
    except Exception:  # gone while walked
        return
    key = hash(node)
    if key in seen:
        return
    seen.add(key)
    here = path + [f"{node.getRoleName()} '{name}'"]
    if role in CHECKED and not name:
        found.append(" > ".join(here[-4:]))
    # A table's cells are text, not controls: enough to walk its first rows.
    limit = min(count, 200) if role in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE) else count
    for i in range(limit):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        walk(child, here, found, seen, depth + 1)


def first_menu(app):
    """The name of the first menu of the first menu bar of `app`."""
    for window in app:
        bars = pyatspi.findAllDescendants(window, lambda n: n.getRole() == pyatspi.ROLE_MENU_BAR)
        for bar in bars:
            if bar.childCount > 0:
                return bar.getChildAtIndex(0).name
    return None


def walk_language(showcase, examples, language, expected_menu):
    """Faults and the number of windows walked with LANGUAGE=`language`."""
    environment = dict(os.environ, LANGUAGE=language)
    process = subprocess.Popen([showcase, examples], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                               env=environment)
    faults = []
    windows = 0
    try:
        app = None
        for line in process.stdout:
            word, _, name = line.strip().partition(" ")
            if word == "done":
                break
            if word == "missing":
                faults.append(f"{name}: did not come up")
            else:
                app = app or application_of(process.pid)
                if app is None:
                    faults.append("the program never showed up on the accessibility bus")
                    break
                time.sleep(0.5)  # let the bridge tell what the window now holds
                found = []
                for window in app:
                    walk(window, [name], found, set())
                faults.extend(f"{name}: no name: {where}" for where in found)
                windows += 1
                if name == "main window":
                    menu = first_menu(app)
                    if menu != expected_menu:
                        faults.append(f"main window: the first menu is '{menu}', not '{expected_menu}'")
            process.stdin.write("next\n")
            process.stdin.flush()
    finally:
        process.stdin.close()
        try:
            process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()
    return [f"{language}: {fault}" for fault in faults], windows


def main():
    showcase, examples = sys.argv[1], sys.argv[2]
    faults = []
    walked = 0
    for pair in sys.argv[3:]:
        language, _, menu = pair.partition("=")
        found, windows = walk_language(showcase, examples, language, menu)
        faults += found
        walked += windows
    for fault in faults:
        print(fault)
    print(f"{walked} windows walked, {len(faults)} faults")
    return 1 if faults or walked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
