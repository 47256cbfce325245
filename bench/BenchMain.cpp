// Side-by-side measurements of the program against Qt's own widgets, offscreen: a hover and a press
// on the three-image button, a full repaint of the main form, loading it, the heap traffic of the
// image buttons' Paint, and whole-process start-up to the first frame.
#include "AllocCount.h"
#include "BenchSupport.h"
#include "LoadCost.h"
#include "QtForm.h"
#include "Scale.h"
#include "DesignDoc.h"

#include "Unit1.h"
#include "dialogs.h"
#include "forms.h"
#include "controls_p.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegion>
#include <QScreen>
#include <QMouseEvent>
#include <QPixmap>
#include <QToolButton>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string_view>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <spawn.h>
#include <unistd.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>

using namespace qlx;

// POSIX leaves this declaration to the program. TimeProcess reads it to build the environment of
// each program it starts.
extern char** environ;

namespace {

// Filled once in main from a live TForm1, before any benchmark runs. The Qt forms are built from
// it, and the hover and press checks compare the screen with its bitmaps, so an empty recipe would
// make both sides meaningless.
TQtFormRecipe gRecipe;

// ---- driving windows ----------------------------------------------------------------------------

QWidget* WindowOf(const TForm* form) { return WidgetOf(form); }

// Counts the paint events a widget receives while body runs.
int PaintsDuring(QWidget* widget, const std::function<void()>& body)
{
    struct TCounter : QObject {
        QObject* Target;
        int Paints = 0;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (o == Target && e->type() == QEvent::Paint)
                ++Paints;
            // False passes the event on to the widget. True would swallow the paint, and the check
            // would then count repaints that drew nothing.
            return false;
        }
    } counter;
    counter.Target = widget;
    widget->installEventFilter(&counter);
    // The filter is in place only while body runs, so body must process the event queue itself. A
    // repaint left pending when it returns is not counted.
    body();
    widget->removeEventFilter(&counter);
    return counter.Paints;
}

// Whether the window shows exactly this bitmap file in area, as a user would see it after the repaint.
bool ShowsExactly(QWidget* window, const QRect& area, const QByteArray& bmp)
{
    // Both images are brought to one format because QImage's comparison also takes the format into
    // account. The null test on return matters: a bitmap that cannot be decoded would otherwise
    // compare equal to a failed grab.
    QImage expected = QImage::fromData(bmp, "BMP").convertToFormat(QImage::Format_RGB32);
    // grab renders the widget afresh from its present state, so this checks how the window would
    // look, not that a repaint has already reached the screen.
    QImage shown = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    return !expected.isNull() && shown == expected;
}

// The same as the window's screen shows it: what the backing store flushed, however it was painted.
bool ScreenShowsExactly(QWidget* window, const QRect& area, const QByteArray& bmp)
{
    QImage expected = QImage::fromData(bmp, "BMP").convertToFormat(QImage::Format_RGB32);
    // The whole window is read and then cropped. The crop is in pixels while area is in widget
    // units; they agree at a pixel ratio of 1, which main asks for in its screen file.
    QImage shown = window->screen()->grabWindow(window->winId()).toImage().copy(area).convertToFormat(QImage::Format_RGB32);
    return !expected.isNull() && shown == expected;
}

// The hover benchmarks park the pointer here between entries. It has to stay clear of the controls
// on both forms, or a move here would not undo the hover.
const QPoint OffAnyControl(20, 260); // bare form on both kinds

// The program's main form, created by the application and shown as Run would show it.
struct TProgramForm {
    TForm1* Form = nullptr;
    QWidget* Window = nullptr;
    TProgramForm()
    {
        // The type of the pointer passed in decides which class is created, and the new form comes
        // back through it. The window can be looked up only after that.
        Application->CreateForm(Form);
        Form->Show();
        Window = WindowOf(Form);
        ShowAndSettle(Window);
    }
    ~TProgramForm()
    {
        delete Form;
        Settle();
    }
    TProgramForm(const TProgramForm&) = delete;
    TProgramForm& operator=(const TProgramForm&) = delete;
};

struct TQtOnlyForm {
    // This struct owns the window and deletes it in the destructor. Copying is ruled out because
    // two copies would delete the same window.
    TQtForm Form;
    explicit TQtOnlyForm(TQtImages images) : Form(BuildQtForm(gRecipe, images)) { ShowAndSettle(Form.Window); }
    ~TQtOnlyForm()
    {
        delete Form.Window;
        Settle();
    }
    TQtOnlyForm(const TQtOnlyForm&) = delete;
    TQtOnlyForm& operator=(const TQtOnlyForm&) = delete;
};

// The answer to the quit question of the three-image button, so a click on it returns at once.
struct TAnswerNo {
    // The handler is swapped in as the object is constructed, and the previous one is kept for the
    // destructor. Declare it before the form, so that it is destroyed after the form and still
    // answers while the form goes away.
    TMessageBoxHandler Old = SetMessageBoxHandler([](const TMessageBoxRequest&) { return IDNO; });
    ~TAnswerNo() { SetMessageBoxHandler(std::move(Old)); }
};

