// Pointer states and clicks of the image button, driven the way a user drives them: QTest hands
// window-system mouse events to the form's window, Qt delivers them, the form routes them to its
// windowless controls, and each Application->ProcessMessages() ends with the idle pointer tracking.
#include "QLXImageButton.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "controls_p.h"
#include "pointer.h"
#include "graphics_p.h"
#include "stdctrls.h"

#include <QCoreApplication>
#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QMessageBox>
#include <QScreen>
#include <QStyleHints>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace qlx;

namespace QTestPrivate {
// QtTest's own record of the buttons held down, declared here by hand so that the fixtures can
// clear it. It outlives a test: a script that ends with a button still pressed, such as a press
// cancelled by a box, would otherwise hand that button on to the next test's events.
extern Q_TESTLIB_EXPORT Qt::MouseButtons qtestMouseButtons;
}

namespace {

// ---- the pointer ------------------------------------------------------------------------------

// Mouse events for the form's window, as the window system would deliver them, each followed by
// a turn of the message loop so that idle tracking runs as it does between a user's moves.
class TPointer {
public:
    // Keeps a plain pointer to the form and owns nothing. The form must have been shown before the
    // first event, because a widget has no window handle until its native window exists.
    explicit TPointer(TForm* form) : FForm(form) {}
    QWindow* Window() const { return WidgetOf(FForm)->windowHandle(); }

    // QTest takes the null point for "the middle of the window"; nothing here aims at (0, 0).
    void Move(QPoint at) { QTest::mouseMove(Window(), at); Idle(); }
    // A move and a press that arrive together: no idle time between them.
    void MoveAndPress(QPoint at)
    {
        // Both events go out before the loop turns, so the press reaches the new control while
        // tracking still has the old one under the pointer. That is why the script using this
        // expects A's "down:L >Down" ahead of its "enter >Over".
        QTest::mouseMove(Window(), at);
        QTest::mousePress(Window(), Qt::LeftButton, {}, at);
        Idle();
    }
    // Leaves the button held, so a matching Release has to follow unless the script wants a press
    // that stays open. The modifier keys travel with this event alone and are not remembered for
    // the release.
    void Press(Qt::MouseButton button, QPoint at, Qt::KeyboardModifiers keys = {})
    {
        QTest::mousePress(Window(), button, keys, at);
        Idle();
    }
    void Release(Qt::MouseButton button, QPoint at, Qt::KeyboardModifiers keys = {})
    {
        QTest::mouseRelease(Window(), button, keys, at);
        Idle();
    }
    // Press and release are separated by a turn of the loop, so idle tracking runs while the
    // button is down, unlike in DoubleClick below.
    void Click(QPoint at) { Press(Qt::LeftButton, at); Release(Qt::LeftButton, at); }
    // QTest sends the whole series of press, release, second press and release in one call. The
    // loop turns once, after the last of them, so tracking does not run between the two clicks.
    void DoubleClick(Qt::MouseButton button, QPoint at) { QTest::mouseDClick(Window(), button, {}, at); Idle(); }
    // QTest offers no call for entering a window, so the event is built here and sent straight to
    // the window. It needs the global position as well as the local one, hence the mapping.
    void Enter(QPoint at)
    {
        QEnterEvent event(at, at, Window()->mapToGlobal(QPointF(at)));
        QCoreApplication::sendEvent(Window(), &event);
        Idle();
    }
    // Tells the window that the pointer has gone without moving it or releasing a button. Sent
    // while a button is held, it leaves the pressed look alone, as one of the scripts checks.
    void Leave()
    {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(Window(), &event);
        Idle();
    }
    static void Idle() { Application->ProcessMessages(); }

private:
    TForm* FForm;
};

// The names that follow ">" in the traces. The scripts compare them as text, so a changed name
// here changes every expected trace that has it.
const char* StateName(TDrawType t)
{
    switch (t) {
    case dtDisable: return "Disable";
    case dtDown: return "Down";
    case dtOver: return "Over";
    case dtUp: return "Up";
    }
    return "?";
}

// An image button that writes down what reaches it: the two pointer messages as its window
// procedure sees them, its events, and its draw state at each repaint request. A trailing "*"
// marks Checked true at that moment.
class TTracedButton : public TQLXImageButton {
public:
    using TQLXImageButton::TQLXImageButton;
    // Tokens in the order they came, with one space between them and none at either end, so that
    // the whole string can be compared with a script's.
    std::string Trace;
    // Stays false while the fixture sets the button up; otherwise the repaints caused by assigning
    // bitmaps, disabling and showing would stand at the front of the trace.
    bool Recording = false;

    void Note(const std::string& token)
    {
        if (Recording)
            Trace += (Trace.empty() ? "" : " ") + token;
    }
    // Empty for a push button whatever Checked says, so the star appears in check box scripts
    // alone.
    std::string Mark() const { return CheckBoxButton() && Checked() ? "*" : ""; }

