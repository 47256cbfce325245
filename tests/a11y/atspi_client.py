"""A screen reader's view of the running demonstration, through the desktop's accessibility bus.

Run by atspi.sh with the program already started on a private session bus. Reads the
program's accessible tree with pyatspi, checks the nine controls of Form1, operates the buttons
through their actions and prints one PASS or FAIL line per case. The tree goes to TREE_FILE as
pyatspi prints it, followed by the question box's as it first appears. Exits 0 when everything passed. The last case answers Yes to the quit
question, after which the program is due to end; atspi.sh checks that it does.

    /usr/bin/python3 atspi_client.py TREE_FILE

Two small modes serve the keys-only end-to-end test (tests/e2e/keyboard.sh):

    atspi_client.py --states NAME [FORM [APP]]   prints NAME's states (a child of Form1, or of
                                    FORM in the program APP), comma-separated
    atspi_client.py --text NAME     prints the text of NAME
    atspi_client.py --watch FILE    writes "KIND NAME DETAIL" for each focus event until stopped
"""

import signal
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

import pyatspi  # noqa: E402

# Everything below waits with a bound; this one stops a call that never returns.
signal.alarm(90)
# A call to the program that gets no answer fails after 5 s instead of D-Bus's 25.
Atspi.set_timeout(5000, 15000)

PASSED = 0
FAILED = 0


def report(ok, name, why=""):
    global PASSED, FAILED
    if ok:
        PASSED += 1
        print("PASS: " + name, flush=True)
    else:
        FAILED += 1
        print("FAIL: %s: %s" % (name, why), flush=True)
    return ok


def pump():
    """Lets the bus deliver what it holds: events reach listeners only through the main loop."""
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def poll(seconds, probe):
    """Calls probe every 50 ms until it returns something true or the time is up."""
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
    """The children there are; one that goes while it is being asked for comes back as None."""
    found = (acc.getChildAtIndex(i) for i in range(acc.childCount))
    return [c for c in found if c is not None]


def states(acc):
    return {pyatspi.stateToString(s) for s in acc.getState().getStates()}


def actions(acc):
    try:
        action = acc.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def invoke(acc, name):
    """Invokes the action of that name, as a screen reader's "activate" does; False if none."""
    action = acc.queryAction()
    for i in range(action.nActions):
        if action.getName(i).lower() == name:
            return action.doAction(i)
    return False


def extents(acc):
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (e.x, e.y, e.width, e.height)


def tree_lines(acc, depth=0):
    line = "%s%s  states=%s" % ("  " * depth, acc, ",".join(sorted(states(acc))))
    names = actions(acc)
    if names:
        line += "  actions=" + ",".join(names)
    yield line
    for child in children(acc):
        yield from tree_lines(child, depth + 1)


def find_app(name="Project1"):
    for app in children(pyatspi.Registry.getDesktop(0)):
        if app is not None and app.name == name:
            return app
    return None


def windows(app, role, name):
    return [w for w in children(app) if w.getRole() == role and w.name == name]


def text_of(acc):
    text = acc.queryText()
    return text.getText(0, text.characterCount)


# name, role, position and size on the form, action, state checks: (state, wanted)
R = pyatspi
CONTROLS = [
    ("QLXImageButton1", R.ROLE_PUSH_BUTTON, (118, 194, 69, 37), "press", [("checked", False)]),
    ("QLXImageButton2", R.ROLE_PUSH_BUTTON, (208, 192, 80, 60), "press", [("checked", False)]),
    ("QLXImageButton3", R.ROLE_CHECK_BOX, (97, 66, 60, 30), "toggle", [("checked", False)]),
    ("QLXImageButton8", R.ROLE_CHECK_BOX, (176, 64, 40, 40), "toggle", [("checked", True)]),
    ("QLXImageButton9", R.ROLE_CHECK_BOX, (232, 64, 40, 40), "toggle", [("checked", False)]),
    ("CheckBox                      투명  ", R.ROLE_LABEL, (16, 32, None, None), None, []),
    ("ImageButton   2-Image,  3-Image", R.ROLE_LABEL, (16, 152, None, None), None, []),
    ("Edit1", R.ROLE_TEXT, (16, 72, 65, 20), None, [("editable", True), ("focusable", True)]),
    ("Memo1", R.ROLE_TEXT, (312, 8, 281, 273), None, [("editable", True), ("multi line", True)]),
]
EVERYONE = ["enabled", "sensitive", "visible", "showing"]


