"""A screen reader's view of the designer's canvas, through the accessibility bus.

Run by a11y.sh with the designer open on forms/Unit1.dfm. Finds the canvas (a list named
"Form canvas"), checks that the form is the selected item, presses Tab (XTEST, xdotool) and
hears the focus come to QLXImageButton1 with its name, class, place and size, then presses
Right and hears the move in the item's description and extents. One PASS or FAIL line per case.

    atspi_designer.py --extents NAME [ROLE]   prints "x y w h" of the object NAME (of that role,
                                              "check box", "push button"), for the pointer test
"""

import signal
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

import pyatspi  # noqa: E402

signal.alarm(90)
Atspi.set_timeout(5000, 15000)
FAILED = 0


def report(ok, name, why=""):
    global FAILED
    if ok:
        print("PASS: %s" % name, flush=True)
    else:
        FAILED += 1
        print("FAIL: %s: %s" % (name, why), flush=True)
    return ok


def pump():
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def poll(seconds, probe):
    deadline = time.monotonic() + seconds
    while True:
        pump()
        try:
            value = probe()
        except GLib.GError:
            value = None
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(0.05)


def children(acc):
    found = (acc.getChildAtIndex(i) for i in range(acc.childCount))
    return [c for c in found if c is not None]


def states(acc):
    return {pyatspi.stateToString(s) for s in acc.getState().getStates()}


def extents(acc):
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (e.x, e.y, e.width, e.height)


def find(acc, role, name, depth=0):
    if acc.getRole() == role and acc.name == name:
        return acc
    if depth > 12:
        return None
    for child in children(acc):
        hit = find(child, role, name, depth + 1)
        if hit:
            return hit
    return None


def find_app():
    for app in children(pyatspi.Registry.getDesktop(0)):
        if app is not None and app.name == "QLX Designer":
            return app
    return None


def item(canvas, name):
    return next((c for c in children(canvas) if c.name == name), None)


HEARD = []


def heard(event):
    try:
        HEARD.append((event.type, event.source.name, event.detail1))
    except GLib.GError:
        pass


def main():
    for kind in ("focus:", "object:state-changed:focused", "object:property-change:accessible-description"):
        pyatspi.Registry.registerEventListener(heard, kind)
    app = poll(15, find_app)
    if not report(app is not None, "the designer is on the accessibility bus", "no application 'QLX Designer'"):
        return 1
    canvas = poll(10, lambda: find(app, pyatspi.ROLE_LIST, "Form canvas"))
    if not report(canvas is not None, "the canvas is a list named 'Form canvas'", "not found"):
        return 1
    names = [c.name for c in children(canvas)]
    report(names[:3] == ["Form1", "QLXImageButton1", "QLXImageButton2"] and len(names) == 10,
           "one item per designed component, the form first, in creation order", str(names))
    form = item(canvas, "Form1")
    report(form is not None and "selected" in states(form), "a file opens with the form selected",
           form and ",".join(sorted(states(form))))
    # The designed controls' own roles are not shown: no push button or check box in the tree.
    report(find(app, pyatspi.ROLE_PUSH_BUTTON, "QLXImageButton1") is None
           and find(app, pyatspi.ROLE_CHECK_BOX, "QLXImageButton3") is None,
           "the designed form's running roles are hidden while it is designed")

    subprocess.run(["xdotool", "key", "Tab"], check=False)
    focus = poll(5, lambda: any(t.startswith(("focus", "object:state-changed:focused")) and n == "QLXImageButton1"
                                and d == 1 for t, n, d in HEARD))
    report(focus, "Tab: the screen reader hears QLXImageButton1 take the focus", str(HEARD[-5:]))
    button = item(canvas, "QLXImageButton1")
    if not report(button is not None, "QLXImageButton1 is an item of the canvas"):
        return 1
    report(button.description == "TQLXImageButton at 118, 194, 69 by 37",
           "its description gives class, place and size", repr(button.description))
    report({"selected", "focused"} <= states(button), "it is selected and focused", ",".join(sorted(states(button))))
    cx, cy, _, _ = extents(canvas)
    bx, by, bw, bh = extents(button)
    # The canvas keeps an 8-pixel margin around the form.
    report((bx - cx, by - cy, bw, bh) == (118 + 8, 194 + 8, 69, 37), "its extents are its place on the canvas",
           str((bx - cx, by - cy, bw, bh)))

    del HEARD[:]
    subprocess.run(["xdotool", "key", "Right"], check=False)
    moved = poll(5, lambda: any(t == "object:property-change:accessible-description" and n == "QLXImageButton1"
                                for t, n, d in HEARD))
    report(moved, "Right: the move is announced", str(HEARD[-5:]))
    button = item(canvas, "QLXImageButton1")
    report(button is not None and button.description == "TQLXImageButton at 119, 194, 69 by 37",
           "the description tells the new place", button and repr(button.description))
    report(button is not None and extents(button)[0] == bx + 1, "the extents follow",
           button and str(extents(button)))
    return 1 if FAILED else 0


def extents_main(name, role=None):
    """Prints "x y w h" of the designer's first showing object named NAME, of ROLE if given
    (for the pointer test)."""
    app = poll(10, find_app)

    def named(acc, depth=0):
        if acc.name == name and "showing" in states(acc) and (role is None or acc.getRoleName() == role):
            return acc
        if depth > 14:
            return None
        for child in children(acc):
            hit = named(child, depth + 1)
            if hit:
                return hit
        return None

    acc = app and poll(5, lambda: named(app))
    if acc is None:
        print("(no %s)" % name)
        return 1
    print("%d %d %d %d" % extents(acc))
    return 0


if __name__ == "__main__":
    if len(sys.argv) in (3, 4) and sys.argv[1] == "--extents":
        sys.exit(extents_main(*sys.argv[2:]))
    sys.exit(main())
