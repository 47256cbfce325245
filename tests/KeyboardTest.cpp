// The keyboard among windowed and windowless controls: Tab order, the focus rectangle, Space,
// Default and Cancel. Keys go to the widget that has Qt's focus, as the window system hands them.
#include "QLXImageButton.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "controls_p.h"
#include "graphics_p.h"
#include "menus.h"
#include "stdctrls.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace qlx;

namespace {

// Runs the messages that are waiting, so that what the toolkit posted rather than did at once has
// happened before a test looks at the result.
void Pump() { Application->ProcessMessages(); }

// The target is looked up afresh for each event. When a press moves the focus, the release that
// follows goes to the new widget, and several cases below depend on this.
void Send(QEvent::Type type, int key, Qt::KeyboardModifiers mods = {}, bool autoRepeat = false)
{
    QWidget* target = QApplication::focusWidget();
    // ASSERT leaves only this function. The calling test is marked as failed but goes on to its
    // next step.
    ASSERT_NE(target, nullptr) << "no widget has the focus";
    // Only Space carries text, as a real key press would. The other keys used here are recognised
    // by their code alone.
    QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QString();
    QKeyEvent event(type, key, mods, text, autoRepeat);
    QApplication::sendEvent(target, &event);
    Pump();
}
void Down(int key, bool autoRepeat = false) { Send(QEvent::KeyPress, key, {}, autoRepeat); }
void Up(int key, bool autoRepeat = false) { Send(QEvent::KeyRelease, key, {}, autoRepeat); }
// A full stroke. After Tab the press has already moved the focus, so the release arrives at the
// next control.
void Key(int key, Qt::KeyboardModifiers mods = {})
{
    Send(QEvent::KeyPress, key, mods);
    Send(QEvent::KeyRelease, key, mods);
}
void Tab() { Key(Qt::Key_Tab); }
// Qt reports Shift+Tab as a key of its own, Key_Backtab, with Shift still set among the modifiers.
void BackTab() { Key(Qt::Key_Backtab, Qt::ShiftModifier); }

void Fill(TBitmap& bitmap, int width, int height, TColor color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(ToQColor(color));
    TBitmapAccess::SetImage(bitmap, image);
}

// One plain colour for each state, all different, so that a single pixel tells which bitmap is
// painted.
constexpr TColor GlyphColor = clRed, DownColor = clLime, OverColor = clBlue;

// A form in code: an edit box E (tab order 0), then image buttons A (push), B (check box) and
// C (push), a memo M (tab order 1) last. Each button writes its clicks into Trace.
class KeyboardForm : public TFreshApplication {
protected:
    // Builds the form without showing it, so that a test can still change orders, stops and states
    // before the focus is first given. The image buttons get no tab order and keep -1. The memo is
    // created last but has order 1, so a chain that followed creation alone would give a different
    // result.
    void SetUp() override
    {
        TFreshApplication::SetUp();
        F = new TForm(Application, 0);
        F->SetBounds(0, 0, 320, 200);
        E = new TEdit(F);
        E->SetName("E");
        E->SetParent(F);
        E->SetBounds(10, 150, 80, 20);
        E->SetTabOrder(0);
        A = Button("A", 10, 10);
        B = Button("B", 70, 10);
        // B alone is a check box. Its clicks appear in Trace as "click:B*" when they turn it on
        // and "click:B" when they turn it off.
        B->SetCheckBox(true);
        C = Button("C", 130, 10);
        M = new TMemo(F);
        M->SetName("M");
        M->SetParent(F);
        M->SetBounds(200, 10, 100, 100);
        M->SetTabOrder(1);
        M->Lines()->SetItems({"notes"});
    }
    void Show()
    {
        F->Show();
        // The native window handle exists only once the form has been shown, so Show() has to come
        // first. Waiting for exposure keeps the tests from sending input to a window that is not
        // on screen yet.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(F)->windowHandle()));
        Pump();
    }
    // All three bitmaps are 40 by 30. The pixel positions in Look() and the count of focus dots
    // rest on that size.
    TQLXImageButton* Button(const char* name, int left, int top)
    {
        auto* b = new TQLXImageButton(F);
        b->SetName(name);
        b->SetParent(F);
        b->SetLeft(left);
        b->SetTop(top);
        TBitmap bitmap;
        Fill(bitmap, 40, 30, GlyphColor);
        b->SetGlyph(&bitmap);
        Fill(bitmap, 40, 30, DownColor);
        b->SetGlyphDown(&bitmap);
        Fill(bitmap, 40, 30, OverColor);
        b->SetGlyphOver(&bitmap);
        // Checked() is read while the click is being handled, so the star records the state
        // OnClick sees and not the one before the toggle. Tests that need another reaction replace
        // this handler.
        b->SetOnClick([this, b](TObject*) { Note("click:" + b->Name() + (b->Checked() ? "*" : "")); });
        return b;
    }
    // Tokens are joined by single blanks with none in front, so the first token stands alone and
    // an expected string can be compared as a whole.
    void Note(const std::string& token) { Trace += (Trace.empty() ? "" : " ") + token; }

