// A long random script of pointer events over the main form, sent as real Qt events to its
// window with the idle loop's pointer tracking between them. After every event the image
// buttons must be in a state the pointer can put them in, the check-box buttons must have
// toggled once per completed left click, and the form's handlers must have answered each click.
#include "TestSupport.h"
#include "controls_p.h"
#include "pointer.h"
#include "Unit1.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>

#include <array>
#include <cstdio>
#include <deque>
#include <random>
#include <sstream>
#include <string>

using namespace qlx;

namespace {

constexpr std::uint32_t Seed = 20261222;
constexpr int EventCount = 100000;
constexpr int PaintEvery = 64; // lets queued repaints run, as the real loop would between inputs

struct TModelButton {
    TQLXImageButton* Button;
    bool Checked;   // what Checked must be after the clicks so far
    int Clicks = 0; // completed left clicks
};

class TPointerScript {
public:
    explicit TPointerScript(QWidget* window) : FWindow(window) {}

    // idle false: the next event comes in the same batch, before the queue runs empty.
    void Move(QPoint p, Qt::MouseButtons held, bool idle = true) { Mouse(QEvent::MouseMove, p, Qt::NoButton, held, idle); }
    void Press(QPoint p, Qt::MouseButton b, Qt::MouseButtons heldAfter) { Mouse(QEvent::MouseButtonPress, p, b, heldAfter); }
    void Release(QPoint p, Qt::MouseButton b, Qt::MouseButtons heldAfter) { Mouse(QEvent::MouseButtonRelease, p, b, heldAfter); }
    void DoublePress(QPoint p, Qt::MouseButton b, Qt::MouseButtons heldAfter) { Mouse(QEvent::MouseButtonDblClick, p, b, heldAfter); }
    void Enter(QPoint p, bool idle = true)
    {
        const QPointF at(p);
        QEnterEvent e(at, at, FWindow->mapToGlobal(at));
        QApplication::sendEvent(FWindow, &e);
        if (idle)
            Application->DoMouseIdle();
    }
    void Leave()
    {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(FWindow, &e);
        Application->DoMouseIdle();
    }

private:
    void Mouse(QEvent::Type type, QPoint p, Qt::MouseButton b, Qt::MouseButtons held, bool idle = true)
    {
        const QPointF at(p);
        QMouseEvent e(type, at, at, FWindow->mapToGlobal(at), b, held, Qt::NoModifier);
        QApplication::sendEvent(FWindow, &e);
        if (idle)
            Application->DoMouseIdle();
    }
    QWidget* FWindow;
};

const char* ButtonName(Qt::MouseButton b)
{
    return b == Qt::LeftButton ? "left" : b == Qt::RightButton ? "right" : "middle";
}

bool Inside(const TControl* c, QPoint p)
{
    return p.x() >= c->Left() && p.x() < c->Left() + c->Width() && p.y() >= c->Top() && p.y() < c->Top() + c->Height();
}

class StressTest : public TFreshApplication {};

TEST_F(StressTest, RandomPointerEventsKeepTheImageButtonsConsistent)
{
    std::printf("StressTest seed %u, %d events\n", Seed, EventCount);
    RecordProperty("seed", int(Seed));
    TBoxRecorder boxes(std::vector<int>(EventCount, IDNO));
    Application->CreateForm(Form1);
    Form1->Show();
    Application->ProcessMessages();
    QWidget* window = WidgetOf(Form1);
    ASSERT_NE(window, nullptr);

    std::array<TModelButton, 5> buttons{{{Form1->QLXImageButton1, false}, {Form1->QLXImageButton2, false},
                                         {Form1->QLXImageButton3, false}, {Form1->QLXImageButton8, false},
                                         {Form1->QLXImageButton9, false}}};
    for (auto& m : buttons) {
        ASSERT_NE(m.Button, nullptr);
        ASSERT_GT(m.Button->Width(), 0) << m.Button->Name();
        ASSERT_GT(m.Button->Height(), 0) << m.Button->Name();
        m.Checked = m.Button->Checked();
    }
    auto buttonAt = [&](QPoint p) -> TModelButton* {
        for (auto& m : buttons)
            if (Inside(m.Button, p))
                return &m;
        return nullptr;
    };

    std::mt19937 rng(Seed);
    auto chance = [&](int percent) { return int(rng() % 100) < percent; };
    auto between = [&](int lo, int hi) { return lo + int(rng() % unsigned(hi - lo + 1)); };
    const int clientW = Form1->ClientWidth(), clientH = Form1->ClientHeight();
    // Mostly on and around the buttons, where the routing decides something; edges included.
    auto pickPoint = [&]() {
        const TControl* b = buttons[rng() % buttons.size()].Button;
        switch (rng() % 10) {
        case 0: case 1: case 2: case 3: case 4:
            return QPoint(between(b->Left(), b->Left() + b->Width() - 1), between(b->Top(), b->Top() + b->Height() - 1));
        case 5:
            return QPoint(chance(50) ? b->Left() - 1 : b->Left() + b->Width(), between(b->Top(), b->Top() + b->Height() - 1));
        case 6:
            return QPoint(between(b->Left(), b->Left() + b->Width() - 1), chance(50) ? b->Top() - 1 : b->Top() + b->Height());
        case 7: case 8:
            return QPoint(between(0, clientW - 1), between(0, clientH - 1));
        default:
            return QPoint(between(-40, clientW + 40), chance(50) ? between(-40, -1) : between(clientH, clientH + 40));
        }
    };
    auto inClient = [&](QPoint p) { return p.x() >= 0 && p.y() >= 0 && p.x() < clientW && p.y() < clientH; };

    TPointerScript send(window);
    QPoint pointer(-10, -10);
    Qt::MouseButtons held;
    TModelButton* clickStart = nullptr; // where a left click began, if it did
    bool leftHeld = false;
    int expectedBoxes = 0;
    String expectedEdit = Form1->Edit1->Text();
    std::deque<std::string> recent; // the last few events, for the report of a failure

    auto note = [&](int index, const std::string& what) {
        std::ostringstream s;
        s << "#" << index << " " << what << " at (" << pointer.x() << "," << pointer.y() << ")";
        recent.push_back(s.str());
        if (recent.size() > 12)
            recent.pop_front();
    };
    auto script = [&]() {
        std::string out;
        for (auto& line : recent)
            out += "  " + line + "\n";
        return out;
    };
    auto completeClick = [&](TModelButton* m) {
        ++m->Clicks;
        if (m->Button->CheckBoxButton())
            m->Checked = !m->Checked;
        if (m->Button == Form1->QLXImageButton3)
            expectedEdit = BoolToStr(m->Checked, true);
        if (m->Button == Form1->QLXImageButton2)
            ++expectedBoxes;
    };
    auto leftPress = [&](bool isDouble) {
        // No capture holder: the left button is up, and the other buttons do not capture.
        const bool captured = leftHeld;
        held |= Qt::LeftButton;
        leftHeld = true;
        if (isDouble) {
            send.DoublePress(pointer, Qt::LeftButton, held);
            clickStart = nullptr; // a double-click press begins no click
        } else {
            clickStart = captured ? nullptr : buttonAt(pointer);
            send.Press(pointer, Qt::LeftButton, held);
        }
    };
    auto leftRelease = [&]() {
        held &= ~Qt::LeftButton;
        leftHeld = false;
        TModelButton* start = clickStart;
        clickStart = nullptr;
        if (start && Inside(start->Button, pointer))
            completeClick(start);
        send.Release(pointer, Qt::LeftButton, held);
    };

    int clicksSeen = 0, batches = 0;
    for (int i = 0; i < EventCount;) {
        const int kind = int(rng() % 100);
        const Qt::MouseButton button = std::array{Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}[rng() % 3];
        if (kind < 4 && !(held & Qt::LeftButton)) {
            // A move and a left press in one batch, as a touch screen or a busy machine sends them.
            QPoint to = pickPoint();
            if (!inClient(pointer) && inClient(to)) {
                pointer = to;
                note(i++, "enter, in one batch with the next two");
                send.Enter(pointer, false);
            }
            pointer = to;
            note(i++, "move, in one batch with the press");
            send.Move(pointer, held, false);
            note(i++, "press left");
            leftPress(false);
            ++batches;
        } else if (kind < 40) {
            QPoint to = pickPoint();
            const bool wasIn = inClient(pointer), isIn = inClient(to);
            if (!wasIn && isIn) {
                pointer = to;
                note(i++, "enter");
                send.Enter(pointer);
            }
            pointer = to;
            note(i++, "move");
            send.Move(pointer, held);
            if (wasIn && !isIn && held == Qt::NoButton) {
                note(i++, "leave");
                send.Leave();
            }
        } else if (kind < 85) {
            if (!(held & button)) {
                note(i++, std::string("press ") + ButtonName(button));
                if (button == Qt::LeftButton) {
                    leftPress(false);
                } else {
                    held |= button;
                    send.Press(pointer, button, held);
                }
            } else {
                note(i++, std::string("release ") + ButtonName(button));
                if (button == Qt::LeftButton) {
                    leftRelease();
                } else {
                    held &= ~button;
                    send.Release(pointer, button, held);
                }
            }
        } else if (kind < 93) {
            if (held != Qt::NoButton)
                continue;
            // As Qt delivers a double click: press, release, double-click press, release.
            note(i++, "double click: press");
            leftPress(false);
            note(i++, "double click: release");
            leftRelease();
            note(i++, "double click: second press");
            leftPress(true);
            note(i++, "double click: second release");
            leftRelease();
        } else if (kind < 96) {
            note(i++, "spurious enter");
            send.Enter(pointer);
        } else {
            note(i++, "spurious leave");
            send.Leave();
        }
        if (i % PaintEvery == 0)
            QCoreApplication::processEvents();

        for (auto& m : buttons) {
            const TDrawType state = m.Button->DrawType();
            ASSERT_TRUE(state == dtOver || state == dtDown || state == dtUp)
                << m.Button->Name() << " has draw state " << int(state) << " after\n" << script();
            // Only the control the pointer was last found over can show the hover look.
            ASSERT_TRUE(state != dtOver || Application->MouseControl() == m.Button)
                << m.Button->Name() << " keeps its hover look with the pointer elsewhere after\n" << script();
            if (m.Button->CheckBoxButton()) {
                ASSERT_EQ(m.Button->Checked(), m.Checked)
                    << m.Button->Name() << " after " << m.Clicks << " completed clicks, the last events:\n" << script();
            }
        }
        ASSERT_EQ(Form1->Edit1->Text(), expectedEdit) << "after\n" << script();
        ASSERT_EQ(int(boxes.Boxes.size()), expectedBoxes) << "after\n" << script();
        clicksSeen = 0;
        for (auto& m : buttons)
            clicksSeen += m.Clicks;
    }
    std::printf("completed clicks:");
    for (auto& m : buttons)
        std::printf(" %s %d", m.Button->Name().c_str(), m.Clicks);
    std::printf("; %d quit questions answered No; %d moves with a press in the same batch\n", expectedBoxes, batches);
    // The script must have exercised what it checks.
    EXPECT_GT(clicksSeen, 1000);
    EXPECT_GT(batches, 1000);
    for (auto& m : buttons)
        EXPECT_GT(m.Clicks, 50) << m.Button->Name();
    for (auto& box : boxes.Boxes)
        EXPECT_EQ(box.Text, "감사합니다. 종료할까요???");
    EXPECT_FALSE(Application->Terminated());
    Form1 = nullptr; // the application frees it
}

} // namespace