// Times only the work in body: what undoes it between iterations stays outside, without the
// cost of pausing the benchmark's own timers.
template <class F>
void TimeIteration(benchmark::State& state, F&& body)
{
    // SetIterationTime counts only for a benchmark registered with manual true. If a body takes 40
    // us and undoing it 35 us, the iteration is recorded as 40; registered the other way, the
    // loop's clock would take in both.
    auto start = std::chrono::steady_clock::now();
    body();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// ---- hover --------------------------------------------------------------------------------------

// The program's event loop finds the control under the pointer each time its queue runs empty;
// processEvents never blocks, so that step is taken here, then the repaint it asked for runs.
[[gnu::noinline]] void ProgramMove(QWidget* window, QPoint at)
{
    SendMouse(window, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    Application->DoMouseIdle();
    QCoreApplication::processEvents();
}

// There is no idle step as in ProgramMove: the move alone must make Qt see the entry, which
// BM_HoverQt confirms through underMouse before it times anything.
void QtMove(QWidget* window, QPoint at)
{
    SendMouse(window, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    QCoreApplication::processEvents();
}

void BM_HoverProgram(benchmark::State& state)
{
    TProgramForm f;
    TQLXImageButton* b = f.Form->QLXImageButton2;
    QRect area(b->Left(), b->Top(), b->Width(), b->Height());
    QPoint on = area.center();
    // The pointer starts off the button so that the next move is a real entry. One entry is
    // checked before the loop, because a move that changed nothing would be timed as very fast.
    ProgramMove(f.Window, OffAnyControl);
    // The window may be painted without a paint event (straight into its backing store): the
    // screen must show the new look.
    ProgramMove(f.Window, on);
    // Both the control's state and its pixels are checked: the state could change without a
    // repaint reaching the screen. Index 1 is the recipe's entry for the second button, the one
    // BM_HoverQt also uses.
    if (b->DrawType() != dtOver || !ScreenShowsExactly(f.Window, area, gRecipe.Buttons[1].GlyphOver))
        return state.SkipWithError("the pointer entering QLXImageButton2 did not repaint it in its hover state");
    ProgramMove(f.Window, OffAnyControl);
    for (auto _ : state) {
        // Every iteration begins with the pointer off the button and times only the entry. The
        // move away after it is the undo step and stays out of the figure.
        TimeIteration(state, [&] { ProgramMove(f.Window, on); });
        ProgramMove(f.Window, OffAnyControl);
    }
}

void BM_HoverQt(benchmark::State& state, TQtImages images)
{
    TQtOnlyForm f(images);
    QToolButton* b = f.Form.Buttons[1];
    QPoint on = b->geometry().center();
    QtMove(f.Form.Window, OffAnyControl);
    // Unlike the program's window, a Qt button repaints through a paint event, so counting events
    // shows that the hover had an effect. underMouse alone would not prove that anything was
    // drawn.
    int paints = PaintsDuring(b, [&] { QtMove(f.Form.Window, on); });
    if (!b->underMouse() || paints == 0)
        return state.SkipWithError("the pointer entering the tool button did not repaint it");
    // The style sheet shows the very pixels the program shows; the icon button frames and scales its icon.
    if (images == TQtImages::StyleSheet && !ShowsExactly(f.Form.Window, b->geometry(), gRecipe.Buttons[1].GlyphOver))
        return state.SkipWithError("the tool button does not show the hover bitmap");
    // The check left the pointer on the button. Without this move the first timed iteration would
    // enter nothing.
    QtMove(f.Form.Window, OffAnyControl);
    for (auto _ : state) {
        TimeIteration(state, [&] { QtMove(f.Form.Window, on); });
        QtMove(f.Form.Window, OffAnyControl);
    }
}

// ---- press --------------------------------------------------------------------------------------

[[gnu::noinline]] void Press(QWidget* window, QPoint at)
{
    // The last two arguments are the button that changed and the buttons held after the change.
    // For a press that is the left button in both places.
    SendMouse(window, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    QCoreApplication::processEvents();
}

void Release(QWidget* window, QPoint at)
{
    // No button is held once the release has happened, hence NoButton as the held state, the way
    // Qt reports a release.
    SendMouse(window, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    QCoreApplication::processEvents();
}

void BM_PressProgram(benchmark::State& state)
{
    // Each release on the button completes a click that asks the quit question. Answered with No,
    // it returns at once and the form stays open for the next iteration.
    TAnswerNo answer;
    TProgramForm f;
    TQLXImageButton* b = f.Form->QLXImageButton2;
    QRect area(b->Left(), b->Top(), b->Width(), b->Height());
    QPoint on = area.center();
    // The pointer is brought over the button first, so the press is measured from the hover state
    // and does not include the cost of entering.
    ProgramMove(f.Window, on);
    Press(f.Window, on);
    if (b->DrawType() != dtDown || !ScreenShowsExactly(f.Window, area, gRecipe.Buttons[1].GlyphDown))
        return state.SkipWithError("a press on QLXImageButton2 did not repaint it pressed");
    // The loop expects the button up. Its own release is the undo step, so the click handler's
    // work is not part of the press figure.
    Release(f.Window, on);
    for (auto _ : state) {
        TimeIteration(state, [&] { Press(f.Window, on); });
        Release(f.Window, on);
    }
}

void BM_PressQt(benchmark::State& state, TQtImages images)
{
    TQtOnlyForm f(images);
    QToolButton* b = f.Form.Buttons[1];
    QPoint on = b->geometry().center();
    QtMove(f.Form.Window, on);
    int paints = PaintsDuring(b, [&] { Press(f.Form.Window, on); });
    // isDown confirms that the button took the press, and the paint count that it was redrawn.
    // Either one missing means that the loop would time something else.
    if (!b->isDown() || paints == 0)
        return state.SkipWithError("a press on the tool button did not repaint it down");
    if (images == TQtImages::StyleSheet && !ShowsExactly(f.Form.Window, b->geometry(), gRecipe.Buttons[1].GlyphDown))
        return state.SkipWithError("the tool button does not show the pressed bitmap");
    Release(f.Form.Window, on);
    for (auto _ : state) {
        TimeIteration(state, [&] { Press(f.Form.Window, on); });
        Release(f.Form.Window, on);
    }
}

// ---- full repaint -------------------------------------------------------------------------------

// QWidget::repaint paints the whole window tree now, through the window's backing store.
void BM_RepaintProgram(benchmark::State& state)
{
    TProgramForm f;
    // Nothing has to be undone between repaints, so the loop's own wall clock is enough and the
    // benchmark is registered with manual false.
    for (auto _ : state)
        f.Window->repaint();
}

void BM_RepaintQt(benchmark::State& state, TQtImages images)
{
    TQtOnlyForm f(images);
    for (auto _ : state)
        f.Form.Window->repaint();
}

// The windowless part alone: the window less its edit box and memo, so the form's background,
// the captions and the image buttons against the window's background, Qt's labels and tool buttons.
QRegion WithoutTextBoxes(QWidget* window, QWidget* edit, QWidget* memo)
{
    // geometry is relative to the parent, so edit and memo must be direct children of window for
    // the subtraction to hit the right place. A 400 by 300 window less a 100 by 20 edit box leaves
    // 118,000 of its 120,000 pixels.
    return QRegion(window->rect()) - edit->geometry() - memo->geometry();
}

void BM_WindowlessProgram(benchmark::State& state)
{
    TProgramForm f;
    QRegion part = WithoutTextBoxes(f.Window, WidgetOf(f.Form->Edit1), WidgetOf(f.Form->Memo1));
    for (auto _ : state)
        f.Window->repaint(part);
}

void BM_WindowlessQt(benchmark::State& state, TQtImages images)
{
    TQtOnlyForm f(images);
    // The Qt form has no named fields for these two, so they are found by type. This relies on the
    // form having one line edit and one plain text edit.
    QRegion part = WithoutTextBoxes(f.Form.Window, f.Form.Window->findChild<QLineEdit*>(),
                                    f.Form.Window->findChild<QPlainTextEdit*>());
    for (auto _ : state)
        f.Form.Window->repaint(part);
}

// ---- loading ------------------------------------------------------------------------------------

void BM_LoadProgram(benchmark::State& state)
{
    for (auto _ : state) {
        // A new pointer each time: the form is created inside the timed part and deleted outside
        // it, so the figure covers loading but not teardown.
        TForm1* form = nullptr;
        TimeIteration(state, [&] { Application->CreateForm(form); });
        delete form;
    }
}

void BM_LoadQt(benchmark::State& state, TQtImages images)
{
    for (auto _ : state) {
        TQtForm form;
        // Only the building is timed. The window is not shown, just as BM_LoadProgram does not
        // show its form, so both sides stop at the same point.
        TimeIteration(state, [&] { form = BuildQtForm(gRecipe, images); });
        delete form.Window;
    }
}

// ---- heap traffic inside Paint ------------------------------------------------------------------

bool gMeasurePaint = false;

// The image button or caption itself, its Paint counted from the outside and nothing else changed.
template <class T>
class TCounting : public T {
public:
    using T::T;
    // Tally and MeasuredPaints add up over all states and over paints made while another button is
    // being driven. They are read once, at the end of MeasurePaintAllocations.
    TAllocTally Tally;
    TAllocStack Stack;
    int MeasuredPaints = 0;
    void Paint() override
    {
        // With the flag down the paint goes straight through. That keeps first draws, and repaints
        // caused by the events in between, out of the count.
        if (!gMeasurePaint)
            return T::Paint();
        ++MeasuredPaints;
        // The window opens right before the inherited Paint and closes when this function returns,
        // so the caller's allocations are not charged to the control. Windows don't nest, so a
        // counted Paint must not run inside another one.
        TAllocWindow window(Tally, &Stack);
        T::Paint();
    }
};
using TCountingButton = TCounting<TQLXImageButton>;
using TCountingLabel = TCounting<TLabel>;

TClass CountingButtonClass()
{
    // The info carries the plain class's name and has that class as its parent; only the creator
    // differs. It is static because the pointer handed out must stay valid for as long as forms
    // use it.
    static const TClassInfo info{"TQLXImageButton", TQLXImageButton::StaticClass(), Creator<TCountingButton>()};
    return &info;
}

TClass CountingLabelClass()
{
    // The same arrangement for captions: the plain name and parent, with a creator that makes the
    // counting kind.
    static const TClassInfo info{"TLabel", TLabel::StaticClass(), Creator<TCountingLabel>()};
    return &info;
}

// The main form read from its own description; only the classes its image-button and caption
// fields name are counting ones, so the reader creates those and the form's code sees them as usual.
class TCountingForm1 : public TForm1 {
public:
    using TForm1::TForm1;
    static TClass StaticClass()
    {
        // Builds one field entry: the name, the class to create for it, and a setter that stores
        // the component in the form. The setter captures member by value because it is called long
        // after this lambda has returned.
        auto field = [](const char* name, TQLXImageButton* TForm1::*member) {
            return TFieldInfo{name, CountingButtonClass(), [member](TComponent* root, TComponent* value) {
                                  static_cast<TForm1*>(root)->*member = static_cast<TQLXImageButton*>(value);
                              }};
        };
        auto label = [](const char* name, TLabel* TForm1::*member) {
            return TFieldInfo{name, CountingLabelClass(), [member](TComponent* root, TComponent* value) {
                                  static_cast<TForm1*>(root)->*member = static_cast<TLabel*>(value);
                              }};
        };
        // Each entry pairs a name with the TForm1 member it fills, so a name and its member must
        // be changed together. Being static, the table is built on first use and the same pointer
        // is returned from then on.
        static const TClassInfo info{"TForm1", TForm1::StaticClass(), {}, {},
            {field("QLXImageButton1", &TForm1::QLXImageButton1), field("QLXImageButton2", &TForm1::QLXImageButton2),
             field("QLXImageButton3", &TForm1::QLXImageButton3), field("QLXImageButton8", &TForm1::QLXImageButton8),
             field("QLXImageButton9", &TForm1::QLXImageButton9), label("Label1", &TForm1::Label1),
             label("Label2", &TForm1::Label2)}};
        return &info;
    }
    // Without this override a live form would report TForm1's own class info, and the counting
    // classes in the table above would not be found through the object.
    TClass ClassType() const override { return StaticClass(); }
};

// The counter must see an allocation made in its window, or a zero from it means nothing.
bool CounterSeesAllocations()
{
    TAllocTally tally;
    {
        TAllocWindow window(tally);
        // Sixty-four characters do not fit a string's internal buffer, so this takes heap memory
        // for the text besides the object itself. DoNotOptimize keeps the compiler from dropping
        // the new and delete pair, which the language allows it to do.
        auto* probe = new std::string(64, 'x');
        benchmark::DoNotOptimize(probe);
        delete probe;
    }
    // The tally is read after the inner block has closed the window, so both the allocation and
    // the matching free have been counted.
    return tally.Allocations > 0 && tally.Frees > 0;
}

// A copy of one control's figures, so that they outlive the form they were gathered on.
struct TPaintAllocResult {
    std::string Button;
    int Paints = 0;
    TAllocTally Tally;
    TAllocStack Stack;
};

// Each button in turn through the states a user drives it through; in each, one paint to warm it
// up, then paints of the whole form by PaintTo with the count open around every button's Paint only.
std::vector<TPaintAllocResult> MeasurePaintAllocations(int paintsPerState)
{
    // Declared ahead of everything else because the simulated clicks below can ask the quit
    // question, which would otherwise wait for an answer.
    TAnswerNo answer;
    TCountingForm1* form = nullptr;
    Application->CreateForm(form);
    form->Show();
    ShowAndSettle(WindowOf(form));
    TBitmap shot;
    std::vector<TCountingButton*> buttons;
    for (TQLXImageButton* plain : {form->QLXImageButton1, form->QLXImageButton2, form->QLXImageButton3,
                                   form->QLXImageButton8, form->QLXImageButton9}) {
        // The fields have the plain type, so the cast checks that the form reader really used the
        // counting classes. Without the check a wrong class table would report no allocations at
        // all.
        auto* b = dynamic_cast<TCountingButton*>(plain);
        if (!b)
            throw Exception("the form did not create counting buttons");
        buttons.push_back(b);
    }
    for (TCountingButton* b : buttons) {
        // The centre of the button, packed as a mouse message carries it. It is in the button's
        // own coordinates, since the messages go directly to the control.
        std::intptr_t inside = MakePointParam(b->Width() / 2, b->Height() / 2);
        // The steps build on each other and their order matters: at rest, entered, pressed,
        // released, clicked once more, left. The second click brings a check-box button back to
        // the side it started on, so both its looks are painted.
        const std::vector<std::function<void()>> states = {
            [] {},
            [&] { b->Perform(CM_MOUSEENTER); },
            [&] { b->Perform(WM_LBUTTONDOWN, MK_LBUTTON, inside); },
            [&] { b->Perform(WM_LBUTTONUP, 0, inside); }, // a click: a check-box button toggles
            [&] { b->Perform(WM_LBUTTONDOWN, MK_LBUTTON, inside); b->Perform(WM_LBUTTONUP, 0, inside); },
            [&] { b->Perform(CM_MOUSELEAVE); },
        };
        for (const auto& enter : states) {
            enter();
            // The repaints the step asked for run now, while the flag is still down.
            Settle();
            // The first paint in a new state may build what later ones reuse, so it is left
            // uncounted. The claim under test is about repeated paints.
            form->PaintTo(shot);
            gMeasurePaint = true;
            // PaintTo draws the whole form, so every control on it is counted, not just b. If each
            // paints once per call, 20 paints per state give 5 buttons x 6 states x 20 = 600, and
            // the captions' loop below adds 120.
            for (int i = 0; i < paintsPerState; ++i)
                form->PaintTo(shot);
            gMeasurePaint = false;
        }
    }
    // A caption has no states of its own: as many paints again, after the first.
    std::vector<TCountingLabel*> labels;
    for (TLabel* plain : {form->Label1, form->Label2}) {
        auto* l = dynamic_cast<TCountingLabel*>(plain);
        if (!l)
            throw Exception("the form did not create counting captions");
        labels.push_back(l);
    }
    form->PaintTo(shot);
    gMeasurePaint = true;
    // The 6 is the number of entries in the states list, so keep the two in step.
    for (int i = 0; i < paintsPerState * 6; ++i)
        form->PaintTo(shot);
    gMeasurePaint = false;
    std::vector<TPaintAllocResult> results;
    // The names and tallies live in the controls, so they must be copied out before the form is
    // deleted.
    for (TCountingButton* b : buttons)
        results.push_back({b->Name(), b->MeasuredPaints, b->Tally, b->Stack});
    for (TCountingLabel* l : labels)
        results.push_back({l->Name(), l->MeasuredPaints, l->Tally, l->Stack});
    delete form;
    Settle();
    return results;
}

} // namespace

// ---- start-up -----------------------------------------------------------------------------------

double TStartupStats::Min() const { return *std::min_element(Seconds.begin(), Seconds.end()); }

// Like Min, this is for a subject with at least one recorded run. PrintStartup skips the empty
// ones before it calls either.
double TStartupStats::Median() const { return MedianOf(Seconds); }

namespace {

double Now()
{
    timespec t;
    // The monotonic clock is not moved when the system time is set, so the difference of two
    // readings is a true duration. The result is in seconds.
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

} // namespace

double TimeProcess(const std::vector<std::string>& command, std::string& failure)
{
    // For callers that need neither extra variables nor the peak size; the peak is measured and
    // dropped.
    long peak = 0;
    return TimeProcess(command, {}, failure, peak);
}

double TimeProcess(const std::vector<std::string>& command, const std::vector<std::string>& env,
                   std::string& failure, long& peakKb)
{
    // Runs the command and returns the seconds from just before its start until it has exited, or
    // -1 with the reason in failure. peakKb is written only on success. The pointer arrays borrow
    // the strings of command and env, which the spawn call does not modify, and each must end in a
    // null pointer.
    std::vector<char*> argv;
    for (const std::string& a : command)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The bench's own environment, with the variables in env put over it.
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) {
        std::string_view var(*e);
        // Names are compared with the equals sign included, so DISPLAY=:0 is replaced by
        // DISPLAY=:7 but a longer name that merely begins the same is kept. An entry without an
        // equals sign yields an empty piece, matches nothing and is kept.
        bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& v) {
            return var.substr(0, var.find('=') + 1) == std::string_view(v).substr(0, v.find('=') + 1);
        });
        if (!replaced)
            envp.push_back(*e);
    }
    for (const std::string& v : env)
        envp.push_back(const_cast<char*>(v.c_str()));
    envp.push_back(nullptr);
    double start = Now();
    pid_t pid;
    // posix_spawn does not search PATH, so command[0] must be a path to the program. It returns
    // the error number instead of setting errno, which is why e goes to strerror.
    if (int e = posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()); e != 0) {
        failure = "cannot start " + command[0] + ": " + std::strerror(e);
        return -1;
    }
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, where a total over all children would mix the
    // programs being compared. A signal that interrupts the wait just repeats it.
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    // Read once the child is gone, so its exit is part of the time. The programs are expected to
    // quit by themselves at the first frame; one that stayed open would block here.
    double elapsed = Now() - start;
    // A child killed by a signal has no exit status, so that is tested first. Its time is
    // discarded, since a crash could look like a quick start.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        failure = command[0] + " did not exit cleanly at its first frame";
        return -1;
    }
    // Linux reports this figure in kilobytes.
    peakKb = usage.ru_maxrss;
    return elapsed;
}

