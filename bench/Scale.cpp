// The scale runs: N image buttons read from one description against N QToolButtons with icons,
// each with its own copy of the same three bitmaps, offscreen. Loading, freeing, a hover step, a
// press, a full repaint and the heap each button holds, as ratios to Qt at the same N.
#include "Scale.h"

#include "AllocCount.h"
#include "BenchSupport.h"
#include "QtForm.h"

#include "QLXImageButton.h"
#include "controls_p.h"
#include "formstream.h"
#include "forms.h"
#include "reader.h"
#include "resources.h"

#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace qlx;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(const std::function<void()>& body)
{
    auto start = Clock::now();
    body();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The root the description is read into: a form and nothing else.
class TScaleForm : public TForm {
    QLX_DECLARE_CLASS_INFO
public:
    explicit TScaleForm(TComponent* owner) : TForm(owner, 0) {}
};

TClass TScaleForm::StaticClass()
{
    static const TClassInfo info{"TScaleForm", TForm::StaticClass()};
    return &info;
}
TClass TScaleForm::ClassType() const { return StaticClass(); }

// Buttons of the main form's QLXImageButton2 (80 x 60, three bitmaps) in a grid with a gap of
// bare form between them, a hundred to a row.
constexpr int CellW = 84, CellH = 64, PerRow = 100;
QRect Cell(int i, QSize size) { return QRect((i % PerRow) * CellW, (i / PerRow) * CellH, size.width(), size.height()); }
QSize ClientFor(int n) { return QSize(std::min(n, PerRow) * CellW, ((n + PerRow - 1) / PerRow) * CellH); }

std::vector<std::uint8_t> Description(int n, const TFormObject& model, QSize size)
{
    TFormObject root;
    root.ClassName = "TScaleForm";
    root.Name = "ScaleForm";
    auto integer = [](const char* name, int v) {
        TFormValue value;
        value.Type = v < 32768 ? TValueType::vaInt16 : TValueType::vaInt32;
        value.Int = v;
        return TFormProperty{name, value};
    };
    QSize client = ClientFor(n);
    root.Properties = {integer("ClientWidth", client.width()), integer("ClientHeight", client.height())};
    for (int i = 0; i < n; ++i) {
        TFormObject b;
        b.ClassName = model.ClassName;
        b.Name = "B" + std::to_string(i);
        QRect at = Cell(i, size);
        b.Properties = {integer("Left", at.left()), integer("Top", at.top())};
        for (const TFormProperty& p : model.Properties)
            if (p.Name != "Left" && p.Name != "Top" && p.Name.rfind("On", 0) != 0)
                b.Properties.push_back(p);
        root.Children.push_back(std::move(b));
    }
    return WriteFormStream(root);
}

struct TSubject {
    std::function<void()> Load, Show, Free;
    std::function<QWidget*()> Window;
    std::function<bool()> Hovered, Pressed; // the probe button's state, checked before timing
};

struct TRound {
    double Load = 0, Free = 0, Hover = 0, Press = 0, Repaint = 0, Heap = 0; // seconds; bytes
};

// One subject through every measurement; false when a check says the step did not do its work.
bool Measure(TSubject& s, int n, QPoint on, QPoint off, int steps, bool countHeap, TRound& out, std::string& error)
{
    if (countHeap) {
        TAllocTally tally;
        {
            TAllocWindow window(tally);
            s.Load();
        }
        out.Heap = double(tally.Live) / n;
        s.Free();
    }
    out.Load = Seconds(s.Load) / n;
    s.Show();
    QWidget* w = s.Window();
    ShowAndSettle(w);
    auto move = [&](QPoint at) {
        SendMouse(w, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
        Application->DoMouseIdle();
        QCoreApplication::processEvents();
    };
    move(off);
    move(on);
    if (!s.Hovered()) {
        error = "the pointer entering the probe button did not reach it";
        return false;
    }
    std::vector<double> hover, press, repaint;
    for (int i = 0; i < steps; ++i) {
        move(off);
        hover.push_back(Seconds([&] { move(on); }));
    }
    for (int i = 0; i < steps; ++i) {
        press.push_back(Seconds([&] {
            SendMouse(w, QEvent::MouseButtonPress, on, Qt::LeftButton, Qt::LeftButton);
            QCoreApplication::processEvents();
        }));
        if (i == 0 && !s.Pressed()) {
            error = "a press on the probe button did not reach it";
            return false;
        }
        SendMouse(w, QEvent::MouseButtonRelease, on, Qt::LeftButton, Qt::NoButton);
        QCoreApplication::processEvents();
    }
    for (int i = 0; i < std::max(3, steps / 10); ++i)
        repaint.push_back(Seconds([&] { w->repaint(); }));
    out.Hover = MedianOf(hover);
    out.Press = MedianOf(press);
    out.Repaint = MedianOf(repaint) / n;
    out.Free = Seconds(s.Free) / n;
    Settle();
    return true;
}

struct TScaleRow {
    int N = 0;
    std::vector<TRound> Program, Qt;
};

struct TRatio {
    double Median = -1, Low = -1, High = -1;
};

TRatio RatioOf(const TScaleRow& row, double TRound::*field)
{
    std::vector<double> r;
    for (std::size_t i = 0; i < std::min(row.Program.size(), row.Qt.size()); ++i)
        if (row.Qt[i].*field > 0)
            r.push_back(row.Program[i].*field / (row.Qt[i].*field));
    return {MedianOf(r), QuantileOf(r, 0.25), QuantileOf(r, 0.75)};
}

double Median(const std::vector<TRound>& rounds, double TRound::*field)
{
    std::vector<double> v;
    for (const TRound& r : rounds)
        v.push_back(r.*field);
    return MedianOf(v);
}

} // namespace

bool RunScale(const TQtFormRecipe& recipe, const TScaleOptions& options, std::vector<TScaleTarget>& targets)
{
    TResourceData form = FindResource("TFORM1");
    TFormObject tree = ReadFormStream(form.data(), form.size());
    auto model = std::find_if(tree.Children.begin(), tree.Children.end(),
                              [](const TFormObject& c) { return c.Name == "QLXImageButton2"; });
    if (model == tree.Children.end()) {
        std::fprintf(stderr, "scale: the main form has no QLXImageButton2\n");
        return false;
    }
    const TQtButtonRecipe& qtModel = recipe.Buttons.at(1);
    const QSize size = qtModel.Bounds.size();

    std::vector<TScaleRow> rows;
    bool ok = true;
    for (int n : options.Sizes) {
        TScaleRow row;
        row.N = n;
        std::vector<std::uint8_t> bytes = Description(n, *model, size);
        const int probe = n / 2;
        const QRect probeAt = Cell(probe, size);
        const QPoint on = probeAt.center(), off = probeAt.bottomRight() + QPoint(2, 2);

        TScaleForm* program = nullptr;
        TQLXImageButton* programProbe = nullptr;
        TSubject p;
        p.Load = [&] {
            program = new TScaleForm(nullptr);
            ReadComponentData(program, bytes.data(), bytes.size());
        };
        p.Show = [&] {
            program->Show();
            programProbe = dynamic_cast<TQLXImageButton*>(program->FindComponent("B" + std::to_string(probe)));
        };
        p.Window = [&] { return WidgetOf(program); };
        p.Hovered = [&] { return programProbe && programProbe->DrawType() == dtOver; };
        p.Pressed = [&] { return programProbe && programProbe->DrawType() == dtDown; };
        p.Free = [&] {
            delete program;
            program = nullptr;
        };

        QWidget* qt = nullptr;
        QToolButton* qtProbe = nullptr;
        TSubject q;
        q.Load = [&] {
            qt = new QWidget;
            qt->setFixedSize(ClientFor(n));
            for (int i = 0; i < n; ++i) {
                auto* b = new QToolButton(qt);
                b->setGeometry(Cell(i, size));
                SetToolButtonIcons(b, qtModel, false);
                if (i == probe)
                    qtProbe = b;
            }
        };
        q.Show = [&] { qt->show(); };
        q.Window = [&] { return qt; };
        q.Hovered = [&] { return qtProbe && qtProbe->underMouse(); };
        q.Pressed = [&] { return qtProbe && qtProbe->isDown(); };
        q.Free = [&] {
            delete qt;
            qt = nullptr;
        };

        const int rounds = options.Smoke ? 1 : n >= 5000 ? options.Rounds / 2 + 1 : options.Rounds;
        const int steps = options.Smoke ? 3 : 40;
        for (int round = 0; round < rounds && ok; ++round) {
            TRound a, b;
            std::string error;
            // Who goes first alternates, so a slow spell falls on both alike.
            bool programFirst = round % 2 == 0;
            for (int k = 0; k < 2 && ok; ++k) {
                bool isProgram = (k == 0) == programFirst;
                bool done = false;
                try {
                    done = Measure(isProgram ? p : q, n, on, off, steps, round == 0 && AllocCountingAvailable(),
                                   isProgram ? a : b, error);
                } catch (const Exception& e) {
                    error = e.Message();
                    delete program;
                    program = nullptr;
                }
                if (!done) {
                    std::fprintf(stderr, "scale N=%d, %s: %s\n", n, isProgram ? "program" : "Qt", error.c_str());
                    ok = false;
                }
            }
            if (round == 0 && !AllocCountingAvailable())
                a.Heap = b.Heap = 0;
            row.Program.push_back(a);
            row.Qt.push_back(b);
        }
        rows.push_back(std::move(row));
        if (!ok)
            break;
    }

    std::printf("\nScale: N image buttons read from a description against N QToolButtons with icons (each with its\n"
                "own three 80 x 60 bitmaps), offscreen; per button or per step, medians over rounds;\n"
                "xN = program / Qt, paired per round, median [p25..p75]\n");
    auto us = [](double s) { return s * 1e6; };
    auto cell = [](const TRatio& r) {
        char text[48];
        std::snprintf(text, sizeof text, "x%.2f [%.2f..%.2f]", r.Median, r.Low, r.High);
        return std::string(text);
    };
    std::printf("  %6s | %-30s | %-30s | %-30s | %-30s | %-30s | %s\n", "N", "loading per button", "freeing per button",
                "hover step", "press", "full repaint per button", "heap per button");
    for (const TScaleRow& row : rows) {
        auto col = [&](double TRound::*f, double scale, const char* unit) {
            char text[64];
            std::snprintf(text, sizeof text, "%7.2f %s %s", Median(row.Program, f) * scale, unit,
                          cell(RatioOf(row, f)).c_str());
            return std::string(text);
        };
        double heapP = row.Program.empty() ? 0 : row.Program[0].Heap, heapQ = row.Qt.empty() ? 0 : row.Qt[0].Heap;
        char heap[64] = "not counted";
        if (heapP > 0 && heapQ > 0)
            std::snprintf(heap, sizeof heap, "%.1f KB, x%.2f (Qt %.1f KB)", heapP / 1024, heapP / heapQ, heapQ / 1024);
        std::printf("  %6d | %-30s | %-30s | %-30s | %-30s | %-30s | %s\n", row.N, col(&TRound::Load, 1e6, "us").c_str(),
                    col(&TRound::Free, 1e6, "us").c_str(), col(&TRound::Hover, 1e6, "us").c_str(),
                    col(&TRound::Press, 1e6, "us").c_str(), col(&TRound::Repaint, 1e6, "us").c_str(), heap);
        (void)us;
        auto target = [&](const char* what, double TRound::*f, double limit) {
            TRatio r = RatioOf(row, f);
            targets.push_back({what + std::string(" at N = ") + std::to_string(row.N), r.Median, r.Low, r.High, limit});
        };
        if (row.N >= 5000)
            target("scale: loading per button", &TRound::Load, 0.50);
        if (row.N == 5000)
            target("scale: hover step", &TRound::Hover, 0.40);
        if (heapP > 0 && heapQ > 0 && row.N >= 1000)
            targets.push_back({"scale: heap per button at N = " + std::to_string(row.N), heapP / heapQ, heapP / heapQ,
                               heapP / heapQ, 0.80});
    }
    return ok;
}