    // The name of the control that has the focus, "-" for none of them.
    std::string Focus() const
    {
        if (E->Focused()) return "E";
        if (M->Focused()) return "M";
        for (TQLXImageButton* b : {A, B, C})
            if (b->Focused())
                return b->Name();
        // This is also the answer while another window is active, as ChangedWhileAway checks.
        return "-";
    }
    // Which bitmap the middle of a button shows.
    std::string Look(TQLXImageButton* b) const
    {
        TBitmap shot;
        // The form is painted afresh into a bitmap, so the answer shows the present state and not
        // what was last drawn on the screen.
        F->PaintTo(shot);
        // The middle of a 40 by 30 button is at 20,15, far from the focus rectangle near the edge,
        // so the dots cannot change the answer.
        TColor c = shot.Pixel(b->Left() + 20, b->Top() + 15);
        return c == GlyphColor ? "Glyph" : c == DownColor ? "Down" : c == OverColor ? "Over" : "?";
    }
    // How many pixels of the button's area differ from the bitmap colour it shows in its middle,
    // and whether each of them is a dot of the focus rectangle.
    struct TFrame { int Differing = 0, Dots = 0; };
    // Equal counts mean that nothing but the focus rectangle was drawn over the bitmap. Both are
    // zero when the button shows its bitmap alone. Differing above Dots means a stray pixel or a
    // dot of the wrong colour.
    TFrame FocusFrame(TQLXImageButton* b) const
    {
        TBitmap shot;
        F->PaintTo(shot);
        TColor face = shot.Pixel(b->Left() + 20, b->Top() + 15);
        // A dot is the bitmap colour with every bit of its three channels flipped, so red gives
        // cyan. The mask drops the bits above the 24 of the colour.
        TColor inverted = TColor(~unsigned(ColorToRGB(face)) & 0xFFFFFF);
        TFrame f;
        for (int y = 0; y < b->Height(); ++y)
            for (int x = 0; x < b->Width(); ++x) {
                TColor c = shot.Pixel(b->Left() + x, b->Top() + y);
                if (c == face)
                    continue;
                ++f.Differing;
                // The rectangle lies one pixel inside the bounds: for 40 by 30 it runs from 1 to
                // 38 across and from 1 to 28 down. The last four conditions drop the outermost
                // pixels, which share a row or column with it, such as 0,1.
                bool onFrame = (x == 1 || y == 1 || x == b->Width() - 2 || y == b->Height() - 2) && x >= 1 && y >= 1 &&
                               x <= b->Width() - 2 && y <= b->Height() - 2;
                // Dots sit where x + y is even: 1,1 and 3,1 are dots, 2,1 is not. Coordinates
                // count from the button's own corner, so the pattern does not depend on where the
                // button stands.
                if (onFrame && (x + y) % 2 == 0 && c == inverted)
                    ++f.Dots;
            }
        return f;
    }

public:
    // Public, because the case tables change the controls through lambdas outside the class and
    // name a button by a pointer to member.
    TForm* F = nullptr;
    TEdit* E = nullptr;
    TMemo* M = nullptr;
    TQLXImageButton *A = nullptr, *B = nullptr, *C = nullptr;
    std::string Trace;
    // Receives the message boxes shown during a test. Its OnShow runs while the box is up, which
    // lets a test look at a button at that moment.
    TBoxRecorder Boxes;
};

// ---- the tab order ------------------------------------------------------------------------------

struct TOrderCase {
    const char* Name;
    // Runs on the built form before it is shown, so the first focus already follows the changed
    // settings.
    std::function<void(KeyboardForm&)> Setup;
    const char* Forward;  // the focus after each Tab from E, once round
};
// googletest finds this overload by the parameter's type and prints the name of a failing case
// instead of its raw bytes. The other case types have one for the same reason.
void PrintTo(const TOrderCase& c, std::ostream* os) { *os << c.Name; }

class TabOrder : public KeyboardForm, public testing::WithParamInterface<TOrderCase> {};

TEST_P(TabOrder, TabAndShiftTabPassThroughWindowedAndWindowlessControlsInOneOrder)
{
    GetParam().Setup(*this);
    Show();
    ASSERT_EQ(Focus(), "E") << "the first windowed control takes the focus at the start";
    std::string forward;
    std::vector<std::string> seen{"E"};
    // Collects the chain until it is back at E. Without changes seen becomes E M A B C E and
    // forward "M A B C E". The limit on seen ends the loop after ten Tabs if the chain never
    // returns, and the comparison then fails instead of hanging.
    for (;;) {
        Tab();
        forward += (forward.empty() ? "" : " ") + Focus();
        seen.push_back(Focus());
        if (Focus() == "E" || seen.size() > 10)
            break;
    }
    EXPECT_EQ(forward, GetParam().Forward);
    // Shift+Tab goes the same way back.
    for (std::size_t i = seen.size() - 1; i > 0; --i) {
        // The walk starts on the last control reached and expects the one before it each time:
        // from E at the end back to C, then B, and so on to the first E.
        BackTab();
        EXPECT_EQ(Focus(), seen[i - 1]) << "Shift+Tab from " << seen[i];
    }
    // A multi-line edit could take Tab as text, so the memo's content is checked as well as the
    // focus.
    EXPECT_EQ(M->Text().find('\t'), std::string::npos) << "Tab inserts nothing into the memo";
}

// The strings begin with the control after E. With A at 0 and C at 1 the chain is E A C M B, with
// the orders 0 0 1 1 -1: equal orders follow creation, and -1 comes after every set order. The
// same holds when M goes back to -1: it was created last, so it follows B and C.
INSTANTIATE_TEST_SUITE_P(Cases, TabOrder, testing::Values(
    TOrderCase{"WindowedFirstThenImageButtonsInCreationOrder", [](KeyboardForm&) {}, "M A B C E"},
    TOrderCase{"DisabledIsPassedOver", [](KeyboardForm& f) { f.B->SetEnabled(false); }, "M A C E"},
    TOrderCase{"HiddenIsPassedOver", [](KeyboardForm& f) { f.B->SetVisible(false); }, "M A C E"},
    TOrderCase{"WithoutTabStopIsPassedOver", [](KeyboardForm& f) { f.A->SetTabStop(false); }, "M B C E"},
    TOrderCase{"AnOrderOfItsOwnSortsItAmongTheWindowed", [](KeyboardForm& f) { f.C->SetTabOrder(1); f.A->SetTabOrder(0); },
               "A C M B E"},
    TOrderCase{"WithoutWindowlessStopsTheSameChainServes",
               [](KeyboardForm& f) { for (auto* b : {f.A, f.B, f.C}) b->SetTabStop(false); }, "M E"},
    TOrderCase{"AMemoWithoutTabStopIsPassedOver", [](KeyboardForm& f) { f.M->SetTabStop(false); }, "A B C E"},
    TOrderCase{"OnAFormOfWindowedControlsAloneTabStopOffHoldsToo",
               [](KeyboardForm& f) { for (auto* b : {f.A, f.B, f.C}) b->SetTabStop(false); f.M->SetTabStop(false); }, "E"},
    TOrderCase{"AWindowedControlWithoutAnOrderComesLast",
               [](KeyboardForm& f) { f.M->SetTabOrder(-1); f.A->SetTabOrder(1); }, "A B C M E"},
    TOrderCase{"ADisabledMemoIsPassedOverToo", [](KeyboardForm& f) { f.M->SetEnabled(false); }, "A B C E"}),
    [](const testing::TestParamInfo<TOrderCase>& info) { return std::string(info.param.Name); });

TEST_F(KeyboardForm, AClickNeitherTakesTheFocusOntoAnImageButtonNorChangesTheFocusedOne)
{
    Show();
    QWindow* window = WidgetOf(F)->windowHandle();
    // The click goes to the window, not to a widget, because an image button is windowless. The
    // position decides who gets it.
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(A->Left() + 5, A->Top() + 5));
    Pump();
    EXPECT_EQ(Trace, "click:A");
    EXPECT_EQ(Focus(), "E");
    // Two Tabs from E pass the memo and reach A. Many tests below use the same two steps.
    Tab();
    Tab();
    ASSERT_EQ(Focus(), "A");
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(B->Left() + 5, B->Top() + 5));
    Pump();
    EXPECT_EQ(Focus(), "A") << "the focused image button keeps the focus";
    EXPECT_TRUE(A->ShowsFocus());
    EXPECT_EQ(FocusFrame(A).Dots, FocusFrame(A).Differing);
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(E->Left() + 5, E->Top() + 5));
    Pump();
    EXPECT_EQ(Focus(), "E") << "a click into the edit box takes the focus there";
    EXPECT_FALSE(A->ShowsFocus());
    EXPECT_EQ(FocusFrame(A).Differing, 0);
}

