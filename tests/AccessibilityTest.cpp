// What assistive technology sees of the main form, asked the way Qt's platform bridges ask:
// through the accessible interface of the form's window and of its children, with the events
// the controls send recorded by an update handler in place of the desktop's bridge.
#include "QLXImageButton.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "controls_p.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace qlx;

namespace {

// ---- the naming rule ------------------------------------------------------------------------------

struct TNameCase {
    // The first three texts are handed to AccessibleNameFor in order of preference, and Spoken is
    // the name expected back.
    const char* Hint;
    const char* Caption;
    const char* Component;
    const char* Spoken;
};

// The first case fills all three texts and expects the hint; the next two empty the hint and then
// the caption, so that each fallback shows by itself. With everything empty the name is empty too.
TEST(AccessibleName, HintThenCaptionThenComponentName)
{
    for (TNameCase c : {TNameCase{"Quit the program", "Quit", "Button1", "Quit the program"},
                        TNameCase{"", "Quit", "Button1", "Quit"},
                        TNameCase{"", "", "Button1", "Button1"},
                        TNameCase{"", "&Quit", "Button1", "Quit"},        // the accelerator mark is not read
                        TNameCase{"", "Save && quit", "Button1", "Save & quit"},
                        TNameCase{"", "&", "Button1", "&"},              // a lone mark at the end is text
                        TNameCase{"", "", "", ""}})
        EXPECT_EQ(AccessibleNameFor(c.Hint, c.Caption, c.Component), c.Spoken)
            << "hint '" << c.Hint << "', caption '" << c.Caption << "', name '" << c.Component << "'";
}

// ---- the main form ----------------------------------------------------------------------------------

struct TEvent {
    // A copy of what a test needs from an event, because the event and the control's interface may
    // be gone by the time the test looks.
    QAccessible::Event Type;
    QString Name; // of the control it is about
    QAccessible::State Changed;
};
// The update handler is a plain function without a context argument, so it finds the running
// test's list through this pointer. Null means that events are dropped.
std::vector<TEvent>* gEvents = nullptr;

void RecordEvent(QAccessibleEvent* event)
{
    if (!gEvents)
        return;
    QAccessibleInterface* iface = event->accessibleInterface();
    // The name is read at delivery, not when the test looks. A hint changed to "Quit" is therefore
    // recorded under "Quit", and a control being deleted still under its own name.
    TEvent e{event->type(), iface ? iface->text(QAccessible::Name) : QString(), {}};
    // Just this event type carries changed states, and the cast is valid for no other. The flags
    // tell which states changed, not their new values: checked is set for a box that was cleared
    // as well.
    if (event->type() == QAccessible::StateChanged)
        e.Changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
    gEvents->push_back(e);
}

// Shows the real main form for each test and records the accessibility events sent while the test
// body runs. The helpers find controls by the name a screen reader would hear.
class MainFormAccessible : public TFreshApplication {
protected:
    void SetUp() override
    {
        TFreshApplication::SetUp();
        QAccessible::installUpdateHandler(&RecordEvent);
        QAccessible::setActive(true);
        Application->CreateForm(Form1);
        Form1->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(Form1)->windowHandle()));
        // On an X server the focus comes with the server's FocusIn, which may follow the expose.
        ASSERT_TRUE(QTest::qWaitForWindowActive(WidgetOf(Form1)->windowHandle()));
        // Recording starts last, so events from creating, showing and activating the form do not
        // end up in the list.
        gEvents = &FEvents;
    }
    void TearDown() override
    {
        // Recording stops before the form is destroyed, so late events are not stored in a list
        // that is about to go away with the fixture.
        gEvents = nullptr;
        QAccessible::installUpdateHandler(nullptr);
        QAccessible::setActive(false);
        Form1 = nullptr; // the application frees it
        TFreshApplication::TearDown();
    }

    static QAccessibleInterface* FormInterface() { return QAccessible::queryAccessibleInterface(WidgetOf(Form1)); }
    // Matches the spoken name exactly and returns the first hit. A test that changes a hint or
    // caption must look for the new name afterwards, or keep the interface it already has. A miss
    // is recorded as a failure and gives null.
    static QAccessibleInterface* Child(const char* name)
    {
        QAccessibleInterface* form = FormInterface();
        for (int i = 0; i < form->childCount(); ++i)
            if (form->child(i)->text(QAccessible::Name) == QString::fromUtf8(name))
                return form->child(i);
        ADD_FAILURE() << "Form1 has no accessible child named " << name;
        return nullptr;
    }
    static QAccessibleActionInterface* Actions(const char* name)
    {
        QAccessibleInterface* c = Child(name);
        // Null has two causes: no such child, which has already been reported, or a child without
        // actions, such as a caption.
        return c ? c->actionInterface() : nullptr;
    }
    // Actions run from the event loop, as they do when a screen reader's request comes in.
    static void Run(QAccessibleActionInterface* a, const QString& action)
    {
        a->doAction(action);
        Application->ProcessMessages();
    }
    // Searches everything recorded since the last clear, in no particular order. Without a
    // predicate any event of that type and name counts; with one, the changed flags must satisfy
    // it too.
    bool Heard(QAccessible::Event type, const char* name, bool (*changed)(const QAccessible::State&) = nullptr) const
    {
        for (const TEvent& e : FEvents)
            if (e.Type == type && e.Name == QString::fromUtf8(name) && (!changed || changed(e.Changed)))
                return true;
        return false;
    }

    std::vector<TEvent> FEvents;
    // Supplies No as the answer to message boxes, so the quit question can be asked without ending
    // the application.
    TBoxRecorder FBoxes{{IDNO, IDNO}};
};