    // Notes the message before the inherited procedure handles it. The repaint which that handling
    // asks for then comes after its cause, giving "enter >Over" and not ">Over enter".
    void WndProc(TMessage& message) override
    {
        if (message.Msg == 0xB013)
            Note("enter");
        else if (message.Msg == 0xB014)
            Note("leave");
        TQLXImageButton::WndProc(message);
    }
    // Reads the draw state at the moment of the request, not when the paint comes later. A check
    // box click therefore shows both of its requests, ">Down" for the press and ">Down*" once it
    // is checked, although the look may be painted once.
    void Invalidate() override
    {
        Note(std::string(">") + StateName(DrawType()) + Mark());
        TQLXImageButton::Invalidate();
    }
};

// Takes a button that is neither left nor right for the middle one. The 2 marks the second press
// of a double click: left with ssDouble gives "L2". A caller that names the shift state itself
// passes 0 to leave the 2 out.
std::string ButtonToken(TMouseButton b, TShiftState shift)
{
    std::string s = b == mbLeft ? "L" : b == mbRight ? "R" : "M";
    return (shift & ssDouble) ? s + "2" : s;
}

// Gives the button handlers that write to its own trace. Build calls this through MakeButton first
// and may then replace OnClick or OnMouseDown, so those setups write a plainer token. OnClick adds
// the mark when it runs, which shows that a check box has toggled before its handler hears of the
// click.
void TraceEvents(TTracedButton* b)
{
    b->SetOnMouseDown([b](TObject*, TMouseButton button, TShiftState shift, int, int) { b->Note("down:" + ButtonToken(button, shift)); });
    b->SetOnMouseUp([b](TObject*, TMouseButton button, TShiftState shift, int, int) { b->Note("up:" + ButtonToken(button, shift)); });
    b->SetOnClick([b](TObject*) { b->Note("click" + b->Mark()); });
    b->SetOnDblClick([b](TObject*) { b->Note("dbl"); });
    b->SetOnStartDrag([b](TObject*, TDragObject*&) { b->Note("drag"); });
    b->SetOnEndDrag([b](TObject*, TObject*, int, int) { b->Note("drop"); });
}

// A solid bitmap, so that one pixel tells which of the four a button shows.
void Fill(TBitmap& bitmap, int width, int height, TColor color)
{
    // A format without alpha, so the colour read back from the rendered form is exactly the one
    // filled in, with nothing of the background blended into it.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(ToQColor(color));
    TBitmapAccess::SetImage(bitmap, image);
}

// ---- the scripts --------------------------------------------------------------------------------

// Where an action happens: on A, elsewhere on A, on B, where A and B overlap (when they do), on
// the form's bare background, or outside the window.
enum TWhere { onA, onA2, onB, onBoth, onForm, offWindow };
// The actions from Move to Leave end with a turn of the message loop; enabling, disabling and
// looking do not. What a trace shows right after EnableA thus comes from SetEnabled itself and not
// from idle tracking.
enum TAction { Move, MoveAndPress, Press, Release, DoubleClick, Enter, Leave, ShowBox, EnableA, DisableA, LookA, LookB };
// The defaults keep the scripts short: {Press} is a left press on A and {Press, onA, R} a right
// one. Actions that happen nowhere in particular, such as ShowBox or LookA, ignore the place.
struct TStep {
    TAction Action;
    TWhere Where = onA;
    Qt::MouseButton Button = Qt::LeftButton;
    Qt::KeyboardModifiers Keys = {};
};

// What a handler of A does, shared by OnClickA and OnMouseDownA. Build acts on ocShowBox, ocRaise
// and ocDisable for the click and on ocRaise and ocAbort for the press; any other pairing keeps
// the plain tracing handler.
enum TOnClick { ocNothing, ocShowBox, ocRaise, ocAbort, ocDisable };
// A script names just the fields in which it differs from two enabled push buttons side by side.
// Designated initializers must follow the order of declaration, so moving a field here can stop
// scripts such as {.Overlap = true, .EnabledB = false} from compiling.
struct TSetup {
    bool CheckBox = false;
    bool GlyphOver = true;
    bool EnabledA = true;
    bool DragA = false;
    TOnClick OnClickA = ocNothing;
    bool Overlap = false; // B lies partly over A
    bool EnabledB = true;
    bool DesigningA = false;
    TOnClick OnMouseDownA = ocNothing; // ocRaise: an Exception, ocAbort: an EAbort
};

// One row of the table. The three traces are kept apart, so the order of events within A, within B
// and within the form is checked, but not how the three interleave. An empty string is an
// expectation too: nothing may have arrived.
struct TScript {
    const char* Name;
    TSetup Setup;
    std::vector<TStep> Steps;
    const char* TraceA;
    const char* TraceB;
    const char* TraceForm; // mouse events the form handled itself
};

// GoogleTest finds this by the argument's type and prints the script's name in a failure; without
// it the parameter would be shown as raw bytes.
void PrintTo(const TScript& s, std::ostream* os) { *os << s.Name; }

// Look compares single pixels with these for equality, so they must differ from one another and
// from the form's own colour.
constexpr TColor GlyphColor = clRed, DownColor = clLime, OverColor = clBlue;

// A form with two traced image buttons, A and B, shown with the pointer outside its window.
class TwoButtons : public TFreshApplication {
protected:
    // Also writes down the pointer messages that a child passes on to it ("heard:enter").
    struct TTracedForm : TForm {
        using TForm::TForm;
        std::string Trace;
        bool Recording = false;
        void Note(const std::string& token)
        {
            if (Recording)
                Trace += (Trace.empty() ? "" : " ") + token;
        }
        // Runs for the form's own messages as well; the test of LParam picks out those counted as
        // passed on. No script expects a "heard" token, so one that turns up makes the comparison
        // of TraceForm fail.
        void WndProc(TMessage& message) override
        {
            if ((message.Msg == 0xB013 || message.Msg == 0xB014) && message.LParam)
                Note(message.Msg == 0xB013 ? "heard:enter" : "heard:leave");
            TForm::WndProc(message);
        }
    };

    // Makes the form and buttons, sets them up, shows the window, moves the pointer out and starts
    // recording last. It returns void because ASSERT_TRUE leaves the function with a bare return.
    void Build(const TSetup& s)
    {
        // Begins with no button held, whatever the test before left pressed.
        QTestPrivate::qtestMouseButtons = {};
        FForm = new TTracedForm(Application, 0);
        FForm->SetBounds(0, 0, 240, 120);
        FA = MakeButton("A", 20, 20, s.GlyphOver);
        // With Overlap, B starts at 40 and covers the right half of A's bitmap, which spans 20 to
        // 60. Without it B starts at 120, clear of A. B is made second and is the one that lies on
        // top, as the overlap scripts expect.
        FB = MakeButton("B", s.Overlap ? 40 : 120, 20, true);
        FA->SetCheckBox(s.CheckBox);
        FA->SetEnabled(s.EnabledA);
        FB->SetEnabled(s.EnabledB);
        if (s.DragA)
            FA->SetDragMode(dmAutomatic);
        if (s.DesigningA)
            FA->SetDesigning(true, false);
        // These handlers take the place of the one from TraceEvents, so they note "click"
        // themselves to keep the token in the trace.
        switch (s.OnClickA) {
        case ocNothing: break;
        case ocShowBox:
            // The box opens inside OnClick, before the button has had its mouse-up. The trace
            // "click box:quit?=Down up:L" rests on that: A still looks pressed while the question
            // stands.
            FA->SetOnClick([this](TObject*) { FA->Note("click"); MessageBox(FForm, "quit?", "", MB_YESNO); });
            break;
        case ocRaise:
            // The exception leaves the handler and ends up in an error box. Its text arrives as
            // "boom." with a full stop added, which is how the expected trace has it.
            FA->SetOnClick([this](TObject*) { FA->Note("click"); throw Exception("boom"); });
            break;
        case ocDisable:
            FA->SetOnClick([this](TObject*) { FA->Note("click"); FA->SetEnabled(false); });
            break;
        case ocAbort: break;
        }
        // The replaced handler notes a plain "down" without the button, so these scripts read
        // "down up:L" where others read "down:L". Noting comes before throwing, or the trace would
        // not show that the handler ran.
        if (s.OnMouseDownA == ocRaise || s.OnMouseDownA == ocAbort) {
            bool abort = s.OnMouseDownA == ocAbort;
            FA->SetOnMouseDown([this, abort](TObject*, TMouseButton, TShiftState, int, int) {
                FA->Note("down");
                if (abort)
                    throw EAbort("");
                throw Exception("boom");
            });
        }
        // The form's handlers hear presses that no button took, for example "down:L click up:L"
        // when A is disabled. They prove that such a press falls through to the form and is not
        // lost.
        FForm->SetOnMouseDown([this](TObject*, TMouseButton b, TShiftState sh, int, int) { Note("down:" + ButtonToken(b, sh)); });
        FForm->SetOnMouseUp([this](TObject*, TMouseButton b, TShiftState sh, int, int) { Note("up:" + ButtonToken(b, sh)); });
        FForm->SetOnClick([this](TObject*) { Note("click"); });
        FForm->Show();
        // The window must be on screen before the pointer helper sends it anything.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(FForm)->windowHandle()));
        // Start with the pointer outside the window, as a user does.
        FPointer = std::make_unique<TPointer>(FForm);
        // A place other than the scripts' offWindow, which is (-20, -25), so that a later move
        // there is a real change of position.
        FPointer->Move({-30, -30});
        FPointer->Leave();
        // Every box the scripts bring up notes what A looks like while it is open. Meanwhile the
        // window system tells the blocked form that the pointer has left it, and the box's own
        // loop turns.
        FBoxes.OnShow = [this](const TMessageBoxRequest& r) {
            // The leave comes before the look. Taken the other way round, the look would not show
            // whether A keeps its appearance once the blocked form has lost the pointer.
            FPointer->Leave();
            FA->Note("box:" + r.Text + "=" + Look(FA));
        };
        // Last of all, so the traces begin with the first step of the script.
        FA->Recording = FB->Recording = FForm->Recording = true;
    }

