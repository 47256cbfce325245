"""A screen reader's view of the designer's canvas, through the accessibility bus.

Run by a11y.sh with the designer open on forms/Unit1.dfm. Finds the canvas (a list named
"Form canvas"), checks that the form is the selected item, presses Tab (XTEST, xdotool) and
hears the focus come to QLXImageButton1 with its name, class, place and size, then presses
Right and hears the move in the item's description and extents; then finds the inspector's rows
and their editors by role and name and sets values through the bus alone. One PASS or FAIL line
per case.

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
    inspector(app)
    return 1 if FAILED else 0


def rows(app, view):
    tree = find(app, pyatspi.ROLE_TREE, view)
    return {r.name: r for r in children(tree)} if tree else {}


def row(app, view, name):
    return rows(app, view).get(name)


def editor(app, view, name, role, editor_name=None):
    r = row(app, view, name)
    if r is None:
        return None
    return next((c for c in children(r) if c.getRole() == role and c.name == (editor_name or name)), None)


def act(acc, *names):
    action = acc.queryAction()
    for i in range(action.nActions):
        if action.getName(i).lower() in names:
            return action.doAction(i)
    return False


def described(app, view, name, prefix):
    r = row(app, view, name)
    return r is not None and r.description.startswith(prefix)


def inspector(app):
    """The inspector's rows for the selected QLXImageButton1, each with its editor, found by
    role and name and used through the bus alone: a Boolean toggled, an integer given a value, a
    string and an event typed, an enumeration's name pressed, a picture cleared; every change is a committed command (the file
    a11y.sh saves shows them)."""
    props = poll(5, lambda: rows(app, "Properties"))
    names = sorted(props or {})
    if not report(props and {"CheckBoxButton", "Left", "Hint", "Glyph", "Constraints.MaxWidth"} <= set(names),
                  "the inspector lists the selected component's rows by property", str(names)):
        return
    # Qt gives its tree items the bus role of a table cell; so are the rows.
    r = props["CheckBoxButton"]
    report(r.getRole() == pyatspi.ROLE_TABLE_CELL and r.description == "False, the default",
           "a row tells its value and that it is the default", "%s %r" % (r.getRoleName(), r.description))
    left = props["Left"]
    report(left.description == "119, changed from the default", "a changed row says so", repr(left.description))

    box = editor(app, "Properties", "CheckBoxButton", pyatspi.ROLE_CHECK_BOX)
    if report(box is not None, "a Boolean's editor is a check box inside its row"):
        report(box.parent is not None and box.parent.name == "CheckBoxButton"
               and box.parent.getRole() == pyatspi.ROLE_TABLE_CELL, "the check box's parent is its row",
               box.parent and box.parent.name)
        act(box, "toggle", "press")
        report(poll(5, lambda: described(app, "Properties", "CheckBoxButton", "True, changed")),
               "Toggle through the bus commits the Boolean", row(app, "Properties", "CheckBoxButton") and
               row(app, "Properties", "CheckBoxButton").description)

    spin = poll(5, lambda: editor(app, "Properties", "Left", pyatspi.ROLE_SPIN_BUTTON))
    if report(spin is not None, "an integer's editor is a spin button inside its row"):
        value = spin.queryValue()
        report(value.currentValue == 119, "the spin button's value is the row's", str(value.currentValue))
        value.currentValue = 150
        report(poll(5, lambda: described(app, "Properties", "Left", "150,")),
               "a value set through the bus is committed", row(app, "Properties", "Left").description)

    hint = poll(5, lambda: editor(app, "Properties", "Hint", pyatspi.ROLE_TEXT))
    if report(hint is not None, "a string's editor is a text inside its row"):
        hint.queryEditableText().setTextContents("Press me")
        report(poll(5, lambda: described(app, "Properties", "Hint", "Press me, changed")),
               "text written through the bus is committed", row(app, "Properties", "Hint").description)

    # An event: its list is editable, the method's name written into its text.
    on_click = poll(5, lambda: editor(app, "Events", "OnClick", pyatspi.ROLE_COMBO_BOX))
    if report(on_click is not None, "an event's editor is a list inside its row in the Events view"):
        text = next((c for c in children(on_click) if c.getRole() == pyatspi.ROLE_TEXT), None)
        if report(text is not None, "the event's list has a text to write the method in"):
            text.queryEditableText().setTextContents("QLXImageButton1Click")
            report(poll(5, lambda: described(app, "Events", "OnClick", "QLXImageButton1Click")),
                   "the method written through the bus is bound", row(app, "Events", "OnClick").description)

    # An enumeration: its list's names are items, Press chooses one.
    mode = poll(5, lambda: editor(app, "Properties", "DragMode", pyatspi.ROLE_COMBO_BOX))
    if report(mode is not None, "an enumeration's editor is a list inside its row"):
        items = {c.name: c for c in children(mode)}
        report(sorted(items) == ["dmAutomatic", "dmManual"] and "selected" in states(items["dmManual"]),
               "the list's items are the names, the current one selected", str(sorted(items)))
        if "dmAutomatic" in items:
            act(items["dmAutomatic"], "press")
            report(poll(5, lambda: described(app, "Properties", "DragMode", "dmAutomatic, changed")),
                   "Press on a name through the bus chooses it", row(app, "Properties", "DragMode").description)

    clear = poll(5, lambda: editor(app, "Properties", "Glyph", pyatspi.ROLE_PUSH_BUTTON, "Clear Glyph"))
    load = editor(app, "Properties", "Glyph", pyatspi.ROLE_PUSH_BUTTON, "Load Glyph")
    if report(clear is not None and load is not None, "a picture's row holds Load… and Clear"):
        act(clear, "press")
        report(poll(5, lambda: described(app, "Properties", "Glyph", "(none), the default")),
               "Clear through the bus clears the picture", row(app, "Properties", "Glyph").description)

    # The row's own action takes the keyboard to its editor.
    del HEARD[:]
    r = poll(5, lambda: row(app, "Properties", "Top"))
    if r is not None:
        act(r, "setfocus")
    report(poll(5, lambda: any(t.startswith(("focus", "object:state-changed:focused")) and n == "Top" and d == 1
                               for t, n, d in HEARD)),
           "a row's SetFocus action gives its editor the keyboard", str(HEARD[-4:]))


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
