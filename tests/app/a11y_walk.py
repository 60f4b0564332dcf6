#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Walks the accessible tree of every window the showcase shows, over AT-SPI as a
screen reader does, and lists each push button, toggle button, menu item, edit,
check box, table, tree, progress bar and list of page tabs that has no name, and
each of the showcase's expectations ("expect ..." lines, see a11y_showcase.cpp)
that the tree does not meet. Exit status 1 when there is one, 0 when there is none.

    a11y_walk.py SHOWCASE EXAMPLES_FOLDER LANGUAGE=FIRST_MENU...

Each LANGUAGE=FIRST_MENU walks the windows once with that LANGUAGE in the
environment; the menu bar's first menu must then be called FIRST_MENU."""
import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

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
    pyatspi.ROLE_TABLE: "table",
    pyatspi.ROLE_TREE: "tree",
    pyatspi.ROLE_TREE_TABLE: "tree",
    pyatspi.ROLE_PROGRESS_BAR: "progress bar",
    pyatspi.ROLE_PAGE_TAB_LIST: "list of page tabs",
}
EDITS = (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT)
MENUS = (pyatspi.ROLE_MENU, pyatspi.ROLE_POPUP_MENU)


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


def walk(node, path, found, seen, nodes, depth=0):
    """Appends to `found` every checked node under `node` without a name, and to
    `nodes` every node walked."""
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
    nodes.append(node)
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
        walk(child, here, found, seen, nodes, depth + 1)


def whole_text(node):
    """The text of `node`'s text interface, or None when it has none."""
    try:
        text = node.queryText()
        return text.getText(0, text.characterCount)
    except Exception:
        return None


def state_of(node, state):
    try:
        return node.getState().contains(state)
    except Exception:
        return False


def describe(node):
    try:
        return f"{node.getRoleName()} '{node.name}'"
    except Exception:
        return "a node that went away"


def unmet(expectation, nodes):
    """Why `expectation` (the fields after "expect") is not met by `nodes`, or None."""
    kind, args = expectation[0], expectation[1:]

    def named(node, name):
        try:
            return (node.name or "").strip() == name
        except Exception:
            return False

    if kind == "named":
        role, name = args
        if any(named(n, name) and n.getRoleName() == role for n in nodes):
            return None
        return f"no {role} named '{name}'"
    if kind == "edit":
        (name,) = args
        if any(named(n, name) and n.getRole() in EDITS and state_of(n, pyatspi.STATE_EDITABLE) for n in nodes):
            return None
        roles = sorted({describe(n) for n in nodes if named(n, name)})
        return f"no edit named '{name}' (found: {', '.join(roles) or 'nothing'})"
    if kind == "focused":
        (name,) = args
        focused = [n for n in nodes if state_of(n, pyatspi.STATE_FOCUSED)]
        if any(named(n, name) for n in focused):
            return None
        return f"the focus is on {', '.join(describe(n) for n in focused) or 'nothing'}, not on '{name}'"
    if kind == "text":
        name, line = args
        texts = [n for n in nodes if named(n, name) and n.getRole() in EDITS]
        if not texts:
            return f"no text named '{name}'"
        for node in texts:
            text = whole_text(node)
            if text is None:
                return f"'{name}' offers no text"
            if not state_of(node, pyatspi.STATE_READ_ONLY) and state_of(node, pyatspi.STATE_EDITABLE):
                return f"'{name}' is not read-only"
            if text.split("\n")[-1] != line:
                return f"'{name}' ends with '{text[-80:]}', not with its newest line '{line}'"
        return None
    if kind == "menu":
        (name,) = args
        menus = [n for n in nodes if named(n, name) and n.getRole() in MENUS]
        if not menus:
            return f"no menu named '{name}'"
        for menu in menus:
            for i in range(menu.childCount):
                item = menu.getChildAtIndex(i)
                if item is None or not state_of(item, pyatspi.STATE_ENABLED):
                    continue
                if item.getRole() == pyatspi.ROLE_SEPARATOR:
                    continue
                if (item.description or "") == name:
                    return None
                return f"the menu's first item {describe(item)} is described '{item.description}', not '{name}'"
        return f"the menu '{name}' has no item to choose"
    return f"unknown expectation {kind}"


class FocusTrail:
    """The nodes the focus moved to, as a screen reader follows them: a popup menu is
    no child of the application's windows, it is met through the focus only."""

    def __init__(self):
        self.nodes = []
        pyatspi.Registry.registerEventListener(self.moved, "object:state-changed:focused")

    def moved(self, event):
        if event.detail1:
            self.nodes.append(event.source)

    def take(self):
        """The nodes focused since the last call, and the menus that hold them."""
        context = GLib.MainContext.default()
        while context.pending():
            context.iteration(False)
        taken, self.nodes = self.nodes, []
        found = []
        for node in taken:
            try:
                found.append(node)
                parent = node.parent
                if parent is not None and parent.getRole() in MENUS:
                    found.append(parent)
            except Exception:  # gone meanwhile
                pass
        return found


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
    trail = FocusTrail()
    try:
        app = None
        expected = []
        for line in process.stdout:
            if line.startswith("expect\t"):
                expected.append(line.rstrip("\n").split("\t")[1:])
                continue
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
                nodes = []
                for window in app:
                    walk(window, [name], found, set(), nodes)
                nodes += trail.take()
                faults.extend(f"{name}: no name: {where}" for where in found)
                for expectation in expected:
                    why = unmet(expectation, nodes)
                    if why is not None:
                        faults.append(f"{name}: {why}")
                windows += 1
                if name == "main window":
                    menu = first_menu(app)
                    if menu != expected_menu:
                        faults.append(f"main window: the first menu is '{menu}', not '{expected_menu}'")
            expected = []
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