    // Makes a button with a solid bitmap for each look. The position is set here but no size; the
    // points in At and Look count on a button about as large as its 40 x 30 bitmaps.
    TTracedButton* MakeButton(const char* name, int left, int top, bool glyphOver)
    {
        auto* b = new TTracedButton(FForm);
        b->SetName(name);
        b->SetParent(FForm);
        b->SetLeft(left);
        b->SetTop(top);
        TBitmap bitmap;
        Fill(bitmap, 40, 30, GlyphColor);
        b->SetGlyph(&bitmap);
        Fill(bitmap, 40, 30, DownColor);
        b->SetGlyphDown(&bitmap);
        // Left out, the button has no hover bitmap. The script for that case still expects the
        // ">Over" repaint request, but the normal glyph on the form.
        if (glyphOver) {
            Fill(bitmap, 40, 30, OverColor);
            b->SetGlyphOver(&bitmap);
        }
        TraceEvents(b);
        return b;
    }

    // Window coordinates worked out from where the buttons stand. With A at (20, 20), onA is (30,
    // 35) and onA2 is (25, 45); both lie left of x = 40, so B does not cover them even when the
    // two overlap.
    QPoint At(TWhere where) const
    {
        switch (where) {
        case onA: return {FA->Left() + 10, FA->Top() + 15};
        case onA2: return {FA->Left() + 5, FA->Top() + 25};
        // With Overlap this is x = 70, past A's right edge at 60, so the point is on B alone.
        case onB: return {FB->Left() + 30, FB->Top() + 15};
        // With Overlap this is x = 50, inside both A and B. Without it the same sum gives 130, a
        // point on B only.
        case onBoth: return {FB->Left() + 10, FB->Top() + 15};
        case onForm: return {10, 100};
        // Above and left of the window. Measured from A at (20, 20) it becomes (-40, -45), the
        // coordinates a release out here carries.
        case offWindow: return {-20, -25};
        }
        return {};
    }

    // Which bitmap the rendered form shows in the middle of the button's uncovered part.
    std::string Look(TTracedButton* b) const
    {
        // Draws the form afresh into a bitmap instead of reading the screen, so the answer is what
        // the form would show now, whether or not a pending repaint has been carried out.
        TBitmap shot;
        FForm->PaintTo(shot);
        // Ten pixels into A and thirty into B: under Overlap these are x = 30 and x = 70, where
        // neither button hides the other.
        int x = b == FA ? FA->Left() + 10 : FB->Left() + 30;
        TColor c = shot.Pixel(x, b->Top() + 15);
        if (c == GlyphColor) return "Glyph";
        if (c == DownColor) return "Down";
        if (c == OverColor) return "Over";
        // "none" means that the form's background shows where the button should be. Color may be a
        // system colour constant, so it is resolved before being compared with a real pixel.
        return c == ColorToRGB(FForm->Color()) ? "none" : "?";
    }

    void Run(const TStep& step)
    {
        QPoint at = At(step.Where);
        switch (step.Action) {
        case Move: return FPointer->Move(at);
        case MoveAndPress: return FPointer->MoveAndPress(at);
        case Press: return FPointer->Press(step.Button, at, step.Keys);
        case Release: return FPointer->Release(step.Button, at, step.Keys);
        case DoubleClick: return FPointer->DoubleClick(step.Button, at);
        case Enter: return FPointer->Enter(at);
        case Leave: return FPointer->Leave();
        // The answer does not matter here. What the step records comes from FBoxes.OnShow, which
        // adds "box:note=..." to A's trace while the box is open.
        case ShowBox: MessageBox(FForm, "note", "", MB_OK); return;
        case EnableA: return FA->SetEnabled(true);
        case DisableA: return FA->SetEnabled(false);
        case LookA: return FA->Note("=" + Look(FA));
        case LookB: return FB->Note("=" + Look(FB));
        }
    }

    void Note(const std::string& token) { FForm->Note(token); }

