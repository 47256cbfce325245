// Pointer states and clicks of the image button, driven the way a user drives them: QTest hands
// window-system mouse events to the form's window, Qt delivers them, the form routes them to its
// windowless controls, and each Application->ProcessMessages() ends with the idle pointer tracking.
#include "QLXImageButton.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "nativehost.h"
#include "qtbridge.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QTest>
#include <QWindow>

#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace QTestPrivate {
extern Q_TESTLIB_EXPORT Qt::MouseButtons qtestMouseButtons;
}

namespace {

// ---- the pointer ------------------------------------------------------------------------------

// Mouse events for the form's window, as the window system would deliver them, each followed by
// a turn of the message loop so that idle tracking runs as it does between a user's moves.
class TPointer {
public:
    explicit TPointer(TForm* form) : FForm(form) {}
    QWindow* Window() const { return FForm->Impl().Widget->windowHandle(); }

    // QTest takes the null point for "the middle of the window"; nothing here aims at (0, 0).
    void Move(QPoint at) { QTest::mouseMove(Window(), at); Idle(); }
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
    void Click(QPoint at) { Press(Qt::LeftButton, at); Release(Qt::LeftButton, at); }
    void DoubleClick(Qt::MouseButton button, QPoint at) { QTest::mouseDClick(Window(), button, {}, at); Idle(); }
    void Enter(QPoint at)
    {
        QEnterEvent event(at, at, Window()->mapToGlobal(QPointF(at)));
        QCoreApplication::sendEvent(Window(), &event);
        Idle();
    }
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
    std::string Trace;
    bool Recording = false;

    void Note(const std::string& token)
    {
        if (Recording)
            Trace += (Trace.empty() ? "" : " ") + token;
    }
    std::string Mark() const { return CheckBoxButton() && Checked() ? "*" : ""; }

    void WndProc(TMessage& message) override
    {
        if (message.Msg == 0xB013)
            Note("enter");
        else if (message.Msg == 0xB014)
            Note("leave");
        TQLXImageButton::WndProc(message);
    }
    void Invalidate() override
    {
        Note(std::string(">") + StateName(DrawType()) + Mark());
        TQLXImageButton::Invalidate();
    }
};

std::string ButtonToken(TMouseButton b, TShiftState shift)
{
    std::string s = b == mbLeft ? "L" : b == mbRight ? "R" : "M";
    return (shift & ssDouble) ? s + "2" : s;
}

void TraceEvents(TTracedButton* b)
{
    b->SetOnMouseDown([b](TObject*, TMouseButton button, TShiftState shift, int, int) { b->Note("down:" + ButtonToken(button, shift)); });
    b->SetOnMouseUp([b](TObject*, TMouseButton button, TShiftState shift, int, int) { b->Note("up:" + ButtonToken(button, shift)); });
    b->SetOnClick([b](TObject*) { b->Note("click" + b->Mark()); });
    b->SetOnDblClick([b](TObject*) { b->Note("dbl"); });
    b->SetOnStartDrag([b](TObject*) { b->Note("drag"); });
    b->SetOnEndDrag([b](TObject*) { b->Note("drop"); });
}

// A solid bitmap, so that one pixel tells which of the four a button shows.
void Fill(TBitmap& bitmap, int width, int height, TColor color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(ToQColor(color));
    TBitmapAccess::SetImage(bitmap, image);
}

// ---- the scripts --------------------------------------------------------------------------------

// Where an action happens: on A, elsewhere on A, on B, where A and B overlap (when they do), on
// the form's bare background, or outside the window.
enum TWhere { onA, onA2, onB, onBoth, onForm, offWindow };
enum TAction { Move, Press, Release, DoubleClick, Enter, Leave, ShowBox, EnableA, LookA, LookB };
struct TStep {
    TAction Action;
    TWhere Where = onA;
    Qt::MouseButton Button = Qt::LeftButton;
};

enum TOnClick { ocNothing, ocShowBox, ocRaise, ocDisable };
struct TSetup {
    bool CheckBox = false;
    bool GlyphOver = true;
    bool EnabledA = true;
    bool DragA = false;
    TOnClick OnClickA = ocNothing;
    bool Overlap = false; // B lies partly over A
    bool EnabledB = true;
};

struct TScript {
    const char* Name;
    TSetup Setup;
    std::vector<TStep> Steps;
    const char* TraceA;
    const char* TraceB;
    const char* TraceForm; // mouse events the form handled itself
};

void PrintTo(const TScript& s, std::ostream* os) { *os << s.Name; }

constexpr TColor GlyphColor = clRed, DownColor = clLime, OverColor = clBlue;

class PointerScript : public TFreshApplication, public testing::WithParamInterface<TScript> {
protected:
    struct TTracedForm : TForm {
        using TForm::TForm;
        std::string Trace;
    };

