// Where the time of the repaints, the press and the start-up goes, measured part by part on both
// kinds of form: the figures behind the explanations in docs/bench.md.
#include "BenchSupport.h"
#include "QtForm.h"

#include "Unit1.h"
#include "dialogs.h"
#include "controls_p.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegion>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace qlx;

namespace {

// Microseconds per call: the best of five batches, so a busy spell of the machine drops out.
double Micros(const std::function<void()>& body, int perBatch = 300)
{
    // Twenty calls go untimed, so that work done on first use, such as filling caches, stays out
    // of the first batch.
    for (int i = 0; i < 20; ++i)
        body();
    double best = 1e30;
    for (int batch = 0; batch < 5; ++batch) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < perBatch; ++i)
            body();
        // Nanoseconds for the batch become microseconds per call: 300 calls in 6,000,000 ns are
        // 6,000 us, so 20 us each.
        best = std::min(best, double(t.nsecsElapsed()) / 1e3 / perBatch);
    }
    return best;
}

void Line(const char* what, double us) { std::printf("  %-64s %8.1f us\n", what, us); }

QRect BoundsOf(const TControl& c) { return QRect(c.Left(), c.Top(), c.Width(), c.Height()); }

// Both parts are in microseconds per press. They start at a huge value so that the first batch's
// figures replace it in std::min.
struct TPressParts {
    double Delivery = 1e30, After = 1e30;
};

// A press split into its delivery and the processEvents after it, each the best of five batches;
// the release between presses is not timed.
TPressParts SplitPress(QWidget* window, QPoint on)
{
    TPressParts best;
    const int n = 300;
    for (int batch = 0; batch < 5; ++batch) {
        double delivery = 0, after = 0;
        for (int i = 0; i < n; ++i) {
            QElapsedTimer t;
            t.start();
            SendMouse(window, QEvent::MouseButtonPress, on, Qt::LeftButton, Qt::LeftButton);
            delivery += double(t.nsecsElapsed());
            // Restarting the clock here keeps the delivery just measured out of the second part.
            t.restart();
            QCoreApplication::processEvents();
            after += double(t.nsecsElapsed());
            // The button has to come up again for the next press to be a fresh one. The
            // processEvents after it drains what the release queued, which would otherwise be
            // charged to the next press.
            SendMouse(window, QEvent::MouseButtonRelease, on, Qt::LeftButton, Qt::NoButton);
            QCoreApplication::processEvents();
        }
        // The two minima are taken separately and may come from different batches, so their sum
        // need not be the time of any one batch.
        best.Delivery = std::min(best.Delivery, delivery / 1e3 / n);
        best.After = std::min(best.After, after / 1e3 / n);
    }
    return best;
}

// Gives the baseline for the forms' figures: what Qt itself takes for an area of this size when
// the window has no content of its own.
void Floor(const QRect& area, QSize size)
{
    std::printf("A bare Qt window of the form's size, repainting the %dx%d area of QLXImageButton2\n",
                area.width(), area.height());
    QWidget w;
    w.resize(size);
    ShowAndSettle(&w);
    Line("repaint(area), synchronous", Micros([&] { w.repaint(area); }));
    // update() merely queues a paint, so processEvents has to run inside the timed body. The next
    // figure shows what an idle processEvents adds to this one.
    Line("update(area), then processEvents", Micros([&] { w.update(area); QCoreApplication::processEvents(); }));
    Line("processEvents with nothing to do", Micros([] { QCoreApplication::processEvents(); }));
}

void ProgramParts()
{
    std::printf("The program's form\n");
    TForm1* f = nullptr;
    Application->CreateForm(f);
    f->Show();
    QWidget* w = WidgetOf(f);
    ShowAndSettle(w);
    auto* edit = static_cast<QLineEdit*>(WidgetOf(f->Edit1));
    QWidget* memo = WidgetOf(f->Memo1);
    // geometry() is in the parent's coordinates, so the subtraction fits w->rect() as long as both
    // widgets are direct children of w.
    QRegion surface = QRegion(w->rect()) - edit->geometry() - memo->geometry();
    Line("whole window, repaint()", Micros([&] { w->repaint(); }));
    Line("its own surface: all but the edit box and the memo", Micros([&] { w->repaint(surface); }));
    Line("edit box, text selected as focus leaves it", Micros([&] { edit->repaint(); }));
    // The selection is remembered and put back after the next figure, so the later measurements
    // see the edit box as it was.
    bool selected = edit->hasSelectedText();
    edit->deselect();
    Line("edit box, text not selected", Micros([&] { edit->repaint(); }));
    if (selected)
        edit->selectAll();
    Line("memo", Micros([&] { memo->repaint(); }));
    // The region stays the same while controls are hidden, so the drop from the earlier surface
    // figure is the captions' share. Settle lets the repaints caused by hiding finish before the
    // clock starts.
    f->Label1->Hide();
    f->Label2->Hide();
    Settle();
    Line("surface without the two captions", Micros([&] { w->repaint(surface); }));
    TQLXImageButton* buttons[] = {f->QLXImageButton1, f->QLXImageButton2, f->QLXImageButton3, f->QLXImageButton8,
                                  f->QLXImageButton9};
    // The captions are still hidden here, so the next figure leaves out both groups.
    for (TQLXImageButton* b : buttons)
        b->Hide();
    Settle();
    Line("surface without captions and image buttons: the background", Micros([&] { w->repaint(surface); }));
    // Everything is shown again before the button is measured, as a hidden one would neither paint
    // nor take the press.
    for (TQLXImageButton* b : buttons)
        b->Show();
    f->Label1->Show();
    f->Label2->Show();
    Settle();

    TQLXImageButton* b = f->QLXImageButton2;
    QRect area = BoundsOf(*b);
    Line("QLXImageButton2's area, repaint(area), synchronous", Micros([&] { w->repaint(area); }));
    Line("QLXImageButton2's area, update(area), then processEvents",
         Micros([&] { w->update(area); QCoreApplication::processEvents(); }));

    // Any message box the clicks raise through this handler is answered with IDNO at once, so no
    // dialog waits for a user during the presses. The previous handler goes back right after them.
    TMessageBoxHandler old = SetMessageBoxHandler([](const TMessageBoxRequest&) { return IDNO; });
    TPressParts press = SplitPress(w, area.center());
    SetMessageBoxHandler(std::move(old));
    Line("press on QLXImageButton2: delivering it to the control", press.Delivery);
    Line("press on QLXImageButton2: the processEvents that follows", press.After);
    delete f;
    Settle();
}