namespace {

struct TStartupSubject {
    TStartupSubject(const char* label, std::vector<std::string> command) : Label(label), Command(std::move(command)) {}
    // The text is not copied, so it must outlive the subject. The callers pass string literals.
    const char* Label;
    std::vector<std::string> Command;
    TStartupStats Stats;
    // Filled by the extra counting runs, not the timed ones, so it can hold fewer entries than
    // Stats.Seconds.
    std::vector<double> PeakMb;
    // Negative means that there is no figure, and PrintStartup then shows n/a.
    double HeapCalls = -1;
};

// Each round runs every program once, in a fresh random order, so a slow spell of the machine
// falls on all of them alike; the first two rounds only warm the caches. Then five more runs
// each, untimed, with the counting allocator preloaded: peak size and heap calls.
// Pins the bench's thread, and so every process it starts meanwhile, to one processor.
struct TOneProcessor {
    cpu_set_t Before;
    bool Pinned = false;
    TOneProcessor()
    {
        // If the present mask cannot be read, Pinned stays false; the destructor then restores
        // nothing and main leaves out the one-processor runs.
        if (sched_getaffinity(0, sizeof Before, &Before) != 0)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        // Takes the lowest processor this thread may already use: with 2, 3 and 5 allowed it picks
        // 2. A fixed number could name one the process is barred from.
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &Before)) {
                CPU_SET(cpu, &one);
                break;
            }
        Pinned = sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~TOneProcessor()
    {
        // Puts the whole former mask back, so that what the bench runs afterwards may again use
        // all the processors it had.
        if (Pinned)
            sched_setaffinity(0, sizeof Before, &Before);
    }
};

