// Side-by-side measurements of the program against Qt's own widgets, offscreen: a hover and a press
// on the three-image button, a full repaint of the main form, loading it, the heap traffic of the
// image buttons' Paint, and whole-process start-up to the first frame.
#include "AllocCount.h"
#include "QtForm.h"

#include "Unit1.h"
#include "dialogs.h"
#include "forms.h"
#include "nativehost.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QToolButton>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

TQtFormRecipe gRecipe;

// ---- driving windows ----------------------------------------------------------------------------

QWidget* WindowOf(const TForm* form) { return form->Impl().Widget; }

void Settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

void ShowAndSettle(QWidget* window)
{
    window->show();
    for (int i = 0; i < 200 && !(window->windowHandle() && window->windowHandle()->isExposed()); ++i)
        QCoreApplication::processEvents();
    Settle();
}

// A mouse event as the window system hands it to the window: Qt works out enter, leave and the
// receiving widget from there, for both kinds of form alike.
void SendMouse(QWidget* window, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, QPointF(at), QPointF(window->mapToGlobal(at)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(window->windowHandle(), &event);
}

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
            return false;
        }
    } counter;
    counter.Target = widget;
    widget->installEventFilter(&counter);
    body();
    widget->removeEventFilter(&counter);
    return counter.Paints;
}

QPoint CentreOf(const QRect& r) { return r.center(); }
const QPoint OffAnyControl(20, 260); // bare form on both kinds