TEST_F(KeyboardForm, FocusSettersRefuseWhatCannotBe)
{
    // A is windowless and E is windowed, and both have to keep the same limits: -1 is the lowest
    // order accepted and MaxTabOrder the highest.
    for (TControl* c : std::initializer_list<TControl*>{A, E}) {
        EXPECT_THROW(c->SetTabOrder(-2), ERangeError) << c->Name();
        EXPECT_THROW(c->SetTabOrder(MaxTabOrder + 1), ERangeError) << c->Name();
    }
    EXPECT_EQ(A->TabOrder(), -1) << "a refused order changes nothing";
    EXPECT_EQ(E->TabOrder(), 0);
    // The order is set while the stop is off, to show that the two properties do not affect each
    // other.
    E->SetTabStop(false);
    E->SetTabOrder(2);
    EXPECT_FALSE(E->TabStop()) << "an order does not turn the stop back on";
    E->SetTabStop(true);
    A->SetTabOrder(MaxTabOrder);
    EXPECT_EQ(A->TabOrder(), MaxTabOrder);
    Show();
    A->SetEnabled(false);
    EXPECT_FALSE(A->CanFocus());
    EXPECT_THROW(A->SetFocus(), EInvalidOperation);
    TLabel label(F);
    label.SetParent(F);
    EXPECT_FALSE(label.CanFocus()) << "a caption takes no focus";
    EXPECT_THROW(label.SetFocus(), EInvalidOperation);
}