    void SetUp() override
    {
        TFreshApplication::SetUp();
        QTestPrivate::qtestMouseButtons = {};
        const TSetup& s = GetParam().Setup;
        FForm = new TTracedForm(Application, 0);
        FForm->SetBounds(0, 0, 240, 120);
        FA = MakeButton("A", 20, 20, s.GlyphOver);
        FB = MakeButton("B", s.Overlap ? 40 : 120, 20, true);
        FA->SetCheckBox(s.CheckBox);
        FA->SetEnabled(s.EnabledA);
        FB->SetEnabled(s.EnabledB);
        if (s.DragA)
            FA->SetDragMode(dmAutomatic);
        switch (s.OnClickA) {
        case ocNothing: break;
        case ocShowBox:
            FA->SetOnClick([this](TObject*) { FA->Note("click"); MessageBox(FForm, "quit?", "", MB_YESNO); });
            break;
        case ocRaise:
            FA->SetOnClick([this](TObject*) { FA->Note("click"); throw Exception("boom"); });
            break;
        case ocDisable:
            FA->SetOnClick([this](TObject*) { FA->Note("click"); FA->SetEnabled(false); });
            break;
        }
        FForm->SetOnMouseDown([this](TObject*, TMouseButton b, TShiftState sh, int, int) { Note("down:" + ButtonToken(b, sh)); });
        FForm->SetOnMouseUp([this](TObject*, TMouseButton b, TShiftState sh, int, int) { Note("up:" + ButtonToken(b, sh)); });
        FForm->SetOnClick([this](TObject*) { Note("click"); });
        FForm->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm->Impl().Widget->windowHandle()));
        // Start with the pointer outside the window, as a user does.
        FPointer = std::make_unique<TPointer>(FForm);
        FPointer->Move({-30, -30});
        FPointer->Leave();
        // Every box the scripts bring up notes what A looks like while it is open. Meanwhile the
        // window system tells the blocked form that the pointer has left it, and the box's own
        // loop turns.
        FBoxes.OnShow = [this](const TMessageBoxRequest& r) {
            FPointer->Leave();
            FA->Note("box:" + r.Text + "=" + Look(FA));
        };
        FA->Recording = FB->Recording = true;
    }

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
        if (glyphOver) {
            Fill(bitmap, 40, 30, OverColor);
            b->SetGlyphOver(&bitmap);
        }
        TraceEvents(b);
        return b;
    }

    QPoint At(TWhere where) const
    {
        switch (where) {
        case onA: return {FA->Left() + 10, FA->Top() + 15};
        case onA2: return {FA->Left() + 5, FA->Top() + 25};
        case onB: return {FB->Left() + 30, FB->Top() + 15};
        case onBoth: return {FB->Left() + 10, FB->Top() + 15};
        case onForm: return {10, 100};
        case offWindow: return {-20, -25};
        }
        return {};
    }

    // Which bitmap the rendered form shows in the middle of the button's uncovered part.
    std::string Look(TTracedButton* b) const
    {
        TBitmap shot;
        FForm->PaintTo(shot);
        int x = b == FA ? FA->Left() + 10 : FB->Left() + 30;
        TColor c = shot.Pixel(x, b->Top() + 15);
        if (c == GlyphColor) return "Glyph";
        if (c == DownColor) return "Down";
        if (c == OverColor) return "Over";
        return c == ColorToRGB(FForm->Color()) ? "none" : "?";
    }

    void Run(const TStep& step)
    {
        QPoint at = At(step.Where);
        switch (step.Action) {
        case Move: return FPointer->Move(at);
        case Press: return FPointer->Press(step.Button, at);
        case Release: return FPointer->Release(step.Button, at);
        case DoubleClick: return FPointer->DoubleClick(step.Button, at);
        case Enter: return FPointer->Enter(at);
        case Leave: return FPointer->Leave();
        case ShowBox: MessageBox(FForm, "note", "", MB_OK); return;
        case EnableA: return FA->SetEnabled(true);
        case LookA: return FA->Note("=" + Look(FA));
        case LookB: return FB->Note("=" + Look(FB));
        }
    }

    void Note(const std::string& token)
    {
        if (FA && FA->Recording)
            FForm->Trace += (FForm->Trace.empty() ? "" : " ") + token;
    }

    TBoxRecorder FBoxes;
    TTracedForm* FForm = nullptr;
    TTracedButton* FA = nullptr;
    TTracedButton* FB = nullptr;
    std::unique_ptr<TPointer> FPointer;
};