// The program's main form, created by the application and shown as Run would show it.
struct TProgramForm {
    TForm1* Form = nullptr;
    QWidget* Window = nullptr;
    TProgramForm()
    {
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
    TMessageBoxHandler Old = SetMessageBoxHandler([](const TMessageBoxRequest&) { return IDNO; });
    ~TAnswerNo() { SetMessageBoxHandler(std::move(Old)); }
};

// ---- hover --------------------------------------------------------------------------------------

// The program's event loop finds the control under the pointer each time its queue runs empty;
// processEvents never blocks, so that step is taken here, then the repaint it asked for runs.
void ProgramMove(QWidget* window, QPoint at)
{
    SendMouse(window, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    Application->DoMouseIdle();
    QCoreApplication::processEvents();
}

void QtMove(QWidget* window, QPoint at)
{
    SendMouse(window, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    QCoreApplication::processEvents();
}

void BM_HoverProgram(benchmark::State& state)
{
    TProgramForm f;
    TQLXImageButton* b = f.Form->QLXImageButton2;
    QPoint on = CentreOf(QRect(b->Left(), b->Top(), b->Width(), b->Height()));
    ProgramMove(f.Window, OffAnyControl);
    int paints = PaintsDuring(f.Window, [&] { ProgramMove(f.Window, on); });
    if (b->DrawType() != dtOver || paints == 0)
        return state.SkipWithError("the pointer entering QLXImageButton2 did not repaint it in its hover state");
    ProgramMove(f.Window, OffAnyControl);
    for (auto _ : state) {
        ProgramMove(f.Window, on);
        state.PauseTiming();
        ProgramMove(f.Window, OffAnyControl);
        state.ResumeTiming();
    }
}

void BM_HoverQt(benchmark::State& state, TQtImages images)
{
    TQtOnlyForm f(images);
    QToolButton* b = f.Form.Buttons[1];
    QPoint on = CentreOf(b->geometry());
    QtMove(f.Form.Window, OffAnyControl);
    int paints = PaintsDuring(b, [&] { QtMove(f.Form.Window, on); });
    if (!b->underMouse() || paints == 0)
        return state.SkipWithError("the pointer entering the tool button did not repaint it");
    QtMove(f.Form.Window, OffAnyControl);
    for (auto _ : state) {
        QtMove(f.Form.Window, on);
        state.PauseTiming();
        QtMove(f.Form.Window, OffAnyControl);
        state.ResumeTiming();
    }
}

// ---- press --------------------------------------------------------------------------------------

void Press(QWidget* window, QPoint at)
{
    SendMouse(window, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    QCoreApplication::processEvents();
}

void Release(QWidget* window, QPoint at)
{
    SendMouse(window, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    QCoreApplication::processEvents();
}

void BM_PressProgram(benchmark::State& state)
{
    TAnswerNo answer;
    TProgramForm f;
    TQLXImageButton* b = f.Form->QLXImageButton2;
    QPoint on = CentreOf(QRect(b->Left(), b->Top(), b->Width(), b->Height()));
    ProgramMove(f.Window, on);
    int paints = PaintsDuring(f.Window, [&] { Press(f.Window, on); });
    if (b->DrawType() != dtDown || paints == 0)
        return state.SkipWithError("a press on QLXImageButton2 did not repaint it pressed");
    Release(f.Window, on);
    for (auto _ : state) {
        Press(f.Window, on);
        state.PauseTiming();
        Release(f.Window, on);
        state.ResumeTiming();
    }
}

void BM_PressQt(benchmark::State& state, TQtImages images)
{
    TQtOnlyForm f(images);
    QToolButton* b = f.Form.Buttons[1];
    QPoint on = CentreOf(b->geometry());
    QtMove(f.Form.Window, on);
    int paints = PaintsDuring(b, [&] { Press(f.Form.Window, on); });
    if (!b->isDown() || paints == 0)
        return state.SkipWithError("a press on the tool button did not repaint it down");
    Release(f.Form.Window, on);
    for (auto _ : state) {
        Press(f.Form.Window, on);
        state.PauseTiming();
        Release(f.Form.Window, on);
        state.ResumeTiming();
    }
}

// ---- full repaint -------------------------------------------------------------------------------

// QWidget::repaint paints the whole window tree now, through the window's backing store.
void BM_RepaintProgram(benchmark::State& state)
{
    TProgramForm f;
    for (auto _ : state)
        f.Window->repaint();
}

void BM_RepaintQt(benchmark::State& state, TQtImages images)
{
    TQtOnlyForm f(images);
    for (auto _ : state)
        f.Form.Window->repaint();
}

// ---- loading ------------------------------------------------------------------------------------

void BM_LoadProgram(benchmark::State& state)
{
    for (auto _ : state) {
        TForm1* form = nullptr;
        Application->CreateForm(form);
        state.PauseTiming();
        delete form;
        state.ResumeTiming();
    }
}

void BM_LoadQt(benchmark::State& state, TQtImages images)
{
    for (auto _ : state) {
        TQtForm form = BuildQtForm(gRecipe, images);
        state.PauseTiming();
        delete form.Window;
        state.ResumeTiming();
    }
}

// ---- heap traffic inside Paint ------------------------------------------------------------------

bool gMeasurePaint = false;

// The image button itself, its Paint counted from the outside and nothing else changed.
class TCountingButton : public TQLXImageButton {
public:
    using TQLXImageButton::TQLXImageButton;
    TAllocTally Tally;
    TAllocStack Stack;
    int MeasuredPaints = 0;
    void Paint() override
    {
        if (!gMeasurePaint)
            return TQLXImageButton::Paint();
        ++MeasuredPaints;
        TAllocWindow window(Tally, &Stack);
        TQLXImageButton::Paint();
    }
};

TClass CountingButtonClass()
{
    static const TClassInfo info{"TQLXImageButton", TQLXImageButton::StaticClass(), Creator<TCountingButton>()};
    return &info;
}

// The main form read from its own description; only the class its image-button fields name is
// the counting one, so the reader creates counting buttons and the form's code sees them as usual.
class TCountingForm1 : public TForm1 {
public:
    using TForm1::TForm1;
    static TClass StaticClass()
    {
        auto field = [](const char* name, TQLXImageButton* TForm1::*member) {
            return TFieldInfo{name, CountingButtonClass(), [member](TComponent* root, TComponent* value) {
                                  static_cast<TForm1*>(root)->*member = static_cast<TQLXImageButton*>(value);
                              }};
        };
        static const TClassInfo info{"TForm1", TForm1::StaticClass(), {}, {},
            {field("QLXImageButton1", &TForm1::QLXImageButton1), field("QLXImageButton2", &TForm1::QLXImageButton2),
             field("QLXImageButton3", &TForm1::QLXImageButton3), field("QLXImageButton8", &TForm1::QLXImageButton8),
             field("QLXImageButton9", &TForm1::QLXImageButton9)}};
        return &info;
    }
    TClass ClassType() const override { return StaticClass(); }
};

struct TPaintAllocResult {
    std::string Button;
    int Paints = 0;
    TAllocTally Tally;
    TAllocStack Stack;
};

// Each button through the states a user drives it through; in each, one paint to warm it up,
// then paints of the whole form by PaintTo with the count open around each button's Paint only.
std::vector<TPaintAllocResult> MeasurePaintAllocations(int paintsPerState)
{
    TAnswerNo answer;
    TCountingForm1* form = nullptr;
    Application->CreateForm(form);
    form->Show();
    ShowAndSettle(WindowOf(form));
    TBitmap shot;
    std::vector<TPaintAllocResult> results;
    for (TQLXImageButton* plain : {form->QLXImageButton1, form->QLXImageButton2, form->QLXImageButton3,
                                   form->QLXImageButton8, form->QLXImageButton9}) {
        auto* b = dynamic_cast<TCountingButton*>(plain);
        if (!b)
            throw Exception("the form did not create counting buttons");
        std::intptr_t inside = MakePointParam(b->Width() / 2, b->Height() / 2);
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
            Settle();
            form->PaintTo(shot);
            gMeasurePaint = true;
            for (int i = 0; i < paintsPerState; ++i)
                form->PaintTo(shot);
            gMeasurePaint = false;
        }
        results.push_back({b->Name(), b->MeasuredPaints, b->Tally, b->Stack});
    }
    delete form;
    Settle();
    return results;
}

// ---- start-up -----------------------------------------------------------------------------------

struct TStartupStats {
    std::vector<double> Seconds;
    std::string Failure;
    double Min() const { return *std::min_element(Seconds.begin(), Seconds.end()); }
    double Median() const
    {
        std::vector<double> s = Seconds;
        std::sort(s.begin(), s.end());
        std::size_t n = s.size();
        return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
    }
};

double Now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// One whole process, from spawning it to its exit after the first frame; negative on failure.
double TimeProcess(const char* path, std::string& failure)
{
    char* argv[] = {const_cast<char*>(path), nullptr};
    double start = Now();
    pid_t pid;
    if (int e = posix_spawn(&pid, path, nullptr, nullptr, argv, environ); e != 0) {
        failure = std::string("cannot start ") + path + ": " + std::strerror(e);
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    double elapsed = Now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        failure = std::string(path) + " did not exit cleanly at its first frame";
        return -1;
    }
    return elapsed;
}

// The two programs take turns, so a slow spell of the machine falls on both.
void MeasureStartup(int runs, TStartupStats& program, TStartupStats& qt)
{
    for (int i = -2; i < runs && program.Failure.empty() && qt.Failure.empty(); ++i) {
        double a = TimeProcess(STARTUP_PROGRAM_PATH, program.Failure);
        double b = TimeProcess(STARTUP_EMPTY_QT_PATH, qt.Failure);
        if (i >= 0 && a >= 0 && b >= 0) { // the first two runs only warm the caches
            program.Seconds.push_back(a);
            qt.Seconds.push_back(b);
        }
    }
}

// ---- reporting ----------------------------------------------------------------------------------

class TCollector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::vector<double>> Times; // nanoseconds per iteration, by benchmark
    std::vector<std::string> Errors;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            if (r.error_occurred)
                Errors.push_back(r.run_name.function_name + ": " + r.error_message);
            else if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                Times[r.run_name.function_name].push_back(r.real_accumulated_time * 1e9 / double(r.iterations));
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double Median(const std::string& name) const
    {
        auto it = Times.find(name);
        if (it == Times.end() || it->second.empty())
            return -1;
        std::vector<double> s = it->second;
        std::sort(s.begin(), s.end());
        return s[s.size() / 2];
    }
};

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
// target judged against the cheapest counterpart that does the same work.
bool ReportRatio(const TCollector& c, const char* what, const std::string& family, double target,
                 const std::vector<std::pair<std::string, std::string>>& counterparts)
{
    double mine = c.Median(family + "/Program");
    std::printf("%-28s program %10s", what, Duration(mine).c_str());
    double best = -1;
    for (const auto& [suffix, label] : counterparts) {
        double theirs = c.Median(family + "/" + suffix);
        if (theirs > 0 && mine > 0)
            std::printf(" | %s %s = x%.2f", label.c_str(), Duration(theirs).c_str(), mine / theirs);
        if (theirs > 0 && (best < 0 || theirs < best))
            best = theirs;
    }
    bool met = mine > 0 && best > 0 && mine / best <= target;
    std::printf(" | target <= x%.2f of the cheapest: %s\n", target, mine > 0 && best > 0 ? (met ? "met" : "MISSED") : "not measured");
    return met;
}

void Register(const char* name, void (*fn)(benchmark::State&))
{
    benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMicrosecond)->UseRealTime();
}

void Register(const char* name, void (*fn)(benchmark::State&, TQtImages), TQtImages images)
{
    benchmark::RegisterBenchmark(name, fn, images)->Unit(benchmark::kMicrosecond)->UseRealTime();
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    bool smoke = false;
    int startupRuns = 20;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0)
            smoke = true;
        else if (std::strncmp(argv[i], "--startup-runs=", 15) == 0)
            startupRuns = std::max(1, std::atoi(argv[i] + 15));
        else
            args.push_back(argv[i]);
    }
    static char quick[] = "--benchmark_min_time=0.005";
    if (smoke) {
        args.push_back(quick);
        startupRuns = 1;
    }
    int benchArgc = int(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&benchArgc, args.data());
    if (benchmark::ReportUnrecognizedArguments(benchArgc, args.data()))
        return 2;