// ---- the focus rectangle ------------------------------------------------------------------------

TEST_F(KeyboardForm, TheFocusRectangleShowsOnlyForFocusFromTheKeyboardAndGoesWithTheFocus)
{
    Show();
    // Counts the expected dots apart from FocusFrame(). The outline of 38 by 28 pixels has 128
    // pixels, and every second one is a dot, which gives 64.
    const int dots = [&] {
        int n = 0;
        for (int y = 1; y <= 28; ++y)
            for (int x = 1; x <= 38; ++x)
                n += (x == 1 || y == 1 || x == 38 || y == 28) && (x + y) % 2 == 0;
        return n;
    }();
    EXPECT_EQ(FocusFrame(A).Differing, 0) << "nothing before the focus comes";
    Tab();
    Tab();
    ASSERT_EQ(Focus(), "A");
    TFrame f = FocusFrame(A);
    EXPECT_EQ(f.Differing, dots) << "every other pixel one inside the bounds, nothing else";
    EXPECT_EQ(f.Dots, dots);
    EXPECT_EQ(FocusFrame(B).Differing, 0);
    Tab();
    EXPECT_EQ(FocusFrame(A).Differing, 0) << "it goes with the focus";
    // FocusFrame() takes the colour from the middle of the button, so the dots are checked against
    // whichever bitmap B shows at the time.
    EXPECT_EQ(FocusFrame(B).Dots, dots) << "over the bitmap the check box shows";
    BackTab();
    EXPECT_EQ(FocusFrame(A).Dots, dots);
    // Window deactivation takes it away and activation brings it back.
    TForm other(Application, 0);
    other.Show();
    // Makes the other form the active window without any input, so only activation changes, not
    // the control A's form will return to.
    QApplication::setActiveWindow(WidgetOf(&other));
    Pump();
    EXPECT_EQ(FocusFrame(A).Differing, 0);
    QApplication::setActiveWindow(WidgetOf(F));
    Pump();
    EXPECT_EQ(Focus(), "A");
    EXPECT_EQ(FocusFrame(A).Dots, dots);

    // Focus given in code shows nothing until a key is used on the button.
    E->SetFocus();
    Pump();
    // The focus comes from E by a call and not by Tab, so C has the focus and yet shows no
    // rectangle.
    C->SetFocus();
    Pump();
    EXPECT_EQ(Focus(), "C");
    EXPECT_EQ(FocusFrame(C).Differing, 0);
    Down(Qt::Key_Space);
    Up(Qt::Key_Space);
    EXPECT_EQ(FocusFrame(C).Dots, dots);
}