    TBoxRecorder FBoxes;
    TTracedForm* FForm = nullptr;
    TTracedButton* FA = nullptr;
    TTracedButton* FB = nullptr;
    std::unique_ptr<TPointer> FPointer;
};

class PointerScript : public TwoButtons, public testing::WithParamInterface<TScript> {
protected:
    // The base SetUp has to come first, since Build makes its form with Application as owner.
    void SetUp() override
    {
        TwoButtons::SetUp();
        Build(GetParam().Setup);
    }
};

TEST_P(PointerScript, GivesTheSequenceOfStatesEventsAndLooks)
{
    // Nothing is checked between steps; a script that wants to know the look midway puts a LookA
    // or LookB there, and the result becomes part of the trace.
    for (const TStep& step : GetParam().Steps)
        Run(step);
    EXPECT_EQ(FA->Trace, GetParam().TraceA);
    EXPECT_EQ(FB->Trace, GetParam().TraceB);
    EXPECT_EQ(FForm->Trace, GetParam().TraceForm);
}

constexpr Qt::MouseButton L = Qt::LeftButton, R = Qt::RightButton, M = Qt::MiddleButton;

// Traces: "enter"/"leave" are the pointer messages A or B received, ">State" a repaint request
// with the draw state it asks for, "down:L"/"up:L" (L2: with ssDouble) its mouse events, "click",
// "dbl", "drag"/"drop" its other events, "=Look" the bitmap the rendered form showed, and
// "box:Text=Look" a message box with what A looked like while it was open.
INSTANTIATE_TEST_SUITE_P(Scripts, PointerScript, testing::Values(
    TScript{"HoverWithoutGlyphOverRepaintsButShowsGlyph", {.GlyphOver = false},
            {{Move}, {LookA}, {Move, onA2}, {LookA}, {Move, onForm}, {LookA}},
            "enter >Over =Glyph =Glyph leave >Up =Glyph", "", ""},
    TScript{"HoverShowsGlyphOver", {},
            {{Move}, {LookA}, {Move, onForm}, {LookA}},
            "enter >Over =Over leave >Up =Glyph", "", ""},
    TScript{"MovingStraightFromOneButtonToAnother", {},
            {{Move}, {Move, onB}, {LookA}, {LookB}},
            "enter >Over leave >Up =Glyph", "enter >Over =Over", ""},
    TScript{"ClickShowsDownWhileHeldThenGlyphUnderThePointer", {},
            {{Move}, {Press}, {LookA}, {Release}, {LookA}, {Move, onA2}, {LookA}},
            "enter >Over down:L >Down =Down click up:L >Up =Glyph =Glyph", "", ""},
    TScript{"PressMoveOffAndReleaseOutsideGivesNoClick", {},
            {{Move}, {Press}, {Move, offWindow}, {LookA}, {Release, offWindow}, {LookA}, {Leave}},
            "enter >Over down:L >Down leave >Up =Glyph up:L =Glyph", "", ""},
    TScript{"PressMoveOffComeBackAndReleaseInsideClicks", {},
            {{Move}, {Press}, {Move, onForm}, {LookA}, {Move, onA2}, {LookA}, {Release, onA2}, {LookA}},
            "enter >Over down:L >Down leave >Up =Glyph enter >Over =Over click up:L >Up =Glyph", "", ""},
    TScript{"PressOnOneAndReleaseOnAnother", {},
            {{Move}, {Press}, {Move, onB}, {Release, onB}, {LookB}, {Move, onForm}, {Move, onB}, {LookB}},
            "enter >Over down:L >Down leave >Up up:L", "=Glyph leave enter >Over =Over", ""},
    TScript{"MovingOntoAnotherButtonAndPressingAtOnceTakesTheHoverLookAlong", {},
            {{Move, onB}, {LookB}, {MoveAndPress, onA}, {LookB}, {Release}, {Move, offWindow}, {Leave}, {LookA}, {LookB}},
            "down:L >Down enter >Over click up:L >Up leave =Glyph", "enter >Over =Over leave >Up =Glyph =Glyph", ""},
    TScript{"PressOnTheFormAndReleaseOnAButton", {},
            {{Move, onForm}, {Press, onForm}, {Move}, {Release}, {Move, onForm}, {Move}},
            "leave enter >Over", "", "down:L click up:L"},
    TScript{"DoubleClickTogglesACheckBoxOnce", {.CheckBox = true},
            {{Move}, {DoubleClick}, {LookA}},
            "enter >Over down:L >Down >Down* click* up:L >Up* dbl down:L2 >Down* up:L >Up* =Down", "", ""},
    TScript{"DoubleClickOnAPushButtonClicksOnce", {},
            {{Move}, {DoubleClick}},
            "enter >Over down:L >Down click up:L >Up dbl down:L2 >Down up:L >Up", "", ""},
    TScript{"CheckBoxLooksFollowCheckedNotThePointer", {.CheckBox = true},
            {{Move}, {LookA}, {Press}, {LookA}, {Release}, {LookA}, {Move, onForm}, {LookA}},
            "enter >Over =Glyph down:L >Down =Glyph >Down* click* up:L >Up* =Down leave =Down", "", ""},
    TScript{"RightPressShowsDownUntilReleaseWithoutClick", {},
            {{Move}, {Press, onA, R}, {LookA}, {Release, onA, R}, {LookA}},
            "enter >Over down:R >Down =Down up:R >Up =Glyph", "", ""},
    TScript{"MiddlePressShowsDownUntilReleaseWithoutClick", {},
            {{Move}, {Press, onA, M}, {LookA}, {Release, onA, M}, {LookA}},
            "enter >Over down:M >Down =Down up:M >Up =Glyph", "", ""},
    TScript{"RightPressTakesNoCapture", {},
            {{Move}, {Press, onA, R}, {Move, onForm}, {Release, onForm, R}},
            "enter >Over down:R >Down leave >Up", "", "up:R"},
    TScript{"RightDoubleClickGivesTwoPressesAndNoClick", {},
            {{Move}, {DoubleClick, onA, R}},
            "enter >Over down:R >Down up:R >Up down:R2 >Down up:R >Up", "", ""},
    TScript{"DisabledIgnoresEnterAndLeaveAndTheFormTakesItsPresses", {.EnabledA = false},
            {{Move}, {LookA}, {Press}, {Release}, {Move, onForm}},
            "enter =Glyph leave", "", "down:L click up:L"},
    TScript{"OnClickThatShowsABoxKeepsDownUntilItReturns", {.OnClickA = ocShowBox},
            {{Move}, {Press}, {Release}, {LookA}},
            "enter >Over down:L >Down click box:quit?=Down up:L >Up =Glyph", "", ""},
    TScript{"ExceptionInOnClickReleasesThePressBeforeTheBox", {.OnClickA = ocRaise},
            {{Move}, {Press}, {Release}, {LookA}, {Move, onForm}},
            "enter >Over down:L >Down click >Up box:boom.=Glyph =Glyph leave", "", ""},
    TScript{"ExceptionInOnMouseDownCancelsThePress", {.OnMouseDownA = ocRaise},
            {{Move}, {Press}, {Move, onB}, {Release, onB}},
            "enter >Over down up:L >Up box:boom.=Glyph leave", "enter >Over up:L >Up", ""},
    TScript{"AbortInOnMouseDownCancelsThePressSilently", {.OnMouseDownA = ocAbort},
            {{Move}, {Press}, {Move, onB}, {Release, onB}},
            "enter >Over down up:L >Up leave", "enter >Over up:L >Up", ""},
    TScript{"BoxShownWhileHeldCancelsThePress", {},
            {{Move}, {Press}, {ShowBox}, {LookA}, {Release}},
            "enter >Over down:L >Down up:L >Up box:note=Glyph =Glyph up:L", "", ""},
    TScript{"AutomaticDragGetsNeitherPressNorClick", {.DragA = true},
            {{Move}, {Press}, {Move, onForm}, {Release, onForm}, {Move}, {Press, onA, R}, {Release, onA, R}},
            "enter >Over drag leave >Up drop enter >Over down:R >Down up:R >Up", "", ""},
    // Disabling drops a pressed or hover look; enabling shows what the pointer gives at that moment.
    TScript{"DisabledByItsOwnOnClickDropsThePressedLook", {.OnClickA = ocDisable},
            {{Move}, {Press}, {Release}, {Move, onForm}, {LookA}, {EnableA}, {LookA}, {Move}},
            "enter >Over down:L >Down click >Up up:L leave =Glyph >Up =Glyph enter >Over", "", ""},
    TScript{"DisabledUnderThePointerAndEnabledWithThePointerGoneShowsGlyph", {},
            {{Move}, {LookA}, {DisableA}, {Move, onForm}, {EnableA}, {LookA}, {Move}, {LookA}},
            "enter >Over =Over >Up leave >Up =Glyph enter >Over =Over", "", ""},
    TScript{"EnabledUnderThePointerShowsGlyphOver", {},
            {{DisableA}, {Move}, {LookA}, {EnableA}, {LookA}, {Move, onForm}, {LookA}},
            ">Up enter =Glyph >Over =Over leave >Up =Glyph", "", ""},
    TScript{"EnabledUnderThePointerWhileAnotherHoldsTheCaptureShowsGlyph", {},
            {{DisableA}, {Move, onB}, {Press, onB}, {Move}, {EnableA}, {LookA}, {Release}, {LookA}},
            ">Up >Up =Glyph =Glyph", "enter >Over down:L >Down leave >Up up:L", ""},
    TScript{"TopmostControlGetsThePress", {.Overlap = true},
            {{Move, onBoth}, {Press, onBoth}, {Release, onBoth}},
            "", "enter >Over down:L >Down click up:L >Up", ""},
    TScript{"DisabledTopmostIsFoundByTrackingButSkippedForPresses", {.Overlap = true, .EnabledB = false},
            {{Move, onBoth}, {Press, onBoth}, {Release, onBoth}},
            "down:L >Down click up:L >Up", "enter", ""},
    TScript{"ControlInTheDesignerIsNotFound", {.DesigningA = true},
            {{Move, onB}, {Move}, {Move, onB}},
            "", "enter >Over leave >Up enter >Over", ""},
    TScript{"LeavingTheWindowAndEnteringIt", {},
            {{Move}, {Leave}, {LookA}, {Enter}, {LookA}},
            "enter >Over leave >Up =Glyph enter >Over =Over", "", ""},
    TScript{"LeaveWhileAButtonIsHeldChangesNothing", {},
            {{Move}, {Press}, {Leave}, {LookA}, {Release}},
            "enter >Over down:L >Down =Down click up:L >Up", "", ""}),
    [](const testing::TestParamInfo<TScript>& info) { return std::string(info.param.Name); });


// ---- what the mouse events carry ----------------------------------------------------------------

std::string ShiftNames(TShiftState s)
{
    // Names the flags in the order of the list below, not in the order the keys went down, so Ctrl
    // and Alt with the right button give "Alt,Ctrl,Right". No flags at all give an empty string,
    // seen as "[]" in the expected calls.
    std::string out;
    for (auto [flag, name] : {std::pair{ssShift, "Shift"}, {ssAlt, "Alt"}, {ssCtrl, "Ctrl"}, {ssLeft, "Left"},
                              {ssRight, "Right"}, {ssMiddle, "Middle"}, {ssDouble, "Double"}})
        if (s & flag)
            out += (out.empty() ? "" : ",") + std::string(name);
    return out;
}

struct TCarryCase {
    const char* Name;
    std::vector<TStep> Steps;
    const char* Calls; // MouseDown and MouseUp of A: button, shift state, control coordinates
};

void PrintTo(const TCarryCase& c, std::ostream* os) { *os << c.Name; }

// Has no SetUp of its own, so the test body calls Build before it can use FA or the pointer.
class MouseEventsCarry : public TwoButtons, public testing::WithParamInterface<TCarryCase> {};

TEST_P(MouseEventsCarry, ButtonShiftStateAndControlCoordinates)
{
    Build({});
    std::string calls;
    // Makes one handler for presses and one for releases. The word is captured by value because
    // record's parameter is gone by the time the handler runs; the string is captured by reference
    // so that both write to the same one.
    auto record = [&](const char* kind) {
        return [&calls, kind](TObject*, TMouseButton b, TShiftState shift, int x, int y) {
            // ButtonToken gets 0 for the shift state so that a double click is told once, inside
            // the brackets: "down:L[Left,Double]" and not "down:L2[...]".
            calls += std::string(calls.empty() ? "" : " ") + kind + ":" + ButtonToken(b, 0) + "[" + ShiftNames(shift) + "]@" +
                     std::to_string(x) + "," + std::to_string(y);
        };
    };
    // Set after Build, replacing the tracing handlers, so A's own trace has no "down" or "up" in
    // this test.
    FA->SetOnMouseDown(record("down"));
    FA->SetOnMouseUp(record("up"));
    for (const TStep& step : GetParam().Steps)
        Run(step);
    EXPECT_EQ(calls, GetParam().Calls);
}

constexpr Qt::KeyboardModifiers ShiftKey = Qt::ShiftModifier, CtrlAlt = Qt::ControlModifier | Qt::AltModifier;

// In the expected calls a button counts as held in its own press but no longer in its release:
// "down:L[Left]" and then "up:L[]". Another button that is still down stays listed, as in
// "up:L[Middle]". A press cancelled by a box ends with a release at (-1, -1), just outside the
// control.
INSTANTIATE_TEST_SUITE_P(Cases, MouseEventsCarry, testing::Values(
    TCarryCase{"PressAndReleaseWithShift", {{Move}, {Press, onA, L, ShiftKey}, {Release, onA, L, ShiftKey}},
               "down:L[Shift,Left]@10,15 up:L[Shift]@10,15"},
    TCarryCase{"ReleaseOutsideTheWindowKeepsItsPlace", {{Move}, {Press}, {Move, offWindow}, {Release, offWindow}},
               "down:L[Left]@10,15 up:L[]@-40,-45"},
    TCarryCase{"SecondPressOfADoubleClick", {{Move, onA2}, {DoubleClick, onA2}},
               "down:L[Left]@5,25 up:L[]@5,25 down:L[Left,Double]@5,25 up:L[]@5,25"},
    TCarryCase{"RightWithCtrlAndAlt", {{Move}, {Press, onA, R, CtrlAlt}, {Release, onA, R, CtrlAlt}},
               "down:R[Alt,Ctrl,Right]@10,15 up:R[Alt,Ctrl]@10,15"},
    TCarryCase{"MiddleHeldWhileLeftGoesDown", {{Move}, {Press, onA, M}, {Press}, {Release}, {Release, onA, M}},
               "down:M[Middle]@10,15 down:L[Left,Middle]@10,15 up:L[Middle]@10,15 up:M[]@10,15"},
    TCarryCase{"CancelledPressIsReleasedOutsideTheControl", {{Move}, {Press}, {ShowBox}},
               "down:L[Left]@10,15 up:L[]@-1,-1"}),
    [](const testing::TestParamInfo<TCarryCase>& info) { return std::string(info.param.Name); });

// ---- the main form --------------------------------------------------------------------------------

// The main form as the program shows it, with the pointer outside its window to begin with.
// ---- text boxes --------------------------------------------------------------------------------

// An edit box or a memo hears its mouse through the same messages as a windowless control, with
// Qt's widget doing its own work (caret, selection) first.
struct TTextBoxCase {
    const char* Name;
    bool Memo;
    // Drives the mouse on the form's window. Both points are in window coordinates, the first
    // inside the box and the second on the bare form.
    std::function<void(QWindow*, QPoint inside, QPoint outside)> Act;
    // Presses carry their position in the box's coordinates; releases are noted without one.
    const char* Trace;
};
void PrintTo(const TTextBoxCase& c, std::ostream* os) { *os << c.Name; }

class TextBoxMouse : public TFreshApplication, public testing::WithParamInterface<TTextBoxCase> {};

TEST_P(TextBoxMouse, ReachesThePublishedHandlersAsAWindowlessControlsDoes)
{
    auto* form = new TForm(Application, 0);
    form->SetBounds(0, 0, 300, 200);
    // The cast gives both branches of the conditional a common type; TMemo* and TEdit* alone have
    // none.
    TWinControl* box = GetParam().Memo ? static_cast<TWinControl*>(new TMemo(form)) : new TEdit(form);
    box->SetParent(form);
    // The box stands at (20, 20), so the inside point (30, 30) reaches its handlers as (10, 10).
    // The outside point (250, 150) is clear of it even at the memo's greater height.
    box->SetBounds(20, 20, 120, GetParam().Memo ? 80 : 21);
    std::string trace;
    auto note = [&](const std::string& t) { trace += (trace.empty() ? "" : " ") + t; };
    auto token = [](TMouseButton b, TShiftState s) {
        return std::string(b == mbLeft ? "L" : b == mbRight ? "R" : "M") + (s & ssDouble ? "2" : "");
    };
    box->SetOnMouseDown([&](TObject*, TMouseButton b, TShiftState s, int x, int y) {
        note("down:" + token(b, s) + "@" + std::to_string(x) + "," + std::to_string(y));
    });
    box->SetOnMouseUp([&](TObject*, TMouseButton b, TShiftState s, int, int) { note("up:" + token(b, s)); });
    box->SetOnClick([&](TObject*) { note("click"); });
    box->SetOnDblClick([&](TObject*) { note("dbl"); });
    form->Show();
    QWindow* window = WidgetOf(form)->windowHandle();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Long enough after the last test's press that Qt sees no double click.
    QTest::mouseMove(window, QPoint(250, 150), QGuiApplication::styleHints()->mouseDoubleClickInterval() + 1);
    GetParam().Act(window, QPoint(30, 30), QPoint(250, 150));
    // Lets anything the events left pending be handled before the trace is compared.
    Application->ProcessMessages();
    EXPECT_EQ(trace, GetParam().Trace);
}

const auto ClickBox = [](QWindow* w, QPoint in, QPoint) { QTest::mouseClick(w, Qt::LeftButton, {}, in); };
const auto DoubleClickBox = [](QWindow* w, QPoint in, QPoint) { QTest::mouseDClick(w, Qt::LeftButton, {}, in); };
// A press inside and a release elsewhere, with no turn of the loop between. The box still gets its
// release, but the expected trace has no click.
const auto ReleasedOutsideBox = [](QWindow* w, QPoint in, QPoint out) {
    QTest::mousePress(w, Qt::LeftButton, {}, in);
    QTest::mouseMove(w, out);
    QTest::mouseRelease(w, Qt::LeftButton, {}, out);
};

// The edit and the memo are held to the same traces, with "click" ahead of "up" as it is for the
// image buttons. A double click gives one "click" and one "dbl".
INSTANTIATE_TEST_SUITE_P(Cases, TextBoxMouse, testing::Values(
    TTextBoxCase{"EditClick", false, ClickBox, "down:L@10,10 click up:L"},
    TTextBoxCase{"EditDoubleClick", false, DoubleClickBox, "down:L@10,10 click up:L dbl down:L2@10,10 up:L"},
    TTextBoxCase{"EditReleasedOutside", false, ReleasedOutsideBox, "down:L@10,10 up:L"},
    TTextBoxCase{"MemoClick", true, ClickBox, "down:L@10,10 click up:L"},
    TTextBoxCase{"MemoDoubleClick", true, DoubleClickBox, "down:L@10,10 click up:L dbl down:L2@10,10 up:L"},
    TTextBoxCase{"MemoReleasedOutside", true, ReleasedOutsideBox, "down:L@10,10 up:L"}),
    [](const testing::TestParamInfo<TTextBoxCase>& info) { return std::string(info.param.Name); });

// Puts up the real Form1 and compares its buttons with the bitmaps they should show, either
// rendered afresh or read from the screen. The tests run in a set order of states: the pointer
// starts outside, so no button has a hover look to begin with.
class MainFormPointer : public TFreshApplication {
protected:
    void SetUp() override
    {
        TFreshApplication::SetUp();
        QTestPrivate::qtestMouseButtons = {};
        Application->CreateForm(Form1);
        Form1->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(Form1)->windowHandle()));
        FPointer = std::make_unique<TPointer>(Form1);
        FPointer->Move({-30, -30});
        FPointer->Leave();
    }
    void TearDown() override
    {
        // The helper holds a plain pointer to Form1, so it goes before the application frees the
        // form.
        FPointer.reset();
        Form1 = nullptr; // the application frees it
        TFreshApplication::TearDown();
    }

    // Left and Top are used as window coordinates, which holds for a button placed directly on the
    // form. One inside another container would need its parents' offsets added.
    static QPoint Middle(const TQLXImageButton* b) { return {b->Left() + b->Width() / 2, b->Top() + b->Height() / 2}; }
    // Six pixels left of the button at half its height: near it, but off it.
    static QPoint Beside(const TQLXImageButton* b) { return {b->Left() - 6, b->Top() + b->Height() / 2}; }

    // How many pixels of the button's area differ from the named bitmap of resources/ drawn
    // there; a transparent button shows the form's face where the bitmap has its bottom-left colour.
    static int Mismatches(const TQLXImageButton* b, const std::string& bitmapName)
    {
        TBitmap shot;
        Form1->PaintTo(shot);
        return Mismatches(b, bitmapName, [&](int x, int y) { return shot.Pixel(x, y); });
    }
    // The same against what the window has really painted so far: its backing store, read back
    // through the screen, with no turn of the event loop in between.
    static int OnScreenMismatches(const TQLXImageButton* b, const std::string& bitmapName)
    {
        // Reads the form's area of the screen and indexes it with form coordinates, which takes
        // one image pixel for one form pixel.
        QWidget* w = WidgetOf(Form1);
        QImage screen = w->screen()->grabWindow(w->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        // With nothing to read the answer is -1. Compared with 0 that fails the test, where a
        // count of 0 would have passed it without looking.
        if (screen.isNull())
            return -1;
        return Mismatches(b, bitmapName, [&](int x, int y) {
            // Qt's pixel and TColor pack red and blue in different places, so the channels are
            // taken apart and put together again before the comparison.
            QRgb p = screen.pixel(x, y);
            return RGB(qRed(p), qGreen(p), qBlue(p));
        });
    }
    // The comparison both variants share; the caller supplies the function that tells which colour
    // is shown at a point of the form. It returns the number of wrong pixels, 0 meaning that
    // exactly this bitmap is visible.
    static int Mismatches(const TQLXImageButton* b, const std::string& bitmapName,
                          const std::function<TColor(int, int)>& shown)
    {
        TBitmap expected;
        LoadResourceBitmap(expected, bitmapName);
        // The bottom-left pixel stands for "see through" in a transparent button.
        TColor see = expected.Pixel(0, expected.Height() - 1);
        int wrong = 0;
        for (int y = 0; y < expected.Height(); ++y)
            for (int x = 0; x < expected.Width(); ++x) {
                TColor want = expected.Pixel(x, y);
                // Wherever the bitmap has that colour, the form's face is expected in its place.
                // In a button that is not transparent the colour is compared as it is.
                if (b->Transparent() && want == see)
                    want = ColorToRGB(Form1->Color());
                wrong += shown(b->Left() + x, b->Top() + y) != want;
            }
        return wrong;
    }
    // A mouse event handed straight to the window, with no turn of the loop after it.
    static void Send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
    {
        // Delivered at once, so the handlers have run when this returns. "held" is the state after
        // the event: a left press passes LeftButton, and the release that follows passes NoButton.
        QWidget* w = WidgetOf(Form1);
        QMouseEvent event(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(w->windowHandle(), &event);
    }

    // Three answers of No, enough for the test that opens the most boxes: one question, one plain
    // box and one error box.
    TBoxRecorder FBoxes{{IDNO, IDNO, IDNO}};
    std::unique_ptr<TPointer> FPointer;
};

TEST_F(MainFormPointer, Edit1AlternatesTrueAndFalseOnClicksOfQLXImageButton3)
{
    TQLXImageButton* b = Form1->QLXImageButton3;
    ASSERT_EQ(Form1->Edit1->Text(), "Edit1");
    FPointer->Move(Middle(b));
    EXPECT_EQ(Mismatches(b, "QLXImageButton3.Glyph"), 0) << "hovering leaves a check box as it is";
    struct TStep { bool Double; const char* Edit; const char* Shows; };
    // The third step is a double click and must toggle once. After "False" it gives "True";
    // toggling on both presses would leave "False" again.
    for (TStep step : {TStep{false, "True", "QLXImageButton3.GlyphDown"}, TStep{false, "False", "QLXImageButton3.Glyph"},
                       TStep{true, "True", "QLXImageButton3.GlyphDown"}, TStep{false, "False", "QLXImageButton3.Glyph"}}) {
        if (step.Double)
            FPointer->DoubleClick(Qt::LeftButton, Middle(b));
        else
            FPointer->Click(Middle(b));
        EXPECT_EQ(Form1->Edit1->Text(), step.Edit);
        EXPECT_EQ(Mismatches(b, step.Shows), 0) << step.Edit;
    }
    EXPECT_TRUE(FBoxes.Boxes.empty());
}

TEST_F(MainFormPointer, QLXImageButton2ShowsHoverUnderThePointerAndPressedWhileHeldAndWhileItAsks)
{
    TQLXImageButton* b = Form1->QLXImageButton2;
    const QPoint at = Middle(b);
    EXPECT_EQ(Mismatches(b, "QLXImageButton2.Glyph"), 0);
    // Two bitmaps that looked alike would let the checks below pass whatever the button did, so
    // they are first shown to differ from what is visible.
    EXPECT_GT(Mismatches(b, "QLXImageButton2.GlyphOver"), 0) << "the comparison must tell the bitmaps apart";
    EXPECT_GT(Mismatches(b, "QLXImageButton2.GlyphDown"), 0);
    FPointer->Move(at);
    EXPECT_EQ(Mismatches(b, "QLXImageButton2.GlyphOver"), 0);
    FPointer->Press(Qt::LeftButton, at);
    EXPECT_EQ(Mismatches(b, "QLXImageButton2.GlyphDown"), 0);
    // Stays at -1 if the box does not open, which then fails the check for 0 further down.
    int pressedWhileAsking = -1;
    FBoxes.OnShow = [&](const TMessageBoxRequest&) {
        FPointer->Leave(); // the box blocks the form
        pressedWhileAsking = Mismatches(b, "QLXImageButton2.GlyphDown");
    };
    // The click handler and its box run inside this call. When it returns the question has been
    // answered and the button has had its mouse-up.
    FPointer->Release(Qt::LeftButton, at);
    ASSERT_EQ(FBoxes.Boxes.size(), 1u);
    EXPECT_EQ(FBoxes.Boxes[0].Text, "감사합니다. 종료할까요???");
    EXPECT_EQ(FBoxes.Boxes[0].Owner, Form1);
    EXPECT_EQ(pressedWhileAsking, 0);
    // Answered No: the form stays, and the button under the pointer is back to its normal bitmap.
    EXPECT_FALSE(Application->Terminated());
    EXPECT_EQ(Mismatches(b, "QLXImageButton2.Glyph"), 0);
    // After a click the button keeps its normal bitmap although the pointer is still over it. The
    // hover look needs the pointer to leave and come in again.
    FPointer->Move(Beside(b));
    FPointer->Move(at);
    EXPECT_EQ(Mismatches(b, "QLXImageButton2.GlyphOver"), 0);
    // Straight onto the memo, a windowed control whose own widgets take the moves.
    FPointer->Move({Form1->Memo1->Left() + 40, b->Top() + b->Height() / 2});
    // Tracking must notice the memo as the control under the pointer; otherwise the button would
    // not learn that it was left and would keep its hover bitmap.
    EXPECT_EQ(Application->MouseControl(), Form1->Memo1);
    EXPECT_EQ(Mismatches(b, "QLXImageButton2.Glyph"), 0);
}

// The same question through Qt's own message box and its modal loop, answered by its No button.
TEST_F(MainFormPointer, QLXImageButton2KeepsItsPressedBitmapWhileTheRealBoxIsOpen)
{
    // Swaps the recording handler for the one that opens a real dialog and keeps the old one, so
    // that it can be put back when the question has been answered.
    TMessageBoxHandler recorder = SetMessageBoxHandler(&ShowDialogBox);
    TQLXImageButton* b = Form1->QLXImageButton2;
    const QPoint at = Middle(b);
    FPointer->Move(at);
    FPointer->Press(Qt::LeftButton, at);
    int pressedWhileAsking = -1;
    QString question;
    // A std::function and not a plain lambda, so that it can name itself and try again. It is
    // captured by reference and must outlive the dialog, which it does because Release below does
    // not return until the box has closed.
    std::function<void()> answer = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The timer may fire before the box is up. Trying again 5 milliseconds later avoids
        // pressing a button on a box that is not there yet.
        if (!box || !box->isVisible()) {
            QTimer::singleShot(5, answer);
            return;
        }
        Application->ProcessMessages(); // the box's loop runs idle turns of its own
        question = box->text();
        pressedWhileAsking = Mismatches(b, "QLXImageButton2.GlyphDown");
        // Ends the box's modal loop with No. The look and the text are taken before this, while
        // the box is still open.
        box->button(QMessageBox::No)->click();
    };
    // Has to be arranged before the release, which blocks in the dialog; the timer then fires from
    // the dialog's own loop.
    QTimer::singleShot(0, answer);
    FPointer->Release(Qt::LeftButton, at);
    SetMessageBoxHandler(std::move(recorder));
    EXPECT_EQ(question, QString::fromUtf8("감사합니다. 종료할까요???"));
    EXPECT_EQ(pressedWhileAsking, 0);
    EXPECT_FALSE(Application->Terminated());
    EXPECT_EQ(Mismatches(b, "QLXImageButton2.Glyph"), 0);
}