TEST_P(PointerScript, GivesTheSequenceOfStatesEventsAndLooks)
{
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
    TScript{"ExceptionInOnClickLeavesDown", {.OnClickA = ocRaise},
            {{Move}, {Press}, {Release}, {LookA}, {Move, onForm}},
            "enter >Over down:L >Down click box:boom.=Down =Down leave >Up", "", ""},
    TScript{"BoxShownWhileHeldCancelsThePress", {},
            {{Move}, {Press}, {ShowBox}, {LookA}, {Release}},
            "enter >Over down:L >Down up:L >Up box:note=Glyph =Glyph up:L", "", ""},
    TScript{"AutomaticDragGetsNeitherPressNorClick", {.DragA = true},
            {{Move}, {Press}, {Move, onForm}, {Release, onForm}, {Move}, {Press, onA, R}, {Release, onA, R}},
            "enter >Over drag leave >Up drop enter >Over down:R >Down up:R >Up", "", ""},
    TScript{"DisabledByItsOwnOnClickStaysDown", {.OnClickA = ocDisable},
            {{Move}, {Press}, {Release}, {Move, onForm}, {LookA}, {EnableA}, {LookA}, {Move}},
            "enter >Over down:L >Down click >Down up:L leave =Glyph >Down =Down enter >Over", "", ""},
    TScript{"TopmostControlGetsThePress", {.Overlap = true},
            {{Move, onBoth}, {Press, onBoth}, {Release, onBoth}},
            "", "enter >Over down:L >Down click up:L >Up", ""},
    TScript{"DisabledTopmostIsFoundByTrackingButSkippedForPresses", {.Overlap = true, .EnabledB = false},
            {{Move, onBoth}, {Press, onBoth}, {Release, onBoth}},
            "down:L >Down click up:L >Up", "enter", ""},
    TScript{"LeavingTheWindowAndEnteringIt", {},
            {{Move}, {Leave}, {LookA}, {Enter}, {LookA}},
            "enter >Over leave >Up =Glyph enter >Over =Over", "", ""},
    TScript{"LeaveWhileAButtonIsHeldChangesNothing", {},
            {{Move}, {Press}, {Leave}, {LookA}, {Release}},
            "enter >Over down:L >Down =Down click up:L >Up", "", ""}),
    [](const testing::TestParamInfo<TScript>& info) { return std::string(info.param.Name); });

} // namespace