struct TChildCase {
    const char* Name;
    QAccessible::Role Role;
    // True for controls whose accessible interface has no QObject behind it; the two edit boxes
    // have real widgets.
    bool Windowless;
    QString Action;
    bool Checked;
};

// One index is used for the table, the accessible children and Form1->Controls, so the test fails
// if these orders drift apart. Captions are found by their full text, inner and trailing spaces
// included.
TEST_F(MainFormAccessible, TheFormListsItsNineControlsInOrderWithRolesNamesPlacesAndActions)
{
    QAccessibleInterface* form = FormInterface();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->role(), QAccessible::Window);
    EXPECT_EQ(form->text(QAccessible::Name), "Form1");
    const QString press = QAccessibleActionInterface::pressAction(), toggle = QAccessibleActionInterface::toggleAction();
    const TChildCase cases[] = {
        {"QLXImageButton1", QAccessible::Button, true, press, false},
        {"QLXImageButton2", QAccessible::Button, true, press, false},
        {"QLXImageButton3", QAccessible::CheckBox, true, toggle, false},
        {"QLXImageButton8", QAccessible::CheckBox, true, toggle, true},
        {"QLXImageButton9", QAccessible::CheckBox, true, toggle, false},
        {"CheckBox                      투명  ", QAccessible::StaticText, true, {}, false},
        {"ImageButton   2-Image,  3-Image", QAccessible::StaticText, true, {}, false},
        {"Edit1", QAccessible::EditableText, false, {}, false},
        {"Memo1", QAccessible::EditableText, false, {}, false},
    };
    ASSERT_EQ(form->childCount(), 9);
    // Accessible rectangles are in screen coordinates while Left and Top are relative to the form,
    // so the form's corner on the screen is added to each expected place.
    QPoint origin = WidgetOf(Form1)->mapToGlobal(QPoint(0, 0));
    for (int i = 0; i < 9; ++i) {
        const TChildCase& c = cases[i];
        SCOPED_TRACE(c.Name);
        QAccessibleInterface* child = form->child(i);
        ASSERT_NE(child, nullptr);
        TControl* control = Form1->Controls(i);
        EXPECT_EQ(child->text(QAccessible::Name), QString::fromUtf8(c.Name));
        EXPECT_EQ(child->role(), c.Role);
        EXPECT_EQ(child->object() == nullptr, c.Windowless);
        EXPECT_EQ(child->parent(), form);
        EXPECT_EQ(form->indexOfChild(child), i);
        EXPECT_EQ(child->rect(), QRect(origin + QPoint(control->Left(), control->Top()), QSize(control->Width(), control->Height())));
        // The reverse lookup: the middle of the reported rectangle must lead back to the same
        // interface.
        EXPECT_EQ(form->childAt(child->rect().center().x(), child->rect().center().y()), child);
        QAccessible::State s = child->state();
        EXPECT_FALSE(s.disabled);
        EXPECT_FALSE(s.invisible);
        EXPECT_EQ(bool(s.checked), c.Checked);
        // The edit boxes keep Qt's own interfaces, so checkability and action names are compared
        // for windowless controls alone.
        if (c.Windowless) {
            EXPECT_EQ(bool(s.checkable), c.Role == QAccessible::CheckBox);
            QStringList actions = child->actionInterface() ? child->actionInterface()->actionNames() : QStringList();
            EXPECT_EQ(actions, c.Action.isEmpty() ? QStringList() : QStringList{c.Action});
        }
    }
    EXPECT_EQ(form->childAt(origin.x() + 300, origin.y() + 280), nullptr) << "an empty part of the form";
}

