// A megabyte without a space pasted into Memo1 of the main form: how long the event loop stays
// blocked, from the paste to the window painted again. Also the same line read from a form
// description, and the time a memo takes for its longest description: the most lines it holds.
#include "BenchSupport.h"
#include "MemoLines.h"

#include "Unit1.h"
#include "formstream.h"
#include "controls_p.h"
#include "reader.h"
#include "resources.h"
#include "stdctrls.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QPlainTextEdit>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace qlx;

namespace {

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

// Seconds to read and show the form from bytes, until its window has painted.
double TimeLoad(const std::vector<std::uint8_t>& bytes)
{
    QElapsedTimer t;
    t.start();
    auto form = std::make_unique<TForm1>(nullptr, 0);
    ReadComponentData(form.get(), bytes.data(), bytes.size());
    form->Show();
    ShowAndSettle(WidgetOf(form.get()));
    double seconds = double(t.nsecsElapsed()) * 1e-9;
    form.reset();
    Settle();
    return seconds;
}

} // namespace

bool ReportLongLine(int runs)
{
    const QString megabyte(1 << 20, QLatin1Char('A'));
    std::vector<double> paste;
    for (int i = 0; i < runs; ++i) {
        TForm1* form = nullptr;
        Application->CreateForm(form);
        form->Show();
        ShowAndSettle(WidgetOf(form));
        auto* memo = static_cast<QPlainTextEdit*>(WidgetOf(form->Memo1));
        memo->setFocus();
        memo->moveCursor(QTextCursor::End);
        QApplication::clipboard()->setText(megabyte);
        Settle();
        QElapsedTimer t;
        t.start();
        memo->paste();
        QCoreApplication::processEvents(); // the layout and the repaint that the paste asked for
        paste.push_back(double(t.nsecsElapsed()) * 1e-9);
        if (form->Memo1->Lines()->Count() != 13 || form->Memo1->Lines()->Items().back().size() < std::size_t(1 << 20)) {
            std::printf("  the paste did not reach Memo1\n");
            delete form;
            return false;
        }
        delete form;
        Settle();
    }

    TFormValue line;
    line.Type = TValueType::vaLString;
    line.Text = std::string(1 << 20, 'A');
    const auto oneLine = MainFormWithMemoLines({line});
    TFormValue empty;
    empty.Type = TValueType::vaWString;
    const auto mostLines = MainFormWithMemoLines(std::vector<TFormValue>(MaxMemoLines, empty));
    std::vector<double> load, lines;
    for (int i = 0; i < runs; ++i) {
        load.push_back(TimeLoad(oneLine));
        lines.push_back(TimeLoad(mostLines));
    }

    double blocked = Median(paste);
    std::printf("\nLong text in Memo1, median of %d runs\n", runs);
    std::printf("  1 MB without a space pasted: event loop blocked %7.1f ms | target <= 200 ms: %s\n", blocked * 1e3,
                blocked <= 0.2 ? "met" : "MISSED");
    std::printf("  the same line in the description: read and shown in %7.1f ms\n", Median(load) * 1e3);
    std::printf("  %d empty lines (the limit) in the description: read and shown in %7.1f ms\n", MaxMemoLines,
                Median(lines) * 1e3);
    return true;
}