TEST_F(MainFormPointer, QLXImageButton1ShowsItsPressedBitmapOnlyWhileHeldOverIt)
{
    TQLXImageButton* b = Form1->QLXImageButton1;
    const QPoint at = Middle(b);
    struct TStep { std::function<void()> Do; const char* Shows; };
    // The table is one continuous gesture, each step starting from the state the one before left.
    // Coming back with the button still held gives the normal bitmap, not the pressed one, and the
    // right button shows the pressed bitmap as the left does.
    const std::vector<TStep> steps{
        {[&] { FPointer->Move(at); }, "QLXImageButton1.Glyph"}, // no hover bitmap
        {[&] { FPointer->Press(Qt::LeftButton, at); }, "QLXImageButton1.GlyphDown"},
        {[&] { FPointer->Move(Beside(b)); }, "QLXImageButton1.Glyph"},
        {[&] { FPointer->Move(at); }, "QLXImageButton1.Glyph"},
        {[&] { FPointer->Release(Qt::LeftButton, at); }, "QLXImageButton1.Glyph"},
        {[&] { FPointer->Press(Qt::RightButton, at); }, "QLXImageButton1.GlyphDown"},
        {[&] { FPointer->Release(Qt::RightButton, at); }, "QLXImageButton1.Glyph"}};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        steps[i].Do();
        EXPECT_EQ(Mismatches(b, steps[i].Shows), 0) << "after step " << i;
    }
    EXPECT_EQ(Form1->Edit1->Text(), "Edit1");
    EXPECT_TRUE(FBoxes.Boxes.empty());
}