void QtParts(const TQtFormRecipe& recipe, TQtImages images, const char* name)
{
    std::printf("The Qt-only form, %s\n", name);
    TQtForm form = BuildQtForm(recipe, images);
    QWidget* w = form.Window;
    ShowAndSettle(w);
    // The form must hold a line edit and a plain text edit, since both results are used without a
    // check.
    auto* edit = w->findChild<QLineEdit*>();
    auto* memo = w->findChild<QPlainTextEdit*>();
    QRegion surface = QRegion(w->rect()) - edit->geometry() - memo->geometry();
    Line("whole window, repaint()", Micros([&] { w->repaint(); }));
    Line("all but the edit box and the memo", Micros([&] { w->repaint(surface); }));
    Line("edit box", Micros([&] { edit->repaint(); }));
    Line("memo", Micros([&] { memo->repaint(); }));
    // simplified() turns line breaks into single spaces, so a caption of several lines still
    // prints as one row.
    for (QLabel* l : w->findChildren<QLabel*>())
        Line(("caption \"" + l->text().simplified().toStdString() + "\"").c_str(), Micros([&] { l->repaint(); }));
    double buttons = 0;
    for (QToolButton* b : form.Buttons)
        buttons += Micros([&] { b->repaint(); });
    Line("the five tool buttons, one repaint() each, summed", buttons);
    // Index 1 is the second button. Its geometry serves as a window position, which requires the
    // button to be a direct child of w.
    TPressParts press = SplitPress(w, form.Buttons[1]->geometry().center());
    Line("press on the second tool button: delivering it (repaints too)", press.Delivery);
    Line("press on the second tool button: the processEvents that follows", press.After);
    delete w;
    Settle();
}

// Each case does what the one before does plus one step, so the difference between neighbouring
// medians is the cost of that step. The recipe needs at least one label, whose font family and
// text the last case uses.
void StartupParts(const TQtFormRecipe& recipe, const std::string& fontName)
{
    std::printf("Start-up to the first frame of a Qt program, whole processes, median of 10 runs\n");
    const std::string family = recipe.Labels[0].Font.family().toStdString();
    const std::string caption = recipe.Labels[0].Text.toStdString();
    struct TCase {
        const char* What;
        std::vector<std::string> Command;
        TStartupStats Stats;
    } cases[] = {
        {"an empty window", {STARTUP_EMPTY_QT_PATH}, {}},
        {"... after looking up the form's font family", {STARTUP_EMPTY_QT_PATH, "--look-up", fontName}, {}},
        {"... and showing one caption in its stand-in",
         {STARTUP_EMPTY_QT_PATH, "--look-up", fontName, "--label", family, caption}, {}},
    };
    // Rounds -2 and -1 are run but not recorded, which leaves ten figures per case. Taking the
    // cases in turn within a round spreads any drift of the machine over all three.
    for (int i = -2; i < 10; ++i)
        for (TCase& c : cases) {
            double t = TimeProcess(c.Command, c.Stats.Failure);
            // One failed launch ends the whole section, and no medians are printed.
            if (t < 0) {
                std::printf("  failed: %s\n", c.Stats.Failure.c_str());
                return;
            }
            if (i >= 0)
                c.Stats.Seconds.push_back(t);
        }
    // The times are kept in seconds and printed in milliseconds: 0.05 becomes 50.0.
    for (const TCase& c : cases)
        std::printf("  %-64s %8.1f ms\n", c.What, c.Stats.Median() * 1e3);
}

} // namespace

// The recipe must have at least two buttons, as the second one's bounds set the area for the
// baseline. Each form is deleted before the next is built, so the sections do not share the
// screen.
int RunBreakdown(const TQtFormRecipe& recipe, const std::string& fontName)
{
    std::printf("Each figure is the best of five batches.\n\n");
    Floor(recipe.Buttons[1].Bounds, recipe.ClientSize);
    ProgramParts();
    QtParts(recipe, TQtImages::StyleSheet, "style sheet");
    QtParts(recipe, TQtImages::Icons, "icons");
    StartupParts(recipe, fontName);
    return 0;
}