// The focus moves inside SetEnabled and SetVisible themselves: the checks after them run without
// pumping messages.
TEST_F(KeyboardForm, DisablingOrHidingTheFocusedButtonPassesTheFocusOnAsTabWould)
{
    Show();
    Tab();
    Tab();
    ASSERT_EQ(Focus(), "A");
    A->SetEnabled(false);
    EXPECT_EQ(Focus(), "B") << "on to the next control, as in Qt";
    EXPECT_FALSE(A->ShowsFocus());
    EXPECT_TRUE(B->ShowsFocus());
    // A is still disabled and B now hidden, so C is the only image button left that can take the
    // focus.
    B->SetVisible(false);
    EXPECT_EQ(Focus(), "C");
    Tab();
    EXPECT_EQ(Focus(), "E") << "Tab goes on from where the focus went";
    // An image button that disables itself from its own OnClick, by Space.
    A->SetEnabled(true);
    // The focus is on E, so going back wraps round to C. B is still hidden and A, though enabled
    // again, lies further back.
    BackTab();
    ASSERT_EQ(Focus(), "C");
    // The handler takes the focus away from the button whose click is still being handled, so the
    // button has to finish its release after it has lost the focus.
    C->SetOnClick([this](TObject*) { C->SetEnabled(false); });
    Down(Qt::Key_Space);
    Up(Qt::Key_Space);
    EXPECT_EQ(Focus(), "E") << "round the end to the first";
    delete C;
    // From here Focus() must have its answer before it comes to C. It does, because E and M are
    // asked first and Tab leads to M.
    C = nullptr;
    Tab();
    EXPECT_EQ(Focus(), "M");
}

// The window inactive while the focused button is hidden or disabled: when it is active again,
// the focus is on the next control, and Space clicks nothing hidden or disabled.
struct TAwayCase {
    const char* Name;
    // Applied to A while its window is inactive and no control of the form has the focus.
    std::function<void(TQLXImageButton*)> Change;
};
void PrintTo(const TAwayCase& c, std::ostream* os) { *os << c.Name; }

class ChangedWhileAway : public KeyboardForm, public testing::WithParamInterface<TAwayCase> {};

TEST_P(ChangedWhileAway, TheFocusGoesOnAndSpaceClicksOnlyWhereItIs)
{
    Show();
    Tab();
    Tab();
    ASSERT_EQ(Focus(), "A");
    TForm other(Application, 0);
    other.Show();
    QApplication::setActiveWindow(WidgetOf(&other));
    Pump();
    // Makes sure the form has really lost the focus. Otherwise the change would follow the
    // ordinary path of the test before this one.
    ASSERT_EQ(Focus(), "-");
    GetParam().Change(A);
    QApplication::setActiveWindow(WidgetOf(F));
    Pump();
    EXPECT_EQ(Focus(), "B");
    EXPECT_FALSE(A->ShowsFocus());
    // Assistive tools read these states, so they have to agree with what is painted.
    EXPECT_EQ(A->AccessibleStates() & asFocused, 0u);
    EXPECT_EQ(FocusFrame(A).Differing, 0) << "no focus rectangle on A";
    EXPECT_TRUE(B->ShowsFocus());
    Down(Qt::Key_Space);
    Up(Qt::Key_Space);
    // One token only: the single Space went to B, turned the check box on, and A got no click.
    EXPECT_EQ(Trace, "click:B*");
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangedWhileAway, testing::Values(
    TAwayCase{"Hidden", [](TQLXImageButton* b) { b->SetVisible(false); }},
    TAwayCase{"Disabled", [](TQLXImageButton* b) { b->SetEnabled(false); }}),
    [](const testing::TestParamInfo<TAwayCase>& info) { return std::string(info.param.Name); });

// ---- Space, Escape ------------------------------------------------------------------------------

enum TKeyStep { SpaceDown, SpaceRepeat, SpaceUp, Escape, TabAway, ClickEdit, Disable, LookA, LookB, RaisingOnClick };
struct TSpaceCase {
    const char* Name;
    // A pointer to member, because the table is built before any form exists. The test applies it
    // to its own fixture.
    TQLXImageButton* KeyboardForm::* Target;
    std::vector<TKeyStep> Steps;
    const char* Trace;
};
void PrintTo(const TSpaceCase& c, std::ostream* os) { *os << c.Name; }

class SpaceKey : public KeyboardForm, public testing::WithParamInterface<TSpaceCase> {};

