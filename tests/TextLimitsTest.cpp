// Edit boxes and memos with text a stranger hands them: a pasted megabyte without a space lays
// out in linear time, and text past the limits is refused whole, by code, by a description
// and by a paste, leaving the control as it was.
#include "TestSupport.h"
#include "MemoLines.h"
#include "formstream.h"
#include "controls_p.h"
#include "reader.h"
#include "resources.h"
#include "stdctrls.h"
#include "Unit1.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <memory>
#include <string>
#include <vector>

using namespace qlx;

namespace {

QPlainTextEdit* PlainTextOf(TMemo* memo) { return static_cast<QPlainTextEdit*>(WidgetOf(static_cast<TWinControl*>(memo))); }

class TextLimits : public TFreshApplication {
protected:
    void SetUp() override
    {
        TFreshApplication::SetUp();
        Form = std::make_unique<TForm>(nullptr, 0);
        Memo = new TMemo(Form.get());
        Memo->SetParent(Form.get());
        Memo->SetBounds(312, 8, 281, 273);
        Memo->Lines()->Add("first line");
        Memo->Lines()->Add("second line");
        Form->SetBounds(0, 0, 609, 291);
        Form->Show();
        Application->ProcessMessages();
    }
    void Paste(const QString& text)
    {
        QApplication::clipboard()->setText(text);
        PlainTextOf(Memo)->paste();
        Application->ProcessMessages();
    }
    std::unique_ptr<TForm> Form;
    TMemo* Memo = nullptr;
};

// Laid out at word boundaries, each line of a megabyte without a break measured the rest of it:
// minutes. This only checks that the paste completes and what it leaves; its time is measured
// by the benchmark.
TEST_F(TextLimits, AMegabytePastedWithoutASpaceIsLaidOutAndTheMemoWrapsWordsAgainOnceItIsGone)
{
    PlainTextOf(Memo)->moveCursor(QTextCursor::End);
    Paste(QString(1 << 20, QLatin1Char('x')));
    ASSERT_EQ(Memo->Lines()->Count(), 2);
    EXPECT_EQ(Memo->Lines()->Items()[1].size(), std::size_t(1 << 20) + 11);
    EXPECT_EQ(PlainTextOf(Memo)->wordWrapMode(), QTextOption::WrapAnywhere);
    QTextBlock last = PlainTextOf(Memo)->document()->lastBlock();
    EXPECT_GT(last.layout()->lineCount(), 1000) << "the long line wraps";
    WidgetOf(Form.get())->repaint();
    // Deleting the long line keeps the mode: undoing would bring the line back.
    PlainTextOf(Memo)->selectAll();
    PlainTextOf(Memo)->textCursor().removeSelectedText();
    EXPECT_EQ(PlainTextOf(Memo)->wordWrapMode(), QTextOption::WrapAnywhere);
    PlainTextOf(Memo)->undo();
    EXPECT_EQ(Memo->Lines()->Count(), 2);
    // Text set anew over the long line is laid out in the mode that suits it, and so is the
    // long text that replaces a short one.
    Memo->SetText("short");
    EXPECT_EQ(PlainTextOf(Memo)->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    Memo->SetText(std::string(1 << 20, 'y'));
    EXPECT_EQ(PlainTextOf(Memo)->wordWrapMode(), QTextOption::WrapAnywhere);

    Memo->Lines()->Clear();
    Memo->Lines()->Add("first line");
    EXPECT_EQ(PlainTextOf(Memo)->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Two runs each shorter than what counts as long, joined by deleting the space between them.
    Memo->SetText(std::string(1500, 'a') + " " + std::string(1500, 'b'));
    EXPECT_EQ(PlainTextOf(Memo)->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    QTextCursor c(PlainTextOf(Memo)->document());
    c.setPosition(1500);
    c.deleteChar();
    EXPECT_EQ(PlainTextOf(Memo)->wordWrapMode(), QTextOption::WrapAnywhere);
    Application->ProcessMessages();
}

// A line without breaks is laid out as it goes in. Read from a description into a memo not yet
// shown, it was laid out at the size the memo was made with, and again when the memo was shown
// at the size the description gave it: twice the time for a long line.
TEST_F(TextLimits, ALongLineReadFromADescriptionIsLaidOutOnceAtTheMemosOwnSize)
{
    TFormValue line;
    line.Type = TValueType::vaLString;
    line.Text = std::string(100000, 'A');
    auto bytes = MainFormWithMemoLines({line});
    auto form = std::make_unique<TForm1>(nullptr, 0);
    ReadComponentData(form.get(), bytes.data(), bytes.size());
    QPlainTextEdit* memo = PlainTextOf(form->Memo1);
    QTextLayout* layout = memo->document()->firstBlock().layout();
    const int linesRead = layout->lineCount();
    ASSERT_GT(linesRead, 100) << "laid out, as it is read, at the width the memo is given";
    const qreal widthRead = layout->lineAt(0).width();

    form->Show();
    Application->ProcessMessages();
    ASSERT_EQ(memo->document()->firstBlock().layout(), layout);
    EXPECT_EQ(layout->lineCount(), linesRead);
    EXPECT_EQ(layout->lineAt(0).width(), widthRead);
    // And that is the width the memo shows it at.
    const qreal available = memo->viewport()->width() - 2 * memo->document()->documentMargin();
    EXPECT_LE(widthRead, available);
    EXPECT_GT(widthRead, available - 8);
    EXPECT_EQ(memo->toPlainText().size(), 100000);
}

TEST_F(TextLimits, TextPastTheLimitsIsRefusedWholeAndLeavesTheMemoAsItWas)
{
    const std::string tooLong(MaxTextLength + 1, 'y');
    const std::string tooManyLines(MaxMemoLines, '\n'); // MaxMemoLines + 1 lines
    struct TCase { const char* What; std::function<void()> Do; const char* MessagePart; };
    const TCase cases[] = {
        {"SetText with too many characters", [&] { Memo->SetText(tooLong); }, "Text too long: 4194305 characters (limit 4194304)"},
        {"SetText with too many lines", [&] { Memo->SetText(tooManyLines); }, "Text has too many lines: 100001 (limit 100000)"},
        {"Lines()->SetText with too many lines", [&] { Memo->Lines()->SetText(tooManyLines + "x"); }, "too many lines"},
        {"Lines()->Add of a line too long", [&] { Memo->Lines()->Add(tooLong); }, "Text too long"},
        {"Lines()->SetItems with too many", [&] { Memo->Lines()->SetItems(std::vector<String>(MaxMemoLines + 1)); }, "Text has too many lines: 100001"},
    };
    for (const auto& c : cases) {
        ExpectRaises<ERangeError>(c.Do, testing::HasSubstr(c.MessagePart), c.What);
        EXPECT_EQ(Memo->Text(), "first line\nsecond line") << c.What;
        ASSERT_EQ(Memo->Lines()->Count(), 2) << c.What;
        EXPECT_EQ(Memo->Lines()->Items()[1], "second line") << c.What;
    }
    // A paste that would pass a limit is refused as a whole, as a system edit box beeps.
    Paste(QString(MaxTextLength, QLatin1Char('z')));
    EXPECT_EQ(Memo->Text(), "first line\nsecond line");
    Paste(QString(MaxMemoLines, QLatin1Char('\n')));
    EXPECT_EQ(Memo->Lines()->Count(), 2);
    // At the limits it is taken, and typing stops there.
    auto type = [&](Qt::Key key, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(PlainTextOf(Memo), &press);
    };
    Memo->SetText(std::string(MaxMemoLines - 1, '\n'));
    EXPECT_EQ(PlainTextOf(Memo)->document()->blockCount(), MaxMemoLines);
    PlainTextOf(Memo)->moveCursor(QTextCursor::End);
    type(Qt::Key_Return, "\r");
    EXPECT_EQ(PlainTextOf(Memo)->document()->blockCount(), MaxMemoLines);
    type(Qt::Key_A, "a");
    EXPECT_EQ(Memo->Lines()->Items().back(), "a") << "a character still fits";
    Memo->SetText(std::string(MaxTextLength, 'm'));
    PlainTextOf(Memo)->moveCursor(QTextCursor::End);
    type(Qt::Key_B, "b");
    EXPECT_EQ(Memo->Text().size(), std::size_t(MaxTextLength));
    PlainTextOf(Memo)->moveCursor(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
    type(Qt::Key_C, "c");
    EXPECT_EQ(Memo->Text().back(), 'c') << "typing over a selection keeps the length";

    auto* edit = new TEdit(Form.get());
    edit->SetParent(Form.get());
    edit->SetText("Edit1");
    EXPECT_THROW(edit->SetText(tooLong), ERangeError);
    EXPECT_EQ(edit->Text(), "Edit1");
    edit->SetText(std::string(MaxTextLength, 'e'));
    EXPECT_EQ(edit->Text().size(), std::size_t(MaxTextLength));
}

// The four megabytes of two million empty memo lines took over a gigabyte once laid out. The
// stream reader refuses a list that long before it grows; lines with breaks inside them meet the
// memo's own limit.
TEST_F(TextLimits, ADescriptionWithTooManyMemoLinesFailsToRead)
{
    TFormValue empty;
    empty.Type = TValueType::vaWString;
    TFormValue breaks;
    breaks.Type = TValueType::vaUTF8String;
    breaks.Text = std::string(60000, '\n');
    struct TCase { std::vector<TFormValue> Lines; const char* MessagePart; };
    const TCase cases[] = {
        {std::vector<TFormValue>(2000000, empty), "Invalid form description: a list of more than 100000 values"},
        {std::vector<TFormValue>(MaxMemoLines + 1, empty), "Invalid form description: a list of more than 100000 values"},
        {{breaks, breaks}, "Error reading Memo1.Lines.Strings: Text has too many lines: 120002 (limit 100000)"},
    };
    for (const auto& c : cases) {
        auto bytes = MainFormWithMemoLines(c.Lines);
        auto form = std::make_unique<TForm1>(nullptr, 0);
        ExpectRaises<Exception>([&] { ReadComponentData(form.get(), bytes.data(), bytes.size()); },
                                testing::HasSubstr(c.MessagePart));
        EXPECT_EQ(form->ComponentCount(), 0);
        EXPECT_EQ(form->Memo1, nullptr);
    }
    // At the limit it is read.
    auto bytes = MainFormWithMemoLines(std::vector<TFormValue>(MaxMemoLines, empty));
    auto form = std::make_unique<TForm1>(nullptr, 0);
    ReadComponentData(form.get(), bytes.data(), bytes.size());
    EXPECT_EQ(form->Memo1->Lines()->Count(), MaxMemoLines);
}

} // namespace