void MeasureStartup(int runs, std::vector<TStartupSubject>& subjects, const std::vector<std::string>& env)
{
    // Seeded from the clock, so the order differs from one bench run to the next and cannot be
    // repeated.
    std::mt19937 random(unsigned(Now() * 1e6));
    std::vector<std::size_t> order(subjects.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Rounds -2 and -1 are run but not recorded. With runs at 20, each program starts 22 times
    // here and keeps 20 times.
    for (int round = -2; round < runs; ++round) {
        std::shuffle(order.begin(), order.end(), random);
        for (std::size_t i : order) {
            TStartupSubject& s = subjects[i];
            long peak = 0;
            double t = TimeProcess(s.Command, env, s.Stats.Failure, peak);
            // One failure ends the whole measurement, counting runs included. The reason is
            // already in this subject's Stats, so StartupMeasured turns false for the list.
            if (t < 0)
                return;
            if (round >= 0)
                s.Stats.Seconds.push_back(t);
        }
    }
    const std::string heapFile = "/tmp/qlxbench-heap-" + std::to_string(getpid());
    std::vector<std::string> counting = env;
    // The macro has to be a string literal, as it is joined to the text before it. TimeProcess
    // puts this entry in place of an LD_PRELOAD the bench itself may have inherited.
    counting.push_back("LD_PRELOAD=" STARTUP_HEAP_PRELOAD);
    counting.push_back("QLXBENCH_HEAP_FILE=" + heapFile);
    for (TStartupSubject& s : subjects) {
        std::vector<double> calls;
        for (int i = 0; i < 5; ++i) {
            // The old file goes first. A run that wrote nothing would otherwise be credited with
            // the numbers of the run before it.
            std::remove(heapFile.c_str());
            long peak = 0;
            // Kept apart from Stats.Failure on purpose: if counting does not work, the timings
            // already taken still stand and only these figures are missing.
            std::string failure;
            if (TimeProcess(s.Command, counting, failure, peak) < 0)
                break;
            if (std::FILE* f = std::fopen(heapFile.c_str(), "r")) {
                long n = -1, kb = -1;
                // The file holds the number of heap calls and the peak size in kilobytes: 1200
                // 20480 is read as 1200 calls and 20 MB. A short or implausible line is passed
                // over.
                if (std::fscanf(f, "%ld %ld", &n, &kb) == 2 && n >= 0 && kb > 0) {
                    calls.push_back(double(n));
                    s.PeakMb.push_back(double(kb) / 1024.0);
                }
                std::fclose(f);
            }
        }
        s.HeapCalls = MedianOf(calls);
    }
    std::remove(heapFile.c_str());
}

bool StartupMeasured(const std::vector<TStartupSubject>& subjects)
{
    for (const TStartupSubject& s : subjects)
        if (!s.Stats.Failure.empty() || s.Stats.Seconds.empty())
            return false;
    return true;
}

// The per-round ratios a / b: each round's pair ran side by side.
std::vector<double> PairedRatios(const TStartupSubject& a, const TStartupSubject& b)
{
    std::vector<double> r;
    // Entry i of both lists comes from the same round. If round i took 0.120 s for a and 0.100 s
    // for b, the entry is 1.2. The shorter list sets the length.
    for (std::size_t i = 0; i < std::min(a.Stats.Seconds.size(), b.Stats.Seconds.size()); ++i)
        r.push_back(a.Stats.Seconds[i] / b.Stats.Seconds[i]);
    return r;
}

double PairedRatio(const TStartupSubject& a, const TStartupSubject& b) { return MedianOf(PairedRatios(a, b)); }

void PrintStartup(const char* where, const std::vector<TStartupSubject>& subjects)
{
    std::printf("\nStart-up to the first painted frame, %s, whole processes, %zu runs each in random order\n", where,
                subjects[0].Stats.Seconds.size());
    for (const TStartupSubject& s : subjects) {
        // A subject may have no failure text and still be empty, when another program's failure
        // stopped the rounds early.
        if (!s.Stats.Failure.empty() || s.Stats.Seconds.empty()) {
            std::printf("  %-16s failed: %s\n", s.Label, s.Stats.Failure.c_str());
            continue;
        }
        const std::vector<double>& t = s.Stats.Seconds;
        std::printf("  %-16s median %6.1f ms (middle half %5.1f-%5.1f, min %5.1f) | peak RSS %5.1f MB | heap calls %s\n",
                    s.Label, s.Stats.Median() * 1e3, QuantileOf(t, 0.25) * 1e3, QuantileOf(t, 0.75) * 1e3,
                    s.Stats.Min() * 1e3, MedianOf(s.PeakMb),
                    s.HeapCalls < 0 ? "n/a" : std::to_string(long(s.HeapCalls)).c_str());
    }
    if (!StartupMeasured(subjects))
        return;
    // The first subject is the program, and the others are measured against it. The two time
    // ratios can differ: with 10, 30, 20 against 10, 10, 20 the pairs give 1, 3, 1 and so a median
    // of 1, while the medians 20 and 10 give 2.
    for (std::size_t i = 1; i < subjects.size(); ++i)
        std::printf("  program / %-16s time: paired median x%.2f, of medians x%.2f | peak RSS x%.2f\n", subjects[i].Label,
                    PairedRatio(subjects[0], subjects[i]), subjects[0].Stats.Median() / subjects[i].Stats.Median(),
                    MedianOf(subjects[0].PeakMb) / MedianOf(subjects[i].PeakMb));
}

// ---- reporting ----------------------------------------------------------------------------------

class TCollector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::vector<double>> Times; // nanoseconds per iteration, by benchmark
    std::map<std::string, double> Medians;            // over repetitions, when only aggregates are reported
    std::vector<std::string> Errors;
    // Affects only what is printed. ReportRuns collects times, medians and errors either way.
    bool ShowAggregatesOnly = false;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        std::vector<Run> shown;
        for (const Run& r : runs) {
            // Errors are shown even when single runs are hidden, so a failed benchmark does not
            // vanish from the console.
            if (!ShowAggregatesOnly || r.run_type == Run::RT_Aggregate || r.error_occurred)
                shown.push_back(r);
            if (r.error_occurred)
                Errors.push_back(r.run_name.function_name + ": " + r.error_message);
            else if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                Times[r.run_name.function_name].push_back(r.real_accumulated_time * 1e9 / double(r.iterations));
            else if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median" && r.iterations > 0)
                Medians[r.run_name.function_name] = r.real_accumulated_time * 1e9 / double(r.iterations);
        }
        if (!shown.empty())
            ConsoleReporter::ReportRuns(shown);
    }
    // Per repetition, in the order they ran; empty when only aggregates came.
    std::vector<double> Repetitions(const std::string& name) const
    {
        auto it = Times.find(name);
        return it == Times.end() ? std::vector<double>{} : it->second;
    }
    double Median(const std::string& name) const
    {
        // Single runs are preferred and the library's own median is the fallback. A benchmark with
        // neither, such as one that was skipped with an error, gives -1, which the callers treat
        // as not measured.
        auto it = Times.find(name);
        if (it == Times.end() || it->second.empty()) {
            auto m = Medians.find(name);
            return m == Medians.end() ? -1 : m->second;
        }
        std::vector<double> s = it->second;
        std::sort(s.begin(), s.end());
        // For an even count this is the upper of the two middle values: with four entries, the
        // third smallest.
        return s[s.size() / 2];
    }
};

