// The designer window against the running program: the first frame of a form of 1,000 image
// buttons, and the frame rate of a drag at 1,000 controls against 10. Ratios, each the median
// of five runs, printed one line each.
#include "canvas.h"
#include "window.h"

#include "QLXImageButton.h"
#include "controls_p.h"
#include "formtext.h"
#include "reader.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace qlx;
using Clock = std::chrono::steady_clock;

namespace {

String FormOf(int buttons)
{
    String text = "object Form1: TForm1\n  Left = 0\n  Top = 0\n  Caption = 'Form1'\n  ClientHeight = 600\n"
                  "  ClientWidth = 800\n  Color = clBtnFace\n  PixelsPerInch = 96\n  TextHeight = 13\n";
    for (int i = 0; i < buttons; ++i) {
        const int x = 8 + (i % 25) * 31, y = 8 + (i / 25) % 40 * 14;
        text += "  object B" + std::to_string(i + 1) + ": TQLXImageButton\n    Left = " + std::to_string(x) +
                "\n    Top = " + std::to_string(y) + "\n    Width = 30\n    Height = 13\n"
                "    CheckBoxButton = False\n    Checked = False\n    AutoSize = False\n    Center = False\n"
                "    Transparent = False\n    Glyph.Data = {file '" RESOURCES_DIR "/QLXImageButton3.Glyph.bmp'}\n  end\n";
    }
    return text + "end\n";
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A stand-in of the running program's form class: the description's class name, no code.
class TRunForm : public TForm {
public:
    TRunForm() : TForm(nullptr, 0) {}
    TClass ClassType() const override
    {
        static const TClassInfo info{"TForm1", TForm::StaticClass()};
        return &info;
    }
};

double RunningLoadMs(const String& text)
{
    QCoreApplication::sendPostedEvents(); // what an earlier run left queued is not this run's
    const auto start = Clock::now();
    TRunForm form;
    {
        // Given back before the first frame, as a program's load does (and the document's open).
        const TFormObject tree = CompileFormText(text, "bench.dfm", ".");
        form.AfterConstruction();
        TReader(&form).ReadRoot(tree);
    }
    QCoreApplication::sendPostedEvents(); // as the event loop runs them before it paints
    QWidget* w = WidgetOf(&form);
    QImage image(w->size(), QImage::Format_RGB32);
    QPainter painter(&image);
    w->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double DesignerFirstFrameMs(const String& text, const TPalettePages& pages)
{
    QCoreApplication::sendPostedEvents();
    const auto start = Clock::now();
    TDesignSession session;
    TDesignerWindow window(session, pages);
    auto doc = TFormDocument::FromText(text, ".");
    const auto opened = Clock::now();
    window.Adopt(std::move(doc));
    // The event loop runs what the window queued (the inspector fills itself from a queued
    // call) before the canvas's first frame.
    QCoreApplication::sendPostedEvents();
    const auto adopted = Clock::now();
    window.Canvas()->grab(); // the canvas's first frame: the form and the designer's layer
    if (getenv("QLX_BENCH_DETAIL"))
        std::fprintf(stderr, "open %.1f adopt %.1f frame %.1f\n", std::chrono::duration<double, std::milli>(opened - start).count(),
                     std::chrono::duration<double, std::milli>(adopted - opened).count(),
                     std::chrono::duration<double, std::milli>(Clock::now() - adopted).count());
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    session.Doc->SetOnChanged(nullptr);
    return ms;
}

// Frames per second of a drag of the first button: a move of the pointer, then a frame.
double DragFps(const String& text, const TPalettePages& pages)
{
    TDesignSession session;
    TDesignerWindow window(session, pages);
    window.Adopt(TFormDocument::FromText(text, "."));
    window.FitToForm();
    window.show();
    QApplication::processEvents();
    TDesignCanvas* canvas = window.Canvas();
    const QPoint from(8 + TDesignCanvas::Margin + 5, 8 + TDesignCanvas::Margin + 5);
    QTest::mousePress(canvas, Qt::LeftButton, {}, from);
    constexpr int Frames = 60;
    const auto start = Clock::now();
    for (int i = 1; i <= Frames; ++i) {
        QTest::mouseMove(canvas, from + QPoint(i * 3 % 200, i % 50));
        canvas->repaint();
    }
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    QTest::keyClick(canvas, Qt::Key_Escape);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, from);
    session.Doc->SetOnChanged(nullptr);
    return Frames / s;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const TPalettePages pages = InstallPalette();
    const String thousand = FormOf(1000), ten = FormOf(10);
    std::vector<double> running, designer, fast, slow;
    for (int run = 0; run < 5; ++run) {
        running.push_back(RunningLoadMs(thousand));
        designer.push_back(DesignerFirstFrameMs(thousand, pages));
        fast.push_back(DragFps(ten, pages));
        slow.push_back(DragFps(thousand, pages));
    }
    const double r = Median(running), d = Median(designer), f10 = Median(fast), f1000 = Median(slow);
    std::printf("designer first frame, 1,000 buttons: %.1f ms; the running program's load and first frame: %.1f ms; "
                "ratio %.2f (target at most 1.5)\n", d, r, d / r);
    std::printf("designer drag at 1,000 controls: %.0f frames/s; at 10: %.0f frames/s; ratio %.2f (target at least 0.33)\n",
                f1000, f10, f1000 / f10);
    return 0;
}