// The window's own pixels follow each mouse message as soon as it has been handled, before the
// event loop turns again: the hover after the idle step, the press, and the box that OnClick
// opens, which finds the button painted pressed.
TEST_F(MainFormPointer, TheWindowIsPaintedAsEachMouseMessageIsHandled)
{
    TQLXImageButton* b = Form1->QLXImageButton2;
    const QPoint at = Middle(b);
    // Stops the test here if the screen cannot be read, since the checks that follow all depend on
    // it.
    ASSERT_EQ(OnScreenMismatches(b, "QLXImageButton2.Glyph"), 0);
    Send(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(OnScreenMismatches(b, "QLXImageButton2.Glyph"), 0) << "the move alone changes nothing";
    // Runs the pointer tracking by hand. Turning the event loop instead would also carry out
    // pending paints and hide a hover that was not painted at once.
    Application->DoMouseIdle();
    EXPECT_EQ(OnScreenMismatches(b, "QLXImageButton2.GlyphOver"), 0);
    Send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(OnScreenMismatches(b, "QLXImageButton2.GlyphDown"), 0);
    int pressedWhileAsking = -1, renderedWhileAsking = -1;
    // Takes both readings in the same moment: what the window has painted, and what the form would
    // draw if asked now. They have to agree on the pressed bitmap.
    FBoxes.OnShow = [&](const TMessageBoxRequest&) {
        pressedWhileAsking = OnScreenMismatches(b, "QLXImageButton2.GlyphDown");
        renderedWhileAsking = Mismatches(b, "QLXImageButton2.GlyphDown");
    };
    Send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(FBoxes.Boxes.size(), 1u);
    EXPECT_EQ(pressedWhileAsking, 0);
    EXPECT_EQ(renderedWhileAsking, 0);
    EXPECT_EQ(b->DrawType(), dtUp);
    EXPECT_EQ(OnScreenMismatches(b, "QLXImageButton2.Glyph"), 0) << "MouseUp's repaint after the box";

    // A check box's toggle is on screen when its OnClick handler's box comes up, or its
    // exception's error box, or after an EAbort that shows nothing.
    TQLXImageButton* c = Form1->QLXImageButton8;
    const QPoint on = Middle(c);
    // Boxes is a running total, starting from the question already asked: the plain box makes 2,
    // the error box 3, and the abort adds none.
    struct TCase { const char* Handler; std::size_t Boxes; };
    bool checked = c->Checked();
    for (TCase k : {TCase{"box", 2}, TCase{"raise", 3}, TCase{"abort", 3}}) {
        const std::string handler = k.Handler;
        int toggledWhileAsking = -1;
        FBoxes.OnShow = [&](const TMessageBoxRequest&) {
            // "checked" still holds the state before the click, because it is flipped after the
            // release. So a box that was checked is expected to show Glyph here, and an unchecked
            // one GlyphDown.
            toggledWhileAsking = OnScreenMismatches(c, checked ? "QLXImageButton8.Glyph" : "QLXImageButton8.GlyphDown");
        };
        c->SetOnClick([&](TObject*) {
            if (handler == "box")
                MessageBox(Form1, "?", "", MB_OK);
            else if (handler == "raise")
                throw Exception("refused");
            else
                throw EAbort("quietly");
        });
        Send(QEvent::MouseMove, on, Qt::NoButton, Qt::NoButton);
        Application->DoMouseIdle();
        Send(QEvent::MouseButtonPress, on, Qt::LeftButton, Qt::LeftButton);
        Send(QEvent::MouseButtonRelease, on, Qt::LeftButton, Qt::NoButton);
        // The toggle stands whatever the handler did; an exception or an abort in OnClick does not
        // take it back.
        checked = !checked;
        EXPECT_EQ(c->Checked(), checked) << handler;
        EXPECT_EQ(FBoxes.Boxes.size(), k.Boxes) << handler;
        // An abort opens no box, so OnShow has not run and the value is still -1.
        if (handler != "abort") {
            EXPECT_EQ(toggledWhileAsking, 0) << handler;
        }
        EXPECT_EQ(OnScreenMismatches(c, checked ? "QLXImageButton8.GlyphDown" : "QLXImageButton8.Glyph"), 0) << handler;
    }
}

class MainFormCheckBoxes : public MainFormPointer, public testing::WithParamInterface<const char*> {};

TEST_P(MainFormCheckBoxes, AClickOnlySwapsTheImage)
{
    // The cast is unchecked, so a name in the list below must belong to an image button. A name
    // the form does not have gives null and stops at the next line.
    auto* b = static_cast<TQLXImageButton*>(Form1->FindComponent(GetParam()));
    ASSERT_NE(b, nullptr);
    const std::string name = GetParam();
    const std::string glyph = name + ".Glyph", down = name + ".GlyphDown";
    // The button may start either way; the expected bitmaps are chosen from this, and two clicks
    // bring it back to where it was.
    const bool wasChecked = b->Checked();
    FPointer->Move(Middle(b));
    EXPECT_EQ(Mismatches(b, wasChecked ? down : glyph), 0);
    EXPECT_GT(Mismatches(b, wasChecked ? glyph : down), 0);
    FPointer->Click(Middle(b));
    EXPECT_EQ(b->Checked(), !wasChecked);
    EXPECT_EQ(Mismatches(b, wasChecked ? glyph : down), 0);
    FPointer->Click(Middle(b));
    EXPECT_EQ(Mismatches(b, wasChecked ? down : glyph), 0);
    // The click must have no effect outside the button: the text, the boxes and the other check
    // box stay as they were.
    EXPECT_EQ(Form1->Edit1->Text(), "Edit1");
    EXPECT_TRUE(FBoxes.Boxes.empty());
    EXPECT_FALSE(Form1->QLXImageButton3->Checked());
}

// A name added here needs a check box on Form1 and two resources named after it, ending in
// ".Glyph" and ".GlyphDown".
INSTANTIATE_TEST_SUITE_P(Buttons, MainFormCheckBoxes, testing::Values("QLXImageButton8", "QLXImageButton9"));

} // namespace