// Below a million nanoseconds the text is in microseconds, from there on in milliseconds: 2,500
// gives 2.5 us and 2,500,000 gives 2.50 ms. A negative time stands for a missing one.
std::string Duration(double ns)
{
    char text[32];
    if (ns < 0)
        return "n/a";
    if (ns < 1e6)
        std::snprintf(text, sizeof text, "%.1f us", ns / 1e3);
    else
        std::snprintf(text, sizeof text, "%.2f ms", ns / 1e6);
    return text;
}

// One line per measurement: the program, each Qt counterpart with the ratio program / Qt, and the
// target judged against the cheapest counterpart, whichever that is.
struct TSpread {
    // The median and the middle half of a set of ratios. Negative values mean not measured, so
    // test for them before comparing with a target, as -1 would pass any.
    double Median = -1, Low = -1, High = -1;
};

TSpread ReportRatio(const TCollector& c, const char* what, const std::string& family, double target,
                   const std::vector<std::pair<std::string, std::string>>& counterparts)
{
    // The benchmark names are put together here from family and suffix, so they must match the
    // strings given to Register in main. A name that does not match reads as not measured.
    double mine = c.Median(family + "/Program");
    std::printf("%-28s program %10s", what, Duration(mine).c_str());
    double best = -1;
    for (const auto& [suffix, label] : counterparts) {
        double theirs = c.Median(family + "/" + suffix);
        if (theirs > 0 && mine > 0)
            std::printf(" | %s %s = x%.2f", label.c_str(), Duration(theirs).c_str(), mine / theirs);
        // Unmeasured counterparts are left out; their -1 would otherwise win as the cheapest.
        if (theirs > 0 && (best < 0 || theirs < best))
            best = theirs;
    }

    // The spread: repetition i of the program against repetition i of the cheapest counterpart.
    std::string bestName;
    for (const auto& [suffix, label] : counterparts)
        if (c.Median(family + "/" + suffix) == best)
            bestName = family + "/" + suffix;
    std::vector<double> a = c.Repetitions(family + "/Program"), b = c.Repetitions(bestName), r;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        r.push_back(a[i] / b[i]);
    // The median of the pairs is used where there are repetitions to pair, and the plain ratio of
    // the two medians otherwise, without a range. If either side is missing the result is -1.
    TSpread spread{mine > 0 && best > 0 ? (r.empty() ? mine / best : MedianOf(r)) : -1, r.empty() ? -1 : QuantileOf(r, 0.25),
                   r.empty() ? -1 : QuantileOf(r, 0.75)};
    const bool met = spread.Median >= 0 && spread.Median <= target;
    std::printf(" | paired x%.2f | target <= x%.2f of the cheapest: %s\n", spread.Median, target,
                spread.Median >= 0 ? (met ? "met" : "MISSED") : "not measured");
    return spread;
}