def check_controls(form):
    name = "Form1 lists its nine controls in their order with roles, names, states, places and actions"
    found = children(form)
    if [c.name for c in found] != [c[0] for c in CONTROLS]:
        return report(False, name, "the children are %r" % [str(c) for c in found])
    fx, fy, _, _ = extents(form)
    for acc, (cname, role, place, action, wanted) in zip(found, CONTROLS):
        have = states(acc)
        if acc.getRole() != role:
            return report(False, name, "%s is a %s, not a %s" % (cname, acc.getRoleName(), role))
        missing = [s for s in EVERYONE if s not in have]
        missing += [s for s, want in wanted if (s in have) != want]
        if missing:
            return report(False, name, "%s has the states %s (wrong: %s)" % (cname, sorted(have), missing))
        x, y, w, h = extents(acc)
        got = (x - fx, y - fy, w, h)
        if any(p is not None and p != g for p, g in zip(place, got)) or w <= 0 or h <= 0:
            return report(False, name, "%s lies at %r on the form, not %r" % (cname, got, place))
        names = [a.lower() for a in actions(acc)]
        if action and action not in names:
            return report(False, name, "%s offers %r, not %r" % (cname, names, action))
        if role in (R.ROLE_PUSH_BUTTON, R.ROLE_CHECK_BOX) and len(names) != 1:
            return report(False, name, "%s offers %r; a button offers exactly its click" % (cname, names))
    return report(True, name)


class Listener:
    """Collects the accessibility events of one kind that the program sends."""

    def __init__(self, kind):
        self.events = []
        self.kind = kind
        pyatspi.Registry.registerEventListener(self.heard, kind)

    def heard(self, event):
        self.events.append((event.source.name, event.detail1))

    def close(self):
        pyatspi.Registry.deregisterEventListener(self.heard, self.kind)


def check_toggle(form, edit):
    name = 'the "toggle" action on QLXImageButton3 flips it and writes True, then False into Edit1'
    button = [c for c in children(form) if c.name == "QLXImageButton3"][0]
    heard = Listener("object:state-changed:checked")
    try:
        for want in (True, False):
            if not invoke(button, "toggle"):
                return report(False, name, "the action was refused")
            word = "True" if want else "False"
            if not poll(5, lambda: ("checked" in states(button)) == want and text_of(edit) == word):
                return report(False, name, "after the toggle that should give %s: checked=%s, Edit1 reads %r"
                              % (word, "checked" in states(button), text_of(edit)))
            if not poll(3, lambda: ("QLXImageButton3", int(want)) in heard.events):
                return report(False, name, "no checked state-change event came (heard %r)" % heard.events)
    finally:
        heard.close()
    return report(True, name)


def question_boxes(app):
    return windows(app, R.ROLE_ALERT, " 확인하세요")


def box_parts(box):
    labels, buttons = [], {}
    stack = [box]
    while stack:
        acc = stack.pop()
        if acc.getRole() == R.ROLE_LABEL:
            labels.append(acc.name)
        elif acc.getRole() == R.ROLE_PUSH_BUTTON:
            buttons[acc.name.replace("&", "")] = acc
        stack.extend(children(acc))
    return labels, buttons


def check_press(app, form, answer):
    name = ('the "press" action on QLXImageButton2 shows the question " 확인하세요" in the tree; '
            "answering %s through its button's action" % answer)
    button = [c for c in children(form) if c.name == "QLXImageButton2"][0]
    if not invoke(button, "press"):
        return report(False, name, "the action was refused")
    found = poll(5, lambda: question_boxes(app))
    if not found:
        return report(False, name, "no alert named ' 확인하세요' appeared (the program shows %r)"
                      % [str(w) for w in children(app)])
    box = found[0]
    if answer == "No":
        with open(TREE_FILE, "a", encoding="utf-8") as out:
            out.write("\n".join(tree_lines(box)) + "\n")
    labels, buttons = box_parts(box)
    if "감사합니다. 종료할까요???" not in labels:
        return report(False, name, "the box's texts are %r" % labels)
    if sorted(buttons) != ["No", "Yes"]:
        return report(False, name, "the box's buttons are %r" % sorted(buttons))
    if not invoke(buttons[answer], "press"):
        return report(False, name, "the %s button refused its action" % answer)
    if answer == "Yes":
        return report(True, name)  # atspi.sh sees the program end
    if not poll(5, lambda: not question_boxes(app)):
        return report(False, name, "the box is still there after No")
    if not poll(2, lambda: "showing" in states(form)):
        return report(False, name, "Form1 is no longer showing after No")
    return report(True, name)