TEST_P(SpaceKey, PressesAsTheLeftButtonDoesAndClicksOnRelease)
{
    Show();
    TQLXImageButton* target = this->*GetParam().Target;
    // Ends only when the target is reached, so each case must name a button that is in the tab
    // chain.
    while (Focus() != target->Name())
        Tab();
    for (TKeyStep step : GetParam().Steps) {
        switch (step) {
        case SpaceDown: Down(Qt::Key_Space); break;
        // The window system repeats a held key: a release and a press, both marked as repeats.
        case SpaceRepeat: Up(Qt::Key_Space, true); Down(Qt::Key_Space, true); break;
        // Goes to whatever has the focus by now. After TabAway that is B, which never saw the
        // press and so must not click. After ClickEdit it is the edit box.
        case SpaceUp: Up(Qt::Key_Space); break;
        case Escape: Key(Qt::Key_Escape); break;
        case TabAway: Tab(); break;
        case ClickEdit:
            QTest::mouseClick(WidgetOf(F)->windowHandle(), Qt::LeftButton, {}, QPoint(E->Left() + 5, E->Top() + 5));
            Pump();
            break;
        // Disabling passes the focus on and drops the press. The button is enabled again at once,
        // so that the look checked afterwards is that of a usable button.
        case Disable: target->SetEnabled(false); target->SetEnabled(true); break;
        case LookA: Note("=" + Look(A)); break;
        case LookB: Note("=" + Look(B)); break;
        case RaisingOnClick:
            // The exception leaves OnClick in the middle of the release and ends up as a message
            // box with the text "boom.".
            target->SetOnClick([this](TObject*) { Note("click"); throw Exception("boom"); });
            // Records the look at the moment the box is up. "=Glyph" there proves that the press
            // was released before the box and not after it.
            Boxes.OnShow = [this](const TMessageBoxRequest& box) { Note("box:" + box.Text + "=" + Look(A)); };
            break;
        }
    }
    EXPECT_EQ(Trace, GetParam().Trace);
    // Whatever the steps were, no button may be left pressed at the end.
    EXPECT_EQ(target->DrawType(), dtUp);
}

// In the check box case, holding Space on the unchecked button still shows Glyph. The look changes
// only with the toggle on release, to Down when checked and back to Glyph at the next click.
INSTANTIATE_TEST_SUITE_P(Cases, SpaceKey, testing::Values(
    TSpaceCase{"HeldShowsDownAndTheReleaseClicks", &KeyboardForm::A, {LookA, SpaceDown, LookA, SpaceUp, LookA},
               "=Glyph =Down click:A =Glyph"},
    TSpaceCase{"RepeatsWhileHeldClickOnce", &KeyboardForm::A, {SpaceDown, SpaceRepeat, SpaceRepeat, LookA, SpaceUp},
               "=Down click:A"},
    TSpaceCase{"ACheckBoxTogglesOnTheReleaseAndOnClickSeesTheNewState", &KeyboardForm::B,
               {SpaceDown, LookB, SpaceUp, LookB, SpaceDown, SpaceUp, LookB}, "=Glyph click:B* =Down click:B =Glyph"},
    TSpaceCase{"EscapeWhileHeldCancelsWithoutAClick", &KeyboardForm::A, {SpaceDown, Escape, LookA, SpaceUp, LookA},
               "=Glyph =Glyph"},
    TSpaceCase{"TabWhileHeldCancelsWithoutAClick", &KeyboardForm::A, {SpaceDown, TabAway, LookA, SpaceUp}, "=Glyph"},
    TSpaceCase{"AClickElsewhereWhileHeldCancelsWithoutAClick", &KeyboardForm::A, {SpaceDown, ClickEdit, LookA, SpaceUp},
               "=Glyph"},
    TSpaceCase{"DisablingWhileHeldCancelsWithoutAClick", &KeyboardForm::A, {SpaceDown, Disable, LookA, SpaceUp},
               "=Glyph"},
    TSpaceCase{"ARaisingOnClickReleasesThePressBeforeTheBox", &KeyboardForm::A,
               {RaisingOnClick, SpaceDown, LookA, SpaceUp, LookA}, "=Down click box:boom.=Glyph =Glyph"}),
    [](const testing::TestParamInfo<TSpaceCase>& info) { return std::string(info.param.Name); });

// The counterpart of the raising case: here OnClick is still running while the box is up, so the
// button stays down and comes up only after the handler has returned.
TEST_F(KeyboardForm, AnOnClickThatAsksKeepsThePressedLookUntilItReturns)
{
    Show();
    A->SetOnClick([this](TObject*) { MessageBox(F, "quit?", "", MB_YESNO); });
    Boxes.OnShow = [this](const TMessageBoxRequest&) { Note("box=" + Look(A)); };
    Tab();
    Tab();
    Down(Qt::Key_Space);
    Up(Qt::Key_Space);
    Note("=" + Look(A));
    EXPECT_EQ(Trace, "box=Down =Glyph");
    EXPECT_EQ(Focus(), "A");
}

// ---- the context-menu key ------------------------------------------------------------------------

// Records where it is asked to open instead of opening.
class TRecordingMenu : public TPopupMenu {
public:
    // Keeps a reference to the caller's string, so that string has to live as long as Popup() may
    // be called.
    TRecordingMenu(TComponent* owner, std::string& trace) : TPopupMenu(owner), FTrace(trace) {}
    void Popup(int x, int y) override { FTrace += (FTrace.empty() ? "" : " ") + Name() + "@" + std::to_string(x) + "," + std::to_string(y); }
private:
    std::string& FTrace;
};