    PrepareAllocStacks();
    Application->ProcessMessages();
    {
        TForm1* form = nullptr;
        Application->CreateForm(form);
        gRecipe = RecipeOf(*form, RESOURCES_DIR);
        delete form;
    }

    Register("Hover/Program", BM_HoverProgram);
    Register("Hover/QtIcons", BM_HoverQt, TQtImages::Icons);
    Register("Hover/QtStyleSheet", BM_HoverQt, TQtImages::StyleSheet);
    Register("Press/Program", BM_PressProgram);
    Register("Press/QtIcons", BM_PressQt, TQtImages::Icons);
    Register("Press/QtStyleSheet", BM_PressQt, TQtImages::StyleSheet);
    Register("Repaint/Program", BM_RepaintProgram);
    Register("Repaint/QtIcons", BM_RepaintQt, TQtImages::Icons);
    Register("Repaint/QtStyleSheet", BM_RepaintQt, TQtImages::StyleSheet);
    Register("Load/Program", BM_LoadProgram);
    Register("Load/QtIcons", BM_LoadQt, TQtImages::Icons);
    Register("Load/QtIconsWithoutMasks", BM_LoadQt, TQtImages::IconsWithoutMasks);
    Register("Load/QtStyleSheet", BM_LoadQt, TQtImages::StyleSheet);

    TCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    std::vector<TPaintAllocResult> allocs = MeasurePaintAllocations(smoke ? 2 : 20);
    TStartupStats startProgram, startQt;
    MeasureStartup(startupRuns, startProgram, startQt);

    std::printf("\nSide by side, median time per operation; xN = program / Qt\n");
    const std::pair<std::string, std::string> icons{"QtIcons", "Qt icons"}, sheet{"QtStyleSheet", "Qt style sheet"};
    ReportRatio(collector, "hover enter + repaint", "Hover", 0.5, {icons, sheet});
    ReportRatio(collector, "press + repaint", "Press", 0.5, {icons, sheet});
    ReportRatio(collector, "full repaint of the form", "Repaint", 0.5, {icons, sheet});
    ReportRatio(collector, "loading the form", "Load", 1.0,
                {icons, {"QtIconsWithoutMasks", "Qt icons, no masks"}, {"QtStyleSheet", "Qt style sheet (no decoding)"}});

    bool allocationsOk = AllocCountingAvailable();
    std::printf("\nHeap allocations inside Paint, after the first draw of each state%s\n",
                allocationsOk ? "" : " (not counted: a sanitizer owns the allocator)");
    for (const TPaintAllocResult& r : allocs) {
        std::printf("  %-16s %4d paints: %ld allocations, %ld frees\n", r.Button.c_str(), r.Paints,
                    r.Tally.Allocations, r.Tally.Frees);
        if (r.Paints == 0)
            allocationsOk = false;
        if (r.Tally.Allocations > 0) {
            allocationsOk = false;
            std::fflush(stdout);
            std::fprintf(stderr, "  first allocation in %s's Paint came from:\n", r.Button.c_str());
            PrintAllocStack(r.Stack);
        }
    }

    std::printf("\nStart-up to the first painted frame, whole processes, %zu runs each\n", startProgram.Seconds.size());
    bool startupOk = startProgram.Failure.empty() && startQt.Failure.empty() && !startProgram.Seconds.empty();
    if (!startupOk) {
        std::printf("  failed: %s%s\n", startProgram.Failure.c_str(), startQt.Failure.c_str());
    } else {
        double ratio = startProgram.Median() / startQt.Median();
        std::printf("  program          min %7.1f ms  median %7.1f ms\n", startProgram.Min() * 1e3, startProgram.Median() * 1e3);
        std::printf("  empty Qt window  min %7.1f ms  median %7.1f ms\n", startQt.Min() * 1e3, startQt.Median() * 1e3);
        std::printf("  median x%.2f, min x%.2f | target <= x1.20: %s\n", ratio, startProgram.Min() / startQt.Min(),
                    ratio <= 1.2 ? "met" : "MISSED");
    }

    for (const std::string& e : collector.Errors)
        std::fprintf(stderr, "benchmark failed: %s\n", e.c_str());
    // Timings depend on the machine and are reported, not enforced; broken measurements and heap
    // traffic in Paint fail the run.
    return collector.Errors.empty() && allocationsOk && startupOk ? 0 : 1;
}