def check_refused_while_asking(app, form, edit):
    name = ('three quick "press" actions on QLXImageButton2 ask once; while the question is open '
            '"toggle" on QLXImageButton3 is refused and changes nothing')
    named = {c.name: c for c in children(form)}
    press, toggle = named["QLXImageButton2"], named["QLXImageButton3"]
    was_checked, was_text = "checked" in states(toggle), text_of(edit)
    if not invoke(press, "press"):
        return report(False, name, "the first action was refused")
    invoke(press, "press")
    invoke(press, "press")
    found = poll(5, lambda: question_boxes(app))
    if not found:
        return report(False, name, "no question appeared")
    # Whatever else would come, comes now.
    poll(1, lambda: len(question_boxes(app)) > 1)
    boxes = len(question_boxes(app))
    refused = not invoke(toggle, "toggle")
    poll(1, lambda: ("checked" in states(toggle)) != was_checked or text_of(edit) != was_text)
    changed = ("checked" in states(toggle)) != was_checked or text_of(edit) != was_text
    offered = [a.lower() for a in actions(toggle)]
    labels, buttons = box_parts(found[0])
    if "No" in buttons:
        invoke(buttons["No"], "press")
    if not poll(5, lambda: not question_boxes(app)):
        return report(False, name, "the question is still there after No")
    asked_again = poll(1, lambda: question_boxes(app))
    if boxes != 1 or asked_again:
        return report(False, name, "%d questions at once, %s after No" % (boxes, "another" if asked_again else "none"))
    if not refused or changed or offered:
        return report(False, name, "the toggle was %s, offered %r; checked=%s, Edit1 reads %r"
                      % ("refused" if refused else "accepted", offered, "checked" in states(toggle), text_of(edit)))
    if not invoke(toggle, "toggle") or not poll(5, lambda: ("checked" in states(toggle)) != was_checked):
        return report(False, name, "once the question is answered the toggle does nothing")
    invoke(toggle, "toggle")  # back as it was
    poll(5, lambda: ("checked" in states(toggle)) == was_checked)
    return report(True, name)


TREE_FILE = None


def main():
    global TREE_FILE
    TREE_FILE = tree_file = sys.argv[1]
    app = poll(15, find_app)
    if not report(app is not None, "the program appears on the accessibility bus as Project1",
                  "the bus lists %r" % [str(a) for a in children(pyatspi.Registry.getDesktop(0))]):
        return 1
    form = poll(10, lambda: next(iter(windows(app, R.ROLE_FRAME, "Form1")), None))
    if not report(form is not None, "its window is the frame Form1", "it shows %r" % [str(w) for w in children(app)]):
        return 1
    # The controls come with the window's first layout.
    poll(5, lambda: form.childCount == len(CONTROLS))
    with open(tree_file, "w", encoding="utf-8") as out:
        out.write("\n".join(tree_lines(app)) + "\n")
    check_controls(form)
    edits = [c for c in children(form) if c.name == "Edit1"]
    if edits:
        check_toggle(form, edits[0])
        check_refused_while_asking(app, form, edits[0])
    check_press(app, form, "No")
    check_press(app, form, "Yes")
    return 0 if FAILED == 0 else 1


def form_child(name, form_name="Form1", app_name="Project1"):
    app = poll(10, lambda: find_app(app_name))
    form = app and poll(10, lambda: next(iter(windows(app, R.ROLE_FRAME, form_name)), None))
    if not form:
        return None
    return poll(5, lambda: next((c for c in children(form) if c.name == name), None))


def probe_main(mode, name, form_name="Form1", app_name="Project1"):
    acc = form_child(name, form_name, app_name)
    if acc is None:
        print("(no %s in %s)" % (name, form_name))
        return 1
    print(",".join(sorted(states(acc))) if mode == "--states" else text_of(acc))
    return 0


def watch_main(path):
    out = open(path, "a", encoding="utf-8", buffering=1)

    def heard(event):
        out.write("%s %s %d\n" % (event.type, event.source.name, event.detail1))

    for kind in ("focus:", "object:state-changed:focused"):
        pyatspi.Registry.registerEventListener(heard, kind)
    out.write("listening\n")
    while True:
        pump()
        time.sleep(0.02)


if __name__ == "__main__":
    if len(sys.argv) in (3, 4, 5) and sys.argv[1] in ("--states", "--text"):
        sys.exit(probe_main(*sys.argv[1:]))
    if len(sys.argv) == 3 and sys.argv[1] == "--watch":
        sys.exit(watch_main(sys.argv[2]))
    sys.exit(main())