struct TMenuKeyCase {
    const char* Name;
    int Key;
    Qt::KeyboardModifiers Mods;
    // Handled is the answer A's OnContextPopup gives. True means the event has been dealt with and
    // no menu opens.
    bool ButtonHasMenu, Handled;
    const char* Trace; // A's OnContextPopup, then the menu that opened where, relative to A's middle
};
void PrintTo(const TMenuKeyCase& c, std::ostream* os) { *os << c.Name; }

class MenuKey : public KeyboardForm, public testing::WithParamInterface<TMenuKeyCase> {};

TEST_P(MenuKey, OpensTheFocusedButtonsPopupMenuAtTheButtonAsARightClickDoes)
{
    const TMenuKeyCase& k = GetParam();
    // Kept apart from Trace, because the screen coordinates in it have to be rewritten before they
    // can be compared with a fixed string.
    std::string menus;
    auto* own = new TRecordingMenu(F, menus);
    own->SetName("Own");
    auto* form = new TRecordingMenu(F, menus);
    form->SetName("FormMenu");
    // The form has a menu in every case. When the button has its own, that one must win, and the
    // form's must not open as well.
    F->SetPopupMenu(form);
    if (k.ButtonHasMenu)
        A->SetPopupMenu(own);
    // The key has no mouse position, and the handler is told so by the point -1,-1. The menu
    // itself still opens at the middle of the button.
    A->SetOnContextPopup([&](TObject*, TPoint p, bool& handled) {
        Note("popup:" + std::to_string(p.X) + "," + std::to_string(p.Y));
        handled = k.Handled;
    });
    Show();
    Tab();
    Tab();
    ASSERT_EQ(Focus(), "A");
    Key(k.Key, k.Mods);
    TPoint middle = A->ClientToScreen({A->Width() / 2, A->Height() / 2});
    std::string at = "@" + std::to_string(middle.X) + "," + std::to_string(middle.Y);
    // Turns the expected screen position into "@middle", since the real numbers depend on where
    // the window stands. A menu opened elsewhere keeps its numbers, so a failure shows where it
    // went.
    for (std::size_t p; (p = menus.find(at)) != std::string::npos;)
        menus.replace(p, at.size(), "@middle");
    if (!menus.empty())
        Note(menus);
    EXPECT_EQ(Trace, k.Trace);
    EXPECT_EQ(Focus(), "A");
}

// Ctrl with the menu key and F10 without Shift expect an empty trace: not even OnContextPopup may
// be called.
INSTANTIATE_TEST_SUITE_P(Cases, MenuKey, testing::Values(
    TMenuKeyCase{"MenuKey", Qt::Key_Menu, {}, true, false, "popup:-1,-1 Own@middle"},
    TMenuKeyCase{"ShiftF10", Qt::Key_F10, Qt::ShiftModifier, true, false, "popup:-1,-1 Own@middle"},
    TMenuKeyCase{"WithoutAMenuOfItsOwnTheFormsOpensAtTheButton", Qt::Key_Menu, {}, false, false, "popup:-1,-1 FormMenu@middle"},
    TMenuKeyCase{"TakenByOnContextPopup", Qt::Key_Menu, {}, true, true, "popup:-1,-1"},
    TMenuKeyCase{"F10AloneIsNoMenuKey", Qt::Key_F10, {}, true, false, ""},
    TMenuKeyCase{"CtrlMenuIsNot", Qt::Key_Menu, Qt::ControlModifier, true, false, ""}),
    [](const testing::TestParamInfo<TMenuKeyCase>& info) { return std::string(info.param.Name); });

// ---- Return and Escape: the default and the cancel button ---------------------------------------

struct TDialogKeyCase {
    const char* Name;
    std::function<void(KeyboardForm&)> Setup;
    const char* FocusOn; // E, M, or the name of a button reached by Tab
    const char* Trace;   // after Return, then Escape
};
void PrintTo(const TDialogKeyCase& c, std::ostream* os) { *os << c.Name; }

class DialogKeys : public KeyboardForm, public testing::WithParamInterface<TDialogKeyCase> {};