TEST_F(MainFormAccessible, ToggleDoesWhatAClickDoesAndIsAnnounced)
{
    QAccessibleActionInterface* toggle = Actions("QLXImageButton3");
    ASSERT_NE(toggle, nullptr);
    // Called directly instead of through Run, to look at the form between the request and its
    // execution. Edit1 still holds its first text there, since the click handler has not run.
    toggle->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(Form1->Edit1->Text(), "Edit1") << "the click waits for the event loop";
    Application->ProcessMessages();
    EXPECT_TRUE(Form1->QLXImageButton3->Checked());
    // The click handler of this button writes the new state into Edit1, so the text proves that
    // the handler ran and not just that the flag flipped.
    EXPECT_EQ(Form1->Edit1->Text(), "True");
    EXPECT_TRUE(Child("QLXImageButton3")->state().checked);
    Run(toggle, QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(Form1->QLXImageButton3->Checked());
    EXPECT_EQ(Form1->Edit1->Text(), "False");
    EXPECT_EQ(Form1->QLXImageButton3->DrawType(), dtUp) << "an action is no press";
    // The two other check boxes have no handler: they only flip.
    Run(Actions("QLXImageButton8"), QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(Form1->QLXImageButton8->Checked());
    EXPECT_EQ(Form1->Edit1->Text(), "False");
    EXPECT_TRUE(FBoxes.Boxes.empty());
}

TEST_F(MainFormAccessible, PressAsksTheQuitQuestionAndOtherActionNamesDoNothing)
{
    QAccessibleActionInterface* press = Actions("QLXImageButton2");
    ASSERT_NE(press, nullptr);
    // A push button offers press alone, so toggle and an unknown name must both be ignored. Run
    // empties the event loop each time, which would bring out a delayed effect before the boxes
    // are counted.
    Run(press, QAccessibleActionInterface::toggleAction());
    Run(press, QStringLiteral("Frobnicate"));
    EXPECT_TRUE(FBoxes.Boxes.empty());
    Run(press, QAccessibleActionInterface::pressAction());
    ASSERT_EQ(FBoxes.Boxes.size(), 1u);
    EXPECT_EQ(FBoxes.Boxes[0].Text, "감사합니다. 종료할까요???");
    EXPECT_EQ(FBoxes.Boxes[0].Caption, " 확인하세요");
    EXPECT_FALSE(Application->Terminated()) << "answered No";
    // A check box is toggled, not pressed.
    Run(Actions("QLXImageButton3"), QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(Form1->QLXImageButton3->Checked());
    EXPECT_EQ(Child("CheckBox                      투명  ")->actionInterface(), nullptr);
}

// An action can be refused at two moments: when it is asked for and when its turn comes in the
// event loop. The first half disables the button before the request, the second between request
// and execution.
TEST_F(MainFormAccessible, DisabledAndHiddenButtonsSaySoAndCannotBeOperated)
{
    TQLXImageButton* b = Form1->QLXImageButton3;
    QAccessibleInterface* child = Child("QLXImageButton3");
    QAccessibleActionInterface* toggle = child->actionInterface();
    b->SetEnabled(false);
    EXPECT_TRUE(child->state().disabled);
    Run(toggle, QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(b->Checked());
    EXPECT_EQ(Form1->Edit1->Text(), "Edit1");
    // Disabled between the request and its turn in the event loop: nothing either.
    b->SetEnabled(true);
    EXPECT_FALSE(child->state().disabled);
    toggle->doAction(QAccessibleActionInterface::toggleAction());
    b->SetEnabled(false);
    Application->ProcessMessages();
    EXPECT_FALSE(b->Checked());
    b->SetEnabled(true);

    b->SetVisible(false);
    EXPECT_TRUE(child->state().invisible);
    // A hidden button still reports its rectangle, but a lookup at that place must no longer find
    // it.
    EXPECT_NE(FormInterface()->childAt(child->rect().center().x(), child->rect().center().y()), child);
    b->SetVisible(true);
    EXPECT_FALSE(child->state().invisible);
}

TEST_F(MainFormAccessible, CheckedPressedNameAndDescriptionFollowTheControl)
{
    QAccessibleInterface* child = Child("QLXImageButton1");
    EXPECT_FALSE(child->state().pressed);
    // The mouse messages go straight to the control, and (5, 5) is relative to it. The pressed
    // state must last exactly from the down message to the up message.
    Form1->QLXImageButton1->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakePointParam(5, 5));
    EXPECT_TRUE(child->state().pressed);
    Form1->QLXImageButton1->Perform(WM_LBUTTONUP, 0, MakePointParam(5, 5));
    EXPECT_FALSE(child->state().pressed);

    Form1->QLXImageButton9->SetCheck(true);
    EXPECT_TRUE(Child("QLXImageButton9")->state().checked);

    child = Child("QLXImageButton2");
    // The hint feeds both the name and the description. Once it is removed, the name falls back to
    // the component name, while the description has no fallback and becomes empty.
    Form1->QLXImageButton2->SetHint("Quit");
    EXPECT_EQ(child->text(QAccessible::Name), "Quit");
    EXPECT_EQ(child->text(QAccessible::Description), "Quit");
    Form1->QLXImageButton2->SetHint("");
    EXPECT_EQ(child->text(QAccessible::Name), "QLXImageButton2");
    EXPECT_EQ(child->text(QAccessible::Description), "");
    Form1->Label2->SetCaption("&Push buttons");
    // Fetched by index because the caption is also the name and has just changed. Index 6 is the
    // caption that stands seventh in the form's list.
    EXPECT_EQ(FormInterface()->child(6)->text(QAccessible::Name), "Push buttons");
}

// Qt delivers events only where a platform bridge is active: on X (AccessibilityTestOnX), not
// on the offscreen platform.
TEST_F(MainFormAccessible, ChangesAreAnnounced)
{
    // With the variable set, a bridge is expected and its absence after the wait fails the test.
    // Without it, a platform that has no active bridge skips the test.
    if (std::getenv("QLX_EXPECT_ACCESSIBILITY")) {
        // The bridge turns active once it has reached the accessibility bus, which on a busy
        // machine can take a while after start.
        if (!QTest::qWaitFor([] { return QAccessible::isActive(); }, 30000))
            FAIL() << "Qt's accessibility bridge did not become active on the AT-SPI bus within 30 s";
    } else if (!QAccessible::isActive()) {
        GTEST_SKIP() << "this platform has no accessibility bridge to deliver events";
    }
    auto checked = [](const QAccessible::State& s) { return bool(s.checked); };
    Run(Actions("QLXImageButton3"), QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(Heard(QAccessible::StateChanged, "QLXImageButton3", checked)) << "toggled by its action";
    // Cleared between steps, so that an event from an earlier change cannot satisfy the next
    // expectation.
    FEvents.clear();
    Form1->QLXImageButton9->SetCheck(true);
    EXPECT_TRUE(Heard(QAccessible::StateChanged, "QLXImageButton9", checked)) << "set in code";
    FEvents.clear();
    Form1->QLXImageButton9->SetCheck(true);
    // Asked without a predicate, so a state event for any flag of this button would fail the
    // check.
    EXPECT_FALSE(Heard(QAccessible::StateChanged, "QLXImageButton9")) << "no change, nothing to announce";

    Form1->QLXImageButton1->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakePointParam(5, 5));
    EXPECT_TRUE(Heard(QAccessible::StateChanged, "QLXImageButton1", [](const QAccessible::State& s) { return bool(s.pressed); }));
    Form1->QLXImageButton1->Perform(WM_LBUTTONUP, 0, MakePointParam(5, 5));
    Form1->QLXImageButton1->SetEnabled(false);
    EXPECT_TRUE(Heard(QAccessible::StateChanged, "QLXImageButton1", [](const QAccessible::State& s) { return bool(s.disabled); }));
    Form1->QLXImageButton1->SetVisible(false);
    EXPECT_TRUE(Heard(QAccessible::ObjectHide, "QLXImageButton1"));

    FEvents.clear();
    Form1->QLXImageButton2->SetHint("Quit");
    // The event is looked up under the new name, because the recorder reads the name after the
    // change.
    EXPECT_TRUE(Heard(QAccessible::NameChanged, "Quit"));
    EXPECT_TRUE(Heard(QAccessible::DescriptionChanged, "Quit"));
    Form1->Label2->SetCaption("Push buttons");
    EXPECT_TRUE(Heard(QAccessible::NameChanged, "Push buttons"));
    FEvents.clear();
    Form1->Label2->SetCaption("Push buttons");
    // Stricter than asking for a missing NameChanged: setting an equal caption may send no event
    // of any type.
    EXPECT_TRUE(FEvents.empty()) << "the same caption again";

    auto* extra = new TQLXImageButton(Form1);
    // Named before it gets its parent, because the creation event is recorded with the name the
    // control has at that moment.
    extra->SetName("Extra");
    extra->SetParent(Form1);
    EXPECT_TRUE(Heard(QAccessible::ObjectCreated, "Extra")) << "a control added to a form that is shown";
    FEvents.clear();
    delete extra;
    EXPECT_TRUE(Heard(QAccessible::ObjectDestroyed, "Extra"));
}

namespace {
// Sends one full Tab stroke. Its assertions return from this function alone, so callers wrap it in
// ASSERT_NO_FATAL_FAILURE to stop as well.
void TabKey()
{
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr) << "no widget has the focus";
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    // Asked again because the press may have moved the focus to another widget, and the release
    // belongs to the one that has it now.
    target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr) << "the focus went nowhere";
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
    Application->ProcessMessages();
}
} // namespace

// The image buttons take the focus by Tab: they say so, and the one that has it says that too.
TEST_F(MainFormAccessible, ImageButtonsAreFocusableAndTheFocusedOneIsFocused)
{
    // The form starts with the focus in Edit1, so every image button can take the focus but none
    // has it yet.
    for (const char* name : {"QLXImageButton1", "QLXImageButton2", "QLXImageButton3", "QLXImageButton8", "QLXImageButton9"}) {
        ASSERT_NE(Child(name), nullptr);
        EXPECT_TRUE(Child(name)->state().focusable) << name;
        EXPECT_FALSE(Child(name)->state().focused) << name;
    }
    EXPECT_FALSE(FormInterface()->child(6)->state().focusable) << "a caption takes no focus";
    EXPECT_TRUE(Child("Edit1")->state().focused);
    // Three strokes from Edit1 are needed: the second reaches QLXImageButton1 and the third
    // QLXImageButton2. The fourth, further down, reaches QLXImageButton3.
    ASSERT_NO_FATAL_FAILURE(TabKey());
    ASSERT_NO_FATAL_FAILURE(TabKey());
    ASSERT_NO_FATAL_FAILURE(TabKey());
    EXPECT_TRUE(Child("QLXImageButton2")->state().focused);
    EXPECT_FALSE(Child("Edit1")->state().focused);
    // The button has no widget of its own that could hold Qt's focus, so the form's interface has
    // to name it as the focused child.
    EXPECT_EQ(FormInterface()->focusChild(), Child("QLXImageButton2")) << "the window holds the focus for it";
    ASSERT_NO_FATAL_FAILURE(TabKey());
    EXPECT_FALSE(Child("QLXImageButton2")->state().focused);
    EXPECT_TRUE(Child("QLXImageButton3")->state().focused);
    Form1->QLXImageButton8->SetEnabled(false);
    EXPECT_FALSE(Child("QLXImageButton8")->state().focusable) << "disabled, it cannot take the focus";
}

// Orca speaks what the last focus event names: it names the button, after Qt names the window.
TEST_F(MainFormAccessible, TabbingOntoAnImageButtonAnnouncesItsFocusLast)
{
    if (std::getenv("QLX_EXPECT_ACCESSIBILITY")) {
        if (!QTest::qWaitFor([] { return QAccessible::isActive(); }, 30000))
            FAIL() << "Qt's accessibility bridge did not become active on the AT-SPI bus within 30 s";
    } else if (!QAccessible::isActive()) {
        GTEST_SKIP() << "this platform has no accessibility bridge to deliver events";
    }
    ASSERT_NO_FATAL_FAILURE(TabKey());
    // The first Tab lands on the control before the button. Its events are dropped, so that what
    // follows comes from the step onto the button.
    FEvents.clear();
    ASSERT_NO_FATAL_FAILURE(TabKey());
    Application->ProcessMessages();
    EXPECT_TRUE(Heard(QAccessible::StateChanged, "QLXImageButton1", [](const QAccessible::State& s) { return bool(s.focused); }));
    ASSERT_FALSE(FEvents.empty());
    // The order is what counts here, so the last entry is examined instead of searching the list
    // with Heard.
    EXPECT_EQ(FEvents.back().Type, QAccessible::Focus);
    EXPECT_EQ(FEvents.back().Name, "QLXImageButton1");
}

TEST_F(MainFormAccessible, EditBoxesKeepQtsInterfacesAndAreNamedAfterTheirComponents)
{
    QAccessibleInterface* edit = Child("Edit1");
    ASSERT_NE(edit, nullptr);
    // The interface must still belong to the real widget, which shows that Qt's own one is in use
    // and just its name is supplied from the component.
    EXPECT_EQ(edit->object(), WidgetOf(Form1->Edit1));
    ASSERT_NE(edit->textInterface(), nullptr) << "Qt's own line-edit interface";
    EXPECT_EQ(edit->textInterface()->text(0, edit->textInterface()->characterCount()), "Edit1");
    EXPECT_EQ(Child("Memo1")->object(), WidgetOf(Form1->Memo1));
    Form1->Edit1->SetHint("State of the first check box");
    // The name follows the hint through the interface fetched earlier, without a new lookup.
    EXPECT_EQ(edit->text(QAccessible::Name), "State of the first check box");
    Form1->Edit1->SetHint("");
    EXPECT_EQ(edit->text(QAccessible::Name), "Edit1");
    // A name given to the widget itself is better than ours.
    WidgetOf(Form1->Memo1)->setAccessibleName("Notes");
    Form1->Memo1->SetHint("Author's notes");
    // The later hint must not overwrite the name that was set on the widget directly.
    EXPECT_EQ(WidgetOf(Form1->Memo1)->accessibleName(), "Notes");
}

// What the pointer could not click, an action does not either: it offers no action, and one
// asked for is refused and changes nothing.
TEST_F(MainFormAccessible, AnActionThePointerCouldNotDoIsRefused)
{
    struct TCase {
        // Make brings about a state in which the pointer could not reach the button, and Undo ends
        // it. Both run twice for each case.
        const char* Name;
        std::function<void()> Make, Undo;
    };
    // Declared outside the table because the lambdas capture them by reference: what Make creates
    // has to stay alive until Undo resets it.
    std::unique_ptr<TModalBoxScope> box;
    std::unique_ptr<QWidget> dialog;
    TQLXImageButton* b = Form1->QLXImageButton3;
    for (const TCase& c : std::vector<TCase>{
             {"disabled", [&] { b->SetEnabled(false); }, [&] { b->SetEnabled(true); }},
             {"hidden", [&] { b->SetVisible(false); }, [&] { b->SetVisible(true); }},
             {"behind a message box", [&] { box = std::make_unique<TModalBoxScope>(); }, [&] { box.reset(); }},
             {"behind another modal window",
              [&] {
                  dialog = std::make_unique<QWidget>(nullptr, Qt::Dialog);
                  dialog->setWindowModality(Qt::ApplicationModal);
                  dialog->show();
              },
              [&] { dialog.reset(); }},
             {"the form hidden", [&] { Form1->Hide(); }, [&] { Form1->Show(); }},
         }) {
        SCOPED_TRACE(c.Name);
        // Fetched while the button is still reachable and kept through all changes of state, as a
        // screen reader would keep it.
        QAccessibleActionInterface* toggle = Actions("QLXImageButton3");
        ASSERT_NE(toggle, nullptr);
        c.Make();
        EXPECT_EQ(toggle->actionNames(), QStringList());
        Run(toggle, QAccessibleActionInterface::toggleAction());
        // And one asked for while it could, but run once it cannot.
        c.Undo();
        // Accepted, because the button can be used at this moment, but left waiting in the event
        // loop. Make then blocks the button before ProcessMessages gets to it, so the check must
        // be repeated at execution.
        toggle->doAction(QAccessibleActionInterface::toggleAction());
        c.Make();
        Application->ProcessMessages();
        EXPECT_FALSE(b->Checked());
        EXPECT_EQ(Form1->Edit1->Text(), "Edit1");
        // Returns the form to its usual state, which the next case starts from, and the action
        // must be offered again.
        c.Undo();
        EXPECT_EQ(toggle->actionNames(), QStringList{QAccessibleActionInterface::toggleAction()});
    }
    // Asked for three times before the first has run, it clicks once.
    QAccessibleActionInterface* toggle = Actions("QLXImageButton3");
    for (int i = 0; i < 3; ++i)
        toggle->doAction(QAccessibleActionInterface::toggleAction());
    Application->ProcessMessages();
    EXPECT_TRUE(b->Checked());
    EXPECT_EQ(Form1->Edit1->Text(), "True");
}

TEST_F(MainFormAccessible, AControlThatGoesLeavesTheTreeAndItsPendingActionUndone)
{
    QAccessibleInterface* form = FormInterface();
    auto* extra = new TQLXImageButton(Form1);
    extra->SetName("Extra");
    extra->SetParent(Form1);
    // Placed in an empty area below the other controls, without touching the order: the new
    // control is still child 9, after the nine from the form.
    extra->SetBounds(10, 260, 20, 20);
    int clicks = 0;
    extra->SetOnClick([&](TObject*) { ++clicks; });
    ASSERT_EQ(form->childCount(), 10);
    QAccessibleInterface* child = form->child(9);
    ASSERT_EQ(child->text(QAccessible::Name), "Extra") << "last in the form's control order";
    // The pointer may not be used once the control is deleted. The id can still be looked up
    // afterwards, and must then lead to no interface.
    QAccessible::Id id = QAccessible::uniqueId(child);
    // Left waiting on purpose: the control is deleted before the event loop runs, and the counter
    // shows whether the click was still carried out.
    child->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    delete extra;
    EXPECT_EQ(QAccessible::accessibleInterface(id), nullptr);
    EXPECT_EQ(form->childCount(), 9);
    Application->ProcessMessages();
    EXPECT_EQ(clicks, 0);

    // Taken off the form, a control leaves its tree at once.
    auto* other = new TQLXImageButton(Form1);
    other->SetName("Other");
    other->SetParent(Form1);
    // The same check for a control that stays alive: leaving the parent is enough to end its
    // interface, so the old id finds nothing even though the object still exists.
    QAccessible::Id otherId = QAccessible::uniqueId(form->child(9));
    other->SetParent(nullptr);
    EXPECT_EQ(form->childCount(), 9);
    EXPECT_EQ(QAccessible::accessibleInterface(otherId), nullptr);
    other->SetParent(Form1);
    EXPECT_EQ(form->child(9)->text(QAccessible::Name), "Other") << "and is listed again when it comes back";
    delete other;
}

} // namespace