// Wall-clock time throughout: timed in the iteration where something is undone between
// iterations, by the loop otherwise.
void Timing(benchmark::internal::Benchmark* b, bool manual)
{
    b->Unit(benchmark::kMicrosecond);
    // manual has to agree with the benchmark's body: true for those that call TimeIteration, false
    // for those whose loop does nothing but the measured work.
    if (manual)
        b->UseManualTime();
    else
        b->UseRealTime();
}

void Register(const char* name, void (*fn)(benchmark::State&), bool manual)
{
    Timing(benchmark::RegisterBenchmark(name, fn), manual);
}

void Register(const char* name, void (*fn)(benchmark::State&, TQtImages), TQtImages images, bool manual)
{
    Timing(benchmark::RegisterBenchmark(name, fn, images), manual);
}

} // namespace

int main(int argc, char** argv)
{
    // Offscreen, on a virtual screen large enough for the scale runs' 10,000 buttons: the pointer
    // finds no window beyond the screen's edge.
    const std::string screenFile = "/tmp/qlxbench-screen-" + std::to_string(getpid()) + ".json";
    if (std::FILE* f = std::fopen(screenFile.c_str(), "w")) {
        std::fprintf(f, "{\"screens\": [{\"name\": \"bench\", \"x\": 0, \"y\": 0, \"width\": 8600, \"height\": 6600, "
                        "\"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}\n");
        std::fclose(f);
        // Must happen before Qt's application object exists, because the platform is chosen then.
        // The last argument replaces a platform set by the caller, so the bench does not open
        // windows on a real display.
        setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screenFile).c_str(), 1);
    } else {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    bool smoke = false, breakdown = false, scaleOnly = false, scale = true, designDocOnly = false;
    TScaleOptions scaleOptions;
    int startupRuns = 20;
    std::string xDisplay, recipesOnly, scaleResident, scaleLoads;
    std::vector<char*> args;
    // Starts at 0 so that the program name is kept as the first argument, as the benchmark library
    // expects. Whatever is not recognised here is passed on to it.
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0)
            smoke = true;
        else if (std::strncmp(argv[i], "--x-display=", 12) == 0)
            xDisplay = argv[i] + 12;
        else if (std::strncmp(argv[i], "--write-recipes=", 16) == 0)
            recipesOnly = argv[i] + 16;
        else if (std::strcmp(argv[i], "--scale-only") == 0)
            scaleOnly = true;
        else if (std::strncmp(argv[i], "--scale-resident=", 17) == 0)
            scaleResident = argv[i] + 17;
        else if (std::strncmp(argv[i], "--scale-kinds-in-turn", 21) == 0) {
            // This option implies the scale-only mode. With =5 it asks for 5 rounds, =0 is raised
            // to 1, and without a value the rounds are 0.
            scaleOnly = true;
            scaleOptions.KindsInTurnOnly = true;
            scaleOptions.KindsInTurnRounds = argv[i][21] == '=' ? std::max(1, std::atoi(argv[i] + 22)) : 0;
        } else if (std::strncmp(argv[i], "--scale-loads=", 14) == 0)
            scaleLoads = argv[i] + 14;
        else if (std::strcmp(argv[i], "--designdoc-only") == 0)
            designDocOnly = true;
        else if (std::strcmp(argv[i], "--no-scale") == 0)
            scale = false;
        else if (std::strncmp(argv[i], "--scale-sizes=", 14) == 0) {
            // The sizes given replace the default list. For 100,1000 the first number stops at the
            // comma and reading goes on behind it; the second stops at the end of the text, which
            // ends the loop. A number below 1 becomes 1.
            scaleOptions.Sizes.clear();
            for (const char* at = argv[i] + 14; *at;) {
                char* end = nullptr;
                scaleOptions.Sizes.push_back(std::max(1, int(std::strtol(at, &end, 10))));
                at = *end == ',' ? end + 1 : end;
                // No comma follows and text is left over, so the rest of the list is given up;
                // without this the loop would not move on.
                if (end == at && *at) break;
            }
        } else if (std::strncmp(argv[i], "--scale-rounds=", 15) == 0)
            scaleOptions.Rounds = std::max(1, std::atoi(argv[i] + 15));
        else if (std::strcmp(argv[i], "--breakdown") == 0)
            breakdown = true;
        else if (std::strncmp(argv[i], "--startup-runs=", 15) == 0)
            startupRuns = std::max(0, std::atoi(argv[i] + 15));
        else
            args.push_back(argv[i]);
    }
    // A writable array with static lifetime, because the library takes its arguments as plain char
    // pointers.
    static char quick[] = "--benchmark_min_time=0.005";
    if (smoke) {
        args.push_back(quick);
        // Applied after all options have been read, so --smoke overrides sizes and start-up runs
        // wherever they stand on the command line.
        scaleOptions.Smoke = true;
        scaleOptions.Sizes = {100};
        startupRuns = 1;
    }
    // Counted before the closing null pointer is added. Initialize then removes the flags it knows
    // and lowers the count, so what remains is unknown to both parsers.
    int benchArgc = int(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&benchArgc, args.data());
    if (benchmark::ReportUnrecognizedArguments(benchArgc, args.data()))
        return 2;

    // Has to come before the first counting window, or loading the stack support would itself be
    // counted.
    PrepareAllocStacks();
    Application->ProcessMessages();
    std::remove(screenFile.c_str()); // read as Qt's application object came
    String fontName;
    {
        // A form is created just to be read and is deleted again. Everything below depends on the
        // recipe taken here, including the modes that return early.
        TForm1* form = nullptr;
        Application->CreateForm(form);
        gRecipe = RecipeOf(*form, RESOURCES_DIR);
        fontName = form->Font()->Name();
        delete form;
    }
    if (breakdown)
        return RunBreakdown(gRecipe, fontName);
    if (!scaleResident.empty())
        return RunScaleResident(gRecipe, scaleResident.c_str());
    if (!scaleLoads.empty())
        return RunScaleLoads(gRecipe, scaleLoads.c_str());
    // For profiling the start-up programs by hand: PATH for startup_qt_form, PATH.txt for startup_fltk.
    if (!recipesOnly.empty())
        return SaveRecipe(gRecipe, QString::fromStdString(recipesOnly)) &&
                       SaveTextRecipe(gRecipe, QString::fromStdString(recipesOnly + ".txt"))
                   ? 0
                   : 1;

    std::vector<TScaleTarget> scaleTargets;
    if (designDocOnly) {
        // Runs this part alone and returns, so none of the benchmarks below is registered.
        bool ok = RunDesignDoc(smoke, scaleTargets);
        for (const TScaleTarget& t : scaleTargets)
            std::printf("  %-50s x%.2f [%.2f..%.2f]  target <= x%.2f  %s\n", t.What.c_str(), t.Median, t.Low, t.High,
                        t.Limit, t.Median <= t.Limit ? "met" : "MISSED");
        return ok ? 0 : 1;
    }
    if (scaleOnly) {
        bool ok = RunScale(gRecipe, scaleOptions, scaleTargets);
        for (const TScaleTarget& t : scaleTargets)
            std::printf("  %-62s x%.2f [%.2f..%.2f]  target <= x%.2f  %s\n", t.What.c_str(), t.Median, t.Low, t.High,
                        t.Limit, t.Median < 0 ? "not measured" : t.Median <= t.Limit ? "met" : "MISSED");
        return ok ? 0 : 1;
    }

    // ReportRatio looks the results up by these names, with the part before the slash as the
    // family. The last argument says whether the function times its iterations itself.
    Register("Hover/Program", BM_HoverProgram, true);
    Register("Hover/QtIcons", BM_HoverQt, TQtImages::Icons, true);
    Register("Hover/QtStyleSheet", BM_HoverQt, TQtImages::StyleSheet, true);
    Register("Press/Program", BM_PressProgram, true);
    Register("Press/QtIcons", BM_PressQt, TQtImages::Icons, true);
    Register("Press/QtStyleSheet", BM_PressQt, TQtImages::StyleSheet, true);
    Register("Repaint/Program", BM_RepaintProgram, false);
    Register("Repaint/QtIcons", BM_RepaintQt, TQtImages::Icons, false);
    Register("Repaint/QtStyleSheet", BM_RepaintQt, TQtImages::StyleSheet, false);
    Register("Windowless/Program", BM_WindowlessProgram, false);
    Register("Windowless/QtIcons", BM_WindowlessQt, TQtImages::Icons, false);
    Register("Windowless/QtStyleSheet", BM_WindowlessQt, TQtImages::StyleSheet, false);
    Register("Load/Program", BM_LoadProgram, true);
    Register("Load/QtIcons", BM_LoadQt, TQtImages::Icons, true);
    Register("Load/QtIconsWithoutMasks", BM_LoadQt, TQtImages::IconsWithoutMasks, true);
    Register("Load/QtStyleSheet", BM_LoadQt, TQtImages::StyleSheet, true);

    TCollector collector;
    // A full run prints only the summary over repetitions; a smoke run prints every run as it
    // comes.
    collector.ShowAggregatesOnly = !smoke;
    benchmark::RunSpecifiedBenchmarks(&collector);
    // A part left out with --no-scale counts as passed and adds no targets.
    const bool scaleOk = !scale || RunScale(gRecipe, scaleOptions, scaleTargets);
    std::vector<TScaleTarget> docTargets;
    const bool docOk = RunDesignDoc(smoke, docTargets);

    std::vector<TPaintAllocResult> allocs = MeasurePaintAllocations(smoke ? 2 : 20);
    const std::string recipeFile = "/tmp/qlxbench-recipe-" + std::to_string(getpid());
    const std::string textRecipeFile = recipeFile + ".txt";
    if (!SaveRecipe(gRecipe, QString::fromStdString(recipeFile)) ||
        !SaveTextRecipe(gRecipe, QString::fromStdString(textRecipeFile)))
        std::fprintf(stderr, "cannot write %s\n", recipeFile.c_str());
    // Offscreen, as everything above; and on a real X server, beside the FLTK program.
    std::vector<TStartupSubject> offscreen = {{"program", {STARTUP_PROGRAM_PATH}},
                                              {"Qt-only form", {STARTUP_QT_FORM_PATH, recipeFile}},
                                              {"empty Qt window", {STARTUP_EMPTY_QT_PATH}}};
    // The copy keeps the first three places the same in both lists: program, Qt-only form, empty
    // Qt window. The ratios further down rely on these positions.
    std::vector<TStartupSubject> onX = offscreen;
    const bool haveFltk = std::strlen(STARTUP_FLTK_PATH) > 0;
    if (haveFltk)
        onX.emplace_back("FLTK 1.3 form", std::vector<std::string>{STARTUP_FLTK_PATH, textRecipeFile});
    // The best a plain Qt program does: fontconfig beside the application object, no plugin look-up.
    const std::size_t careful = onX.size();
    onX.emplace_back("careful Qt form", std::vector<std::string>{STARTUP_CAREFUL_QT_FORM_PATH, recipeFile});
    // And on one processor, where no second thread helps either side.
    std::vector<TStartupSubject> pinned = {{"program", {STARTUP_PROGRAM_PATH}},
                                           {"Qt-only form", {STARTUP_QT_FORM_PATH, recipeFile}}};
    const std::vector<std::string> xEnv = {"DISPLAY=" + xDisplay, "QT_QPA_PLATFORM=xcb"};
    bool pinnedMeasured = false;
    if (startupRuns > 0) {
        // The platform is set explicitly because the bench's own value names a screen file that
        // has been removed by now.
        MeasureStartup(startupRuns, offscreen, {"QT_QPA_PLATFORM=offscreen"});
        if (!xDisplay.empty()) {
            MeasureStartup(startupRuns, onX, xEnv);
            // Pins until the end of this block, so only the measurement inside it runs on one
            // processor.
            TOneProcessor one;
            if (one.Pinned) {
                MeasureStartup(startupRuns, pinned, xEnv);
                pinnedMeasured = StartupMeasured(pinned);
            }
        }
    }
    // The start-up programs read these files, so they may go only after the last measurement.
    std::remove(recipeFile.c_str());
    std::remove(textRecipeFile.c_str());

    std::printf("\nSide by side, median time per operation; xN = program / Qt\n");
    const std::pair<std::string, std::string> icons{"QtIcons", "Qt icons"}, sheet{"QtStyleSheet", "Qt style sheet"};
    // The target is used for the verdict on this line and appears once more in the table of
    // targets below. Change both together.
    TSpread hover = ReportRatio(collector, "hover enter + repaint", "Hover", 0.35, {icons, sheet});
    TSpread press = ReportRatio(collector, "press + repaint", "Press", 0.40, {icons, sheet});
    TSpread repaint = ReportRatio(collector, "full repaint of the form", "Repaint", 0.80, {icons, sheet});
    TSpread windowless = ReportRatio(collector, "windowless part repainted", "Windowless", 0.50, {icons, sheet});
    TSpread loading = ReportRatio(collector, "loading the form", "Load", 0.80,
                {icons, {"QtIconsWithoutMasks", "Qt icons, no masks"}, {"QtStyleSheet", "Qt style sheet (no decoding)"}});

    // Zero allocations means something only if the counter works, so that is tested first, and a
    // counter that sees nothing fails the check.
    bool allocationsOk = AllocCountingAvailable() && CounterSeesAllocations();
    long paintsCounted = 0, allocationsFound = 0;
    std::printf("\nHeap allocations inside the image buttons' and captions' Paint, after the first draw of each state%s\n",
                !AllocCountingAvailable() ? " (not counted: a sanitizer owns the allocator)"
                : allocationsOk ? "" : " (NOT COUNTED: the counter misses a known allocation)");
    for (const TPaintAllocResult& r : allocs) {
        if (!AllocCountingAvailable()) {
            std::printf("  %-16s %4d paints\n", r.Button.c_str(), r.Paints);
            continue;
        }
        std::printf("  %-16s %4d paints: %ld allocations, %ld frees\n", r.Button.c_str(), r.Paints,
                    r.Tally.Allocations, r.Tally.Frees);
        paintsCounted += r.Paints;
        allocationsFound += r.Tally.Allocations;
        // A control that was not painted has shown nothing, so its zero is not accepted as a pass.
        if (r.Paints == 0)
            allocationsOk = false;
        if (r.Tally.Allocations > 0) {
            allocationsOk = false;
            // The stack goes to standard error. Flushing first keeps it beneath the line it
            // belongs to when both streams end up in one place.
            std::fflush(stdout);
            std::fprintf(stderr, "  first allocation in %s's Paint came from:\n", r.Button.c_str());
            PrintAllocStack(r.Stack);
        }
    }

    // With no start-up runs asked for there is nothing that could have failed. Otherwise the
    // offscreen runs must all have worked, and the X11 ones too when a display was given.
    bool startupOk = startupRuns == 0 || StartupMeasured(offscreen);
    if (startupRuns > 0) {
        PrintStartup("offscreen", offscreen);
        if (!xDisplay.empty()) {
            PrintStartup(("on X11 (Xvfb " + xDisplay + ")").c_str(), onX);
            startupOk = startupOk && StartupMeasured(onX);
            if (pinnedMeasured)
                PrintStartup(("on X11 (Xvfb " + xDisplay + "), pinned to one processor").c_str(), pinned);
        }
        if (!haveFltk)
            std::printf("  FLTK 1.3 form: left out, FLTK was not found at build time (Debian: libfltk1.3-dev)\n");
    }

    const bool loadCostOk = ReportLoadCost(FUZZ_SEEDS_DIR);
    const bool longLineOk = ReportLongLine(smoke ? 1 : 5);

    // Every target of the speed work in one place, judged by the median; the spread is the
    // middle half of the paired ratios over repetitions or rounds.
    std::printf("\nTargets, xN = program / counterpart, median [p25..p75]\n");
    // The negative case is tested first, as -1 would otherwise count as below any target.
    auto verdict = [](double ratio, double target) { return ratio < 0 ? "not measured" : ratio <= target ? "met" : "MISSED"; };
    // Prints one row of the table. The figure has a range if there is one, such as x0.31
    // [0.29..0.34], else the ratio alone, else n/a.
    auto row = [&](const std::string& what, TSpread r, double target, const char* against) {
        char figure[48] = "n/a";
        if (r.Median >= 0 && r.Low >= 0)
            std::snprintf(figure, sizeof figure, "x%.2f [%.2f..%.2f]", r.Median, r.Low, r.High);
        else if (r.Median >= 0)
            std::snprintf(figure, sizeof figure, "x%.2f", r.Median);
        std::printf("  %-62s %-19s of %-30s target <= x%.2f  %s\n", what.c_str(), figure, against, target,
                    verdict(r.Median, target));
    };
    row("hover: enter + repaint", hover, 0.35, "the cheaper Qt tool button");
    row("press + repaint", press, 0.40, "the cheaper Qt tool button");
    row("full repaint of the form", repaint, 0.80, "the cheaper Qt-only form");
    row("windowless part: background, captions, buttons", windowless, 0.50, "Qt's labels and tool buttons");
    row("loading the form", loading, 0.80, "the cheapest Qt-only form");
    if (AllocCountingAvailable())
        std::printf("  %-44s %7ld in %ld paints%-20s target 0       %s\n", "allocations in image buttons' and captions' Paint",
                    allocationsFound, paintsCounted, "", allocationsOk ? "met" : "MISSED");
    else
        std::printf("  %-44s not counted under a sanitizer\n", "allocations in image buttons' and captions' Paint");
    bool xMeasured = startupRuns > 0 && !xDisplay.empty() && StartupMeasured(onX);
    auto xRatio = [&](std::size_t other) {
        // Returns an empty spread, whose -1 is printed as not measured, so the row stays in the
        // table when there was no X server.
        if (!xMeasured || other >= onX.size())
            return TSpread{};
        std::vector<double> r = PairedRatios(onX[0], onX[other]);
        return TSpread{MedianOf(r), QuantileOf(r, 0.25), QuantileOf(r, 0.75)};
    };
    row("start-up to first frame on X11", xRatio(careful), 1.00, "the careful Qt-only form");
    TSpread onOne{};
    if (pinnedMeasured) {
        std::vector<double> r = PairedRatios(pinned[0], pinned[1]);
        onOne = TSpread{MedianOf(r), QuantileOf(r, 0.25), QuantileOf(r, 0.75)};
    }
    row("start-up to first frame on X11, one processor", onOne, 1.00, "the Qt-only form, one processor");
    auto peakRatio = [&](std::size_t other) {
        std::vector<double> rss;
        if (!xMeasured || other >= onX.size())
            return TSpread{};
        for (std::size_t i = 0; i < std::min(onX[0].PeakMb.size(), onX[other].PeakMb.size()); ++i)
            rss.push_back(onX[0].PeakMb[i] / onX[other].PeakMb[i]);
        // The first figure is the ratio of the two median sizes and the range comes from the
        // single pairs, so it need not lie in the middle of the range. The range is over five
        // counting runs at most, not the timed rounds.
        return TSpread{MedianOf(onX[0].PeakMb) / MedianOf(onX[other].PeakMb), QuantileOf(rss, 0.25), QuantileOf(rss, 0.75)};
    };
    row("peak RSS at the first frame on X11", peakRatio(careful), 1.00, "the careful Qt-only form");
    if (xMeasured) {
        // Positions 1 and 2 are the Qt-only form and the empty Qt window.
        const TSpread plain = xRatio(1), empty = xRatio(2), plainPeak = peakRatio(1);
        std::printf("  (not targets: start-up on X11 x%.2f [%.2f..%.2f] of the Qt-only form, x%.2f [%.2f..%.2f] of an empty Qt "
                    "window; peak RSS x%.2f of the Qt-only form)\n",
                    plain.Median, plain.Low, plain.High, empty.Median, empty.Low, empty.High, plainPeak.Median);
    }
    for (const TScaleTarget& t : scaleTargets)
        row(t.What, TSpread{t.Median, t.Low, t.High}, t.Limit, t.Against.c_str());
    for (const TScaleTarget& t : docTargets)
        row(t.What, TSpread{t.Median, t.Low, t.High}, t.Limit, "the same code, other N or use");
    if (startupRuns > 0 && xDisplay.empty())
        std::printf("  (start-up on X11 not measured: no X server; bench/run.sh starts its own Xvfb)\n");
    if (haveFltk && xMeasured) {
        // Position 3 is the FLTK form only when it was added, which the condition above makes sure
        // of.
        TSpread fltk = xRatio(3);
        std::printf("  (not a target: start-up on X11 x%.2f [%.2f..%.2f] of the FLTK 1.3 form, which an empty Qt window "
                    "alone takes x%.2f of)\n",
                    fltk.Median, fltk.Low, fltk.High, PairedRatio(onX[2], onX[3]));
    }

    for (const std::string& e : collector.Errors)
        std::fprintf(stderr, "benchmark failed: %s\n", e.c_str());
    // Timings depend on the machine and are reported, not enforced; broken measurements and heap
    // traffic in Paint fail the run. Under a sanitizer nothing was counted: the run is a skip.
    bool measured = collector.Errors.empty() && startupOk && longLineOk && scaleOk && docOk;
    if (measured && !AllocCountingAvailable()) {
        std::printf("SKIP: under a sanitizer the heap cannot be counted, so Paint's allocations were not checked\n");
        // A status of its own, neither success nor failure, so that the caller can tell a skipped
        // check from one that passed.
        return 77;
    }
    // Allocations found in Paint and a failed load-cost check turn the result into 1 here, even
    // when every measurement itself went well.
    return measured && allocationsOk && loadCostOk ? 0 : 1;
}