TEST_P(DialogKeys, ReturnClicksTheDefaultButtonAndEscapeTheCancelButton)
{
    A->SetDefault(true);
    C->SetCancel(true);
    // Comes after Default and Cancel are set, so that a case can take them away again or make
    // their buttons unable to answer.
    GetParam().Setup(*this);
    Show();
    // Counted, so that a control Tab cannot reach fails at the assertion below instead of looping
    // for ever.
    for (int i = 0; i < 8 && Focus() != GetParam().FocusOn; ++i)
        Tab();
    ASSERT_EQ(Focus(), GetParam().FocusOn);
    int lines = M->Lines()->Count();
    Key(Qt::Key_Return);
    // Separates what Return did from what Escape did: "| click:C" says that Return clicked nothing
    // and Escape clicked C.
    Note("|");
    Key(Qt::Key_Escape);
    EXPECT_EQ(Trace, GetParam().Trace);
    EXPECT_EQ(Focus(), GetParam().FocusOn) << "neither key moves the focus";
    // The comparison adds 1 for the memo and 0 for the others. Return breaks a line only when the
    // memo has the focus.
    EXPECT_EQ(M->Lines()->Count(), lines + (std::string(GetParam().FocusOn) == "M"));
}

// From B, Return clicks A: a focused image button does not take Return for itself, only Space
// clicks it. In the memo Return stays text, while Escape still reaches the cancel button.
INSTANTIATE_TEST_SUITE_P(Cases, DialogKeys, testing::Values(
    TDialogKeyCase{"FromTheEditBox", [](KeyboardForm&) {}, "E", "click:A | click:C"},
    TDialogKeyCase{"FromAnotherImageButton", [](KeyboardForm&) {}, "B", "click:A | click:C"},
    TDialogKeyCase{"FromTheDefaultButtonItself", [](KeyboardForm&) {}, "A", "click:A | click:C"},
    TDialogKeyCase{"TheMemoKeepsItsReturns", [](KeyboardForm&) {}, "M", "| click:C"},
    TDialogKeyCase{"NeitherDisabledNorHiddenButtonsAnswer",
                   [](KeyboardForm& f) { f.A->SetEnabled(false); f.C->SetVisible(false); }, "E", "|"},
    TDialogKeyCase{"WithoutDefaultOrCancelNothingHappens",
                   [](KeyboardForm& f) { f.A->SetDefault(false); f.C->SetCancel(false); }, "B", "|"}),
    [](const testing::TestParamInfo<TDialogKeyCase>& info) { return std::string(info.param.Name); });

// ---- the demonstration --------------------------------------------------------------------------

class MainFormKeys : public TFreshApplication {
protected:
    void SetUp() override
    {
        TFreshApplication::SetUp();
        Application->CreateForm(Form1);
        Form1->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(Form1)->windowHandle()));
        Pump();
    }
    void TearDown() override
    {
        // Form1 is a global that outlives the test, so it is cleared before the base class tears
        // down and no later test finds an old pointer.
        Form1 = nullptr;
        TFreshApplication::TearDown();
    }
    static void TabTo(TQLXImageButton* b)
    {
        // Stops as soon as the button has the focus, and after ten Tabs at most. The assertion
        // then reports the button by name.
        for (int i = 0; i < 10 && !b->Focused(); ++i)
            Tab();
        ASSERT_TRUE(b->Focused()) << b->Name();
    }
};

TEST_F(MainFormKeys, SpaceOnQLXImageButton3WritesTrueThenFalseAndOnQLXImageButton2Asks)
{
    ASSERT_TRUE(Form1->Edit1->Focused());
    Tab();
    ASSERT_TRUE(Form1->Memo1->Focused());
    TabTo(Form1->QLXImageButton3);
    // The first Space checks the button and the second unchecks it. The edit box has to show the
    // new state each time.
    for (const char* want : {"True", "False"}) {
        Down(Qt::Key_Space);
        Up(Qt::Key_Space);
        EXPECT_EQ(Form1->Edit1->Text(), want);
    }
    // The answers are used in order: No for the first question, Yes for the second.
    TBoxRecorder boxes({IDNO, IDYES});
    BackTab();
    ASSERT_TRUE(Form1->QLXImageButton2->Focused());
    Down(Qt::Key_Space);
    Up(Qt::Key_Space);
    // An assertion and not an expectation, because the next line reads the first box and needs it
    // to exist.
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, "감사합니다. 종료할까요???");
    EXPECT_FALSE(Application->Terminated()) << "No keeps the program";
    // Neither key may ask the question again. If one did, it would use up the Yes meant for the
    // last step.
    Key(Qt::Key_Return);
    Key(Qt::Key_Escape);
    EXPECT_EQ(boxes.Boxes.size(), 1u) << "the demo has neither a default nor a cancel button";
    Down(Qt::Key_Space);
    Up(Qt::Key_Space);
    EXPECT_EQ(boxes.Boxes.size(), 2u);
    EXPECT_TRUE(Application->Terminated()) << "Yes closes the main form";
}

} // namespace
