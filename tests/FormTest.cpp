// The main form as its description builds it: window, controls, texts, fonts, layout, handlers,
// and the reader that loads descriptions into forms.
#include "Project1.h"
#include "QLXImageButton.h"
#include "Unit1.h"
#include "TestSupport.h"
#include "icondecode.h"
#include "controls_p.h"
#include "graphics_p.h"
#include "formstream.h"
#include "reader.h"
#include "resources.h"

#include <QApplication>
#include <QFontDatabase>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace qlx;

namespace {

namespace fs = std::filesystem;

// Gives the Qt widget behind a library control, so a test can check that Qt's own state agrees
// with the library's properties. It is used for the form's top-level window and for the widgets of
// Edit1 and Memo1.
QWidget* WindowOf(const TWinControl* c) { return WidgetOf(c); }

// Several rounds are run because handling one event can post further ones, as showing a window
// does with activation and focus. A single round could return before those follow-ups are handled.
void Pump()
{
    for (int i = 0; i < 5; ++i)
        Application->ProcessMessages();
}

// Each test gets its own application and, through it, a freshly loaded Form1.
class LoadedForm : public TFreshApplication {
protected:
    // The base goes first: CreateForm below needs the fresh Application that it sets up.
    void SetUp() override
    {
        TFreshApplication::SetUp();
        // CreateForm stores the new form in the global Form1, which is why F can be copied from it
        // on the next line.
        Application->CreateForm(Form1);
        F = Form1;
    }
    void TearDown() override
    {
        // Form1 is cleared only after the base has torn the application down. Left alone, the
        // global would still point at this test's form when the next test starts.
        TFreshApplication::TearDown();
        Form1 = nullptr;
    }
    TForm1* F = nullptr;
};

// ---- what the description creates ---------------------------------------------------------------

TEST_F(LoadedForm, CreatesTheNineControlsInStoredOrderOwnedAndParentedByTheForm)
{
    // The order is part of the expectation: entry i is compared with component i and with control
    // i.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"QLXImageButton1", "TQLXImageButton"}, {"QLXImageButton2", "TQLXImageButton"},
        {"QLXImageButton3", "TQLXImageButton"}, {"QLXImageButton8", "TQLXImageButton"},
        {"QLXImageButton9", "TQLXImageButton"}, {"Label1", "TLabel"}, {"Label2", "TLabel"},
        {"Edit1", "TEdit"}, {"Memo1", "TMemo"}};
    // Both counts are asserted, not just expected, because the loop runs to ComponentCount and
    // indexes expected and Controls with the same i. A longer component list would read past the
    // end of the vector.
    ASSERT_EQ(F->ComponentCount(), int(expected.size()));
    ASSERT_EQ(F->ControlCount(), int(expected.size()));
    for (int i = 0; i < F->ComponentCount(); ++i) {
        SCOPED_TRACE(expected[i].first);
        TComponent* c = F->Components(i);
        EXPECT_EQ(c->Name(), expected[i].first);
        EXPECT_EQ(c->ClassName(), expected[i].second);
        EXPECT_EQ(c->Owner(), F);
        // The two lists can be compared index by index because the nine components are all
        // controls placed directly on the form. A nested control or a non-visual component in the
        // description would shift one list against the other.
        EXPECT_EQ(F->Controls(i), c) << "painting order is creation order";
        EXPECT_EQ(F->Controls(i)->Parent(), F);
        // Loading must be over by the time CreateForm returns, for the children as well as for the
        // form itself.
        EXPECT_FALSE(c->IsLoading());
    }
    EXPECT_EQ(F->Name(), "Form1");
    EXPECT_FALSE(F->IsLoading());
    EXPECT_EQ(Application->MainForm(), F);
}

TEST_F(LoadedForm, PublishedFieldsReferToTheControlsOfTheirNames)
{
    // Pairs the name used in the description with the pointer found in the published field, so
    // that a field bound to the wrong control shows up by name.
    const std::vector<std::pair<const char*, TComponent*>> fields = {
        {"QLXImageButton1", F->QLXImageButton1}, {"QLXImageButton2", F->QLXImageButton2},
        {"QLXImageButton3", F->QLXImageButton3}, {"Edit1", F->Edit1},
        {"QLXImageButton8", F->QLXImageButton8}, {"QLXImageButton9", F->QLXImageButton9},
        {"Label1", F->Label1}, {"Memo1", F->Memo1}, {"Label2", F->Label2}};
    for (auto& [name, field] : fields) {
        SCOPED_TRACE(name);
        // Null is ruled out first. Otherwise an unbound field and a look-up that finds nothing
        // would compare equal, and the check below would pass.
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(F->FindComponent(name), field);
    }
}

TEST_F(LoadedForm, FormKeepsItsStoredWindowSettingsAndFont)
{
    // The first group reads the values back through the form's properties. The last two checks
    // read the title and size from the Qt window, so a property that is stored but not passed on
    // to the widget is noticed.
    EXPECT_EQ(F->Caption(), "Form1");
    EXPECT_EQ(F->Left(), 406) << "the design-time place, until the window is first shown";
    EXPECT_EQ(F->Top(), 238);
    EXPECT_EQ(F->BorderStyle(), bsDialog);
    EXPECT_EQ(F->ClientWidth(), 609);
    EXPECT_EQ(F->ClientHeight(), 291);
    EXPECT_EQ(F->Color(), clBtnFace);
    EXPECT_EQ(F->Position(), poScreenCenter);
    EXPECT_FALSE(F->OldCreateOrder());
    EXPECT_EQ(F->PixelsPerInch(), 96);
    EXPECT_EQ(F->TextHeight(), 12);
    TFont* font = F->Font();
    EXPECT_EQ(font->Name(), "굴림");
    // A negative height gives the character height without the internal leading, so -12 asks for
    // 12-pixel characters whatever the face adds above them.
    EXPECT_EQ(font->Height(), -12);
    EXPECT_EQ(font->Charset(), ANSI_CHARSET);
    EXPECT_EQ(font->Color(), clWindowText);
    EXPECT_EQ(font->Style(), 0u);
    QWidget* w = WindowOf(F);
    EXPECT_EQ(w->windowTitle(), QString("Form1"));
    EXPECT_EQ(w->size(), QSize(609, 291));
}

// One row per image button: the values its description stores, and whether it has an image for the
// mouse-over state.
struct TImageButtonRow {
    const char* Name;
    int Left, Top, Width, Height;
    bool CheckBox, Checked, Transparent, HasOver;
    const char* Handler; // the published method its OnClick runs, or null
};

// LoadedForm is already a test fixture, so only the parameter interface is added. Deriving from
// TestWithParam would bring in a second testing::Test base.
class ImageButtons : public LoadedForm, public testing::WithParamInterface<TImageButtonRow> {};

// Compares a loaded bitmap with the resource of the given name, first by size and then pixel by
// pixel. FAIL returns at the first difference, so a wrong image gives one message with its
// coordinates instead of one per pixel. The assertions leave this helper only; the calling test
// goes on with its next check.
void ExpectSameImage(const TBitmap& actual, const std::string& resource)
{
    TBitmap expected;
    LoadResourceBitmap(expected, resource);
    // The sizes have to match before the loop, which takes its bounds from the expected image and
    // uses them to index the actual one.
    ASSERT_EQ(actual.Width(), expected.Width()) << resource;
    ASSERT_EQ(actual.Height(), expected.Height()) << resource;
    for (int y = 0; y < expected.Height(); ++y)
        for (int x = 0; x < expected.Width(); ++x)
            if (actual.Pixel(x, y) != expected.Pixel(x, y))
                FAIL() << resource << " differs at " << x << "," << y;
}

TEST_P(ImageButtons, HoldTheirStoredValuesAndBitmaps)
{
    const TImageButtonRow& row = GetParam();
    // The cast gives null both when no component has the name and when it has another class, so
    // the single assertion below covers both.
    auto* b = dynamic_cast<TQLXImageButton*>(F->FindComponent(row.Name));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Left(), row.Left);
    EXPECT_EQ(b->Top(), row.Top);
    EXPECT_EQ(b->Width(), row.Width);
    EXPECT_EQ(b->Height(), row.Height);
    EXPECT_EQ(b->CheckBoxButton(), row.CheckBox);
    EXPECT_EQ(b->Checked(), row.Checked);
    EXPECT_TRUE(b->AutoSize());
    EXPECT_FALSE(b->Center());
    EXPECT_EQ(b->Transparent(), row.Transparent);
    EXPECT_TRUE(b->Enabled());
    EXPECT_TRUE(b->Visible());
    // No mouse message has been sent yet, so the button must start in its raised state, including
    // the one stored as checked.
    EXPECT_EQ(b->DrawType(), dtUp);
    // The resource names are the button's name plus the property's, for example
    // "QLXImageButton2.Glyph" and "QLXImageButton2.GlyphOver".
    ExpectSameImage(*b->Glyph(), std::string(row.Name) + ".Glyph");
    ExpectSameImage(*b->GlyphDown(), std::string(row.Name) + ".GlyphDown");
    if (row.HasOver)
        ExpectSameImage(*b->GlyphOver(), std::string(row.Name) + ".GlyphOver");
    else
        EXPECT_TRUE(b->GlyphOver()->Empty());
    EXPECT_TRUE(b->GlyphDisable()->Empty());
    // Only the presence of a handler is compared here. What the handlers do is covered by the
    // tests that click QLXImageButton2 and QLXImageButton3.
    EXPECT_EQ(bool(b->OnClick()), row.Handler != nullptr);
}

// The rows differ where it matters: QLXImageButton8 is the one stored as checked, QLXImageButton9
// the one stored as transparent, and QLXImageButton2 the one with a mouse-over image. The lambda
// names each instance after its button. Such names have to be unique and may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Description, ImageButtons, testing::Values(
    TImageButtonRow{"QLXImageButton1", 118, 194, 69, 37, false, false, false, false, nullptr},
    TImageButtonRow{"QLXImageButton2", 208, 192, 80, 60, false, false, false, true, "QLXImageButton2Click"},
    TImageButtonRow{"QLXImageButton3", 97, 66, 60, 30, true, false, false, false, "QLXImageButton3Click"},
    TImageButtonRow{"QLXImageButton8", 176, 64, 40, 40, true, true, false, false, nullptr},
    TImageButtonRow{"QLXImageButton9", 232, 64, 40, 40, true, false, true, false, nullptr}),
    [](const testing::TestParamInfo<TImageButtonRow>& info) { return std::string(info.param.Name); });

TEST_F(LoadedForm, LabelsHaveTheirOwnBoldFontAndSizeThemselvesToTheirCaptions)
{
    // Characters is the caption's length in characters, not bytes. Label1's caption has 8 letters,
    // 22 spaces, 2 Hangul syllables and 2 closing spaces, which makes 34. As UTF-8 it takes 38
    // bytes, because each syllable needs three.
    struct Row { TLabel* Label; int Left, Top; const char* Caption; std::size_t Characters; };
    const Row rows[] = {
        {F->Label1, 16, 32, "CheckBox                      투명  ", 34},
        {F->Label2, 16, 152, "ImageButton   2-Image,  3-Image", 31}};
    for (auto& row : rows) {
        SCOPED_TRACE(row.Caption);
        TLabel* l = row.Label;
        EXPECT_EQ(l->Caption(), row.Caption);
        // The conversion to QString is what turns bytes into characters: it counts UTF-16 units,
        // and a Hangul syllable is one unit.
        EXPECT_EQ(QString::fromStdString(l->Caption()).size(), qsizetype(row.Characters));
        EXPECT_EQ(l->Left(), row.Left);
        EXPECT_EQ(l->Top(), row.Top);
        EXPECT_FALSE(l->ParentFont());
        EXPECT_EQ(l->Font()->Name(), "굴림");
        EXPECT_EQ(l->Font()->Height(), -16);
        EXPECT_EQ(l->Font()->Style(), unsigned(fsBold));
        EXPECT_EQ(l->Font()->Charset(), ANSI_CHARSET);
        EXPECT_EQ(l->Font()->Color(), clWindowText);
        EXPECT_TRUE(l->AutoSize());
        EXPECT_FALSE(l->Transparent());
        EXPECT_EQ(l->Color(), F->Color()) << "the background is the form's colour";
        // The expected width is measured with a canvas that has the label's own font, instead of
        // being written down as a number. The check therefore compares the label with the
        // library's text measuring; the absolute glyph widths are checked in the font test further
        // down.
        TCanvas measure;
        measure.Font()->Assign(l->Font());
        EXPECT_EQ(l->Width(), measure.TextWidth(row.Caption));
        EXPECT_EQ(l->Height(), 16);
    }
    // The form's font change does not reach a label that keeps its own.
    F->Font()->SetHeight(-20);
    // Label1 has ParentFont off and so stays at -16, while Edit1 has it on and follows the form to
    // -20.
    EXPECT_EQ(F->Label1->Font()->Height(), -16);
    EXPECT_EQ(F->Edit1->Font()->Height(), -20);
}

TEST_F(LoadedForm, EditReadsEdit1AndUsesTheFormsFont)
{
    TEdit* e = F->Edit1;
    EXPECT_EQ(e->Text(), "Edit1");
    EXPECT_EQ(e->Left(), 16);
    EXPECT_EQ(e->Top(), 72);
    EXPECT_EQ(e->Width(), 65);
    EXPECT_EQ(e->Height(), 20);
    EXPECT_EQ(e->ImeName(), "Microsoft Office IME 2007");
    EXPECT_EQ(e->TabOrder(), 0);
    EXPECT_TRUE(e->TabStop());
    EXPECT_TRUE(e->AutoSelect());
    EXPECT_TRUE(e->ParentFont());
    EXPECT_EQ(e->Font()->Height(), -12);
    EXPECT_EQ(e->Font()->Name(), "굴림");
    // The same place and size read from Qt. A widget's geometry is relative to its parent, so
    // these match the form's client coordinates.
    EXPECT_EQ(WindowOf(e)->geometry(), QRect(16, 72, 65, 20));
    // 40000 characters is more than the 32767 at which Qt's QLineEdit stops by default, so a limit
    // left in place would cut the text and fail the comparison.
    const std::string longText(40000, 'x');
    e->SetText(longText);
    EXPECT_EQ(e->Text(), longText) << "no length limit";
}

TEST_F(LoadedForm, MemoHoldsTheThirteenLinesExactly)
{
    // Blank lines, leading spaces and closing spaces are part of the stored text, so they must be
    // kept here exactly. An editor that strips trailing blanks inside these strings would break
    // the comparison.
    const std::vector<std::string> lines = {
        "", "", "", "",
        "  몇 줄 안되는 데... 거의 8시간 코팅한 것 같네요... ",
        "",
        " Test를 제대로 못헀습니다.",
        "",
        " 쓸만한지...  저도 사용해 봐야 압니다.",
        "",
        " 버그 모이면 알려 주십시오... 감사합니다.",
        "",
        "                           부산에서   Mirol  Kavrin  ^^"};
    TMemo* m = F->Memo1;
    EXPECT_EQ(m->Lines()->Items(), lines);
    // Characters, not bytes: the texts are UTF-8.
    const std::pair<int, int> counts[] = {{4, 35}, {6, 17}, {8, 24}, {10, 25}};
    for (auto [line, characters] : counts)
        EXPECT_EQ(QString::fromStdString((*m->Lines())[line]).size(), characters) << "line " << line + 1;
    // The first character that is not a space stands at index 27, so the closing line is indented
    // by 27 spaces.
    EXPECT_EQ((*m->Lines())[12].find_first_not_of(' '), 27u);

    // The cast is unchecked: it relies on the memo's widget being a QPlainTextEdit. If the memo
    // gets another kind of widget, this line and the same cast in the wrapping test have to change
    // with it.
    auto* plain = static_cast<QPlainTextEdit*>(WindowOf(m));
    EXPECT_EQ(plain->document()->blockCount(), 13);
    // toPlainText joins the blocks with a single '\n', so this also settles the separator that the
    // memo's Text uses between lines.
    EXPECT_EQ(plain->toPlainText().toStdString(), m->Text());
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(plain->document()->findBlockByNumber(i).text().toStdString(), lines[std::size_t(i)]);

    EXPECT_EQ(m->Left(), 312);
    EXPECT_EQ(m->Top(), 8);
    EXPECT_EQ(m->Width(), 281);
    EXPECT_EQ(m->Height(), 273);
    EXPECT_EQ(WindowOf(m)->geometry(), QRect(312, 8, 281, 273));
    EXPECT_EQ(m->ImeName(), "Microsoft Office IME 2007");
    EXPECT_EQ(m->TabOrder(), 1);
    EXPECT_TRUE(m->WordWrap());
    EXPECT_TRUE(m->WantReturns());
    EXPECT_FALSE(m->WantTabs());
    EXPECT_TRUE(m->ParentFont());
    EXPECT_EQ(plain->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(plain->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The widget-level counterpart of WordWrap being on.
    EXPECT_EQ(plain->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    // The widget-level counterpart of WantTabs being off: Tab moves the focus and is not typed
    // into the text.
    EXPECT_TRUE(plain->tabChangesFocus());
}

// ---- the window ---------------------------------------------------------------------------------

TEST_F(LoadedForm, WindowIsAFixedSizeDialogWithOnlyACloseBoxCentredOnTheScreen)
{
    QWidget* w = WindowOf(F);
    Qt::WindowFlags flags = w->windowFlags();
    EXPECT_TRUE(w->isWindow());
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    // Equal minimum and maximum sizes are what keep the user from resizing the window. The numbers
    // are the client size, without the frame.
    EXPECT_EQ(w->minimumSize(), QSize(609, 291));
    EXPECT_EQ(w->maximumSize(), QSize(609, 291));

    // The position is settled by showing. Until then Left and Top still hold the stored 406 and
    // 238.
    F->Show();
    Pump();
    ASSERT_TRUE(w->isVisible());
    QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Centring goes by the window with its frame, so the size is taken after showing, once the
    // window system has added whatever frame it gives.
    QSize outer = w->frameGeometry().size();
    // The lower bound of 0 keeps the title bar reachable when the window is larger than the
    // screen, where the halved difference would be negative.
    int left = std::max(0, (screen.width() - outer.width()) / 2);
    int top = std::max(0, (screen.height() - outer.height()) / 2);
    EXPECT_EQ(w->frameGeometry().topLeft(), QPoint(left, top));
    // The form's own properties must follow the move, so that code reading Left and Top sees where
    // the window really is.
    EXPECT_EQ(F->Left(), left);
    EXPECT_EQ(F->Top(), top);
    EXPECT_EQ(w->size(), QSize(609, 291)) << "showing does not resize the client area";
    // A check with plain numbers, made where the screen is 800 by 600 and no frame is added: (800
    // - 609) / 2 is 95 and (600 - 291) / 2 is 154, both rounded down. Elsewhere the computed
    // position above has to do.
    if (screen.size() == QSize(800, 600) && outer == w->size()) {
        EXPECT_EQ(QPoint(left, top), QPoint(95, 154));
    }
}

TEST_F(LoadedForm, WindowShowsTheProgramIcon)
{
    ASSERT_TRUE(HasResource("MAINICON"));
    QIcon icon = WindowOf(F)->windowIcon();
    ASSERT_FALSE(icon.isNull());
    // value(0) gives an invalid size when the list is empty, so an icon without sizes fails the
    // comparison and does not index out of range.
    EXPECT_EQ(icon.availableSizes().value(0), QSize(32, 32));
}

// The library reads the icon itself, so no image plugin has to be loaded at start-up: the same
// pixels as Qt's own reader gives, and a damaged file gives nothing rather than a wrong picture.
TEST(IconDecoding, SamePixelsAsQtsReaderAndNothingFromADamagedFile)
{
    ASSERT_TRUE(HasResource("MAINICON"));
    TResourceData resource = FindResource("MAINICON");
    // A copy of the resource, because the damage cases below need bytes they can change.
    const std::vector<std::uint8_t> ico(resource.data(), resource.data() + resource.size());
    QImage ours = DecodeIcon(ico.data(), ico.size());
    // Qt's reader may choose another pixel format. Converting to ARGB32 makes both images
    // comparable value by value, alpha included.
    QImage qts = QImage::fromData(ico.data(), int(ico.size()), "ICO").convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(qts.isNull()) << "Qt's icon plugin is needed for the comparison";
    ASSERT_EQ(ours.size(), QSize(32, 32));
    EXPECT_EQ(ours.format(), QImage::Format_ARGB32);
    // Differences are summed, each comparison adding 0 or 1, so a failure gives one line with the
    // number of wrong pixels instead of up to 1024 messages.
    int differing = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            differing += ours.pixel(x, y) != qts.pixel(x, y);
    EXPECT_EQ(differing, 0);

    // Writes a 32-bit value in little-endian order, the order of the icon's fields. 63, for
    // instance, becomes the bytes 3F 00 00 00.
    auto put32 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
    };
    // Where the image's own header starts: 6 bytes of directory and one entry of 16 bytes make 22.
    // The offset holds for an icon with a single image; with a second entry the damage below would
    // land in the wrong fields. In the entry, the image's length is at 14 and its offset at 18.
    const std::size_t dib = 22;
    // One way to spoil the file, with the text that names it when the decoder accepts it.
    struct TDamage { const char* What; std::function<void(std::vector<std::uint8_t>&)> Do; };
    // Several values are chosen to slip past a careless check. A length of 0xFFFFFFF0 added to
    // offset 22 wraps round to 6 in 32 bits, which looks as if it fits. The height in the header
    // counts colour rows and mask rows together, 64 for this icon, so 63 cannot be halved. The
    // huge height is even, so it is not refused merely for being odd, and its product with the
    // width overflows 32 bits.
    const std::vector<TDamage> damages{
        {"empty", [](auto& b) { b.clear(); }},
        {"directory cut short", [](auto& b) { b.resize(5); }},
        {"entry cut short", [](auto& b) { b.resize(20); }},
        {"header cut short", [&](auto& b) { b.resize(dib + 39); }},
        {"mask cut short", [](auto& b) { b.pop_back(); }},
        {"no images", [](auto& b) { b[4] = 0; }},
        {"a cursor file", [](auto& b) { b[2] = 2; }},
        {"image past the end", [&](auto& b) { put32(b, 18, std::uint32_t(b.size())); }},
        {"length past the end", [&](auto& b) { put32(b, 14, 0xFFFFFFF0u); }},
        {"header larger than the image", [&](auto& b) { put32(b, dib, 100000); }},
        {"three bits a pixel", [&](auto& b) { b[dib + 14] = 3; }},
        {"compressed", [&](auto& b) { put32(b, dib + 16, 2); }},
        {"odd height", [&](auto& b) { put32(b, dib + 8, 63); }},
        {"wider than its entry", [&](auto& b) { put32(b, dib + 4, 33); }},
        {"huge", [&](auto& b) { put32(b, dib + 4, 0x7FFFFFFF); put32(b, dib + 8, 0x7FFFFFFE); }},
        {"more colours than bits", [&](auto& b) { put32(b, dib + 32, 17); }},
        {"a PNG image", [&](auto& b) { b[dib] = 0x89; b[dib + 1] = 'P'; }}};
    for (const TDamage& d : damages) {
        // A fresh copy for each case, so that a refusal can be put down to that one change.
        std::vector<std::uint8_t> bytes = ico;
        d.Do(bytes);
        EXPECT_TRUE(DecodeIcon(bytes.data(), bytes.size()).isNull()) << d.What;
    }
    // The length is not zero, so the null pointer itself has to be noticed.
    EXPECT_TRUE(DecodeIcon(nullptr, 766).isNull());
}

TEST_F(LoadedForm, AtStartEdit1HasTheFocusWithAllItsTextSelected)
{
    // Focus and selection are settled while the window is shown and activated, so both are read
    // after the events have been handled.
    F->Show();
    Pump();
    EXPECT_EQ(QApplication::activeWindow(), WindowOf(F));
    EXPECT_TRUE(F->Edit1->Focused());
    EXPECT_EQ(F->Edit1->Text(), "Edit1");
    // A selection from 0 with length 5 is the whole of "Edit1". AutoSelect is on, and the edit
    // comes first in the tab order.
    EXPECT_EQ(F->Edit1->SelStart(), 0);
    EXPECT_EQ(F->Edit1->SelLength(), 5);
}

// Sends a key press and its release to the widget that has the focus, looked up anew at each call,
// so a row of Tab keys follows the focus from control to control. Both events go to the widget
// that had the focus at the press, even if the press moves it. Without a focused widget the
// assertion ends this helper only, not the test.
void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QKeyEvent press(QEvent::KeyPress, key, mods);
    // sendEvent delivers at once and does not take ownership, so the event can live on the stack.
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(target, &release);
    Pump();
}

TEST_F(LoadedForm, TabMovesTheFocusFromEditToMemoToTheImageButtonsAndReturnStartsAMemoLine)
{
    // Keys are sent to the focused widget, so the form has to be shown and active first.
    F->Show();
    Pump();
    ASSERT_TRUE(F->Edit1->Focused());
    Key(Qt::Key_Tab);
    EXPECT_TRUE(F->Memo1->Focused());
    EXPECT_EQ(F->Memo1->Lines()->Count(), 13) << "Tab moves on; it inserts nothing";
    EXPECT_EQ(F->Memo1->Text().find('\t'), std::string::npos);

    // Return is text input to the memo: it splits a line, 13 become 14, and the focus stays.
    Key(Qt::Key_Return);
    EXPECT_TRUE(F->Memo1->Focused());
    EXPECT_EQ(F->Memo1->Lines()->Count(), 14);

    // After the memo, the five image buttons in creation order, then round to Edit1.
    for (TQLXImageButton* b : {F->QLXImageButton1, F->QLXImageButton2, F->QLXImageButton3, F->QLXImageButton8,
                               F->QLXImageButton9}) {
        // The loop's order is the expected tab order, so a button that is skipped or reached out
        // of turn fails under the name of the button that was due.
        Key(Qt::Key_Tab);
        EXPECT_TRUE(b->Focused()) << b->Name();
    }
    EXPECT_EQ(F->Memo1->Lines()->Count(), 14) << "Tab moves on; it inserts nothing";
    Key(Qt::Key_Tab);
    EXPECT_TRUE(F->Edit1->Focused());
    EXPECT_EQ(F->Edit1->SelLength(), 5) << "keyboard focus selects the whole text";
    // Backtab is the key Qt reports for Shift+Tab, so this steps back from Edit1, round the start
    // of the order, to the last button.
    Key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(F->QLXImageButton9->Focused());
    // Five steps back from QLXImageButton9 pass buttons 8, 3, 2 and 1 and end on Memo1.
    for (int i = 0; i < 5; ++i)
        Key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(F->Memo1->Focused());
}

TEST_F(LoadedForm, MemoWrapsItsLongLinesAtWordBoundaries)
{
    F->Show();
    Pump();
    auto* plain = static_cast<QPlainTextEdit*>(WindowOf(F->Memo1));
    // Block 4, counted from 0, is the first line with text and is wider than the memo. One block
    // is one stored line; the rows it wraps into are lines of its layout.
    QTextBlock block = plain->document()->findBlockByNumber(4);
    QTextLayout* layout = block.layout();
    ASSERT_NE(layout, nullptr);
    // With a single row the loop below would check nothing and pass, so wrapping has to be shown
    // first.
    ASSERT_GE(layout->lineCount(), 2) << "line 5 is wider than the memo";
    // The last row is left out, as it ends where the text ends and not at a break.
    for (int i = 0; i + 1 < layout->lineCount(); ++i) {
        QTextLine line = layout->lineAt(i);
        // A row's length includes the spaces at which it was broken, so a break between words
        // leaves a space as the row's last character.
        QChar last = block.text().at(line.textStart() + line.textLength() - 1);
        EXPECT_EQ(last, QChar(' ')) << "row " << i << " breaks inside a word";
    }
}

// ---- fonts and layout ---------------------------------------------------------------------------

TEST_F(LoadedForm, FormFontMeasuresTwelveSoNothingIsScaled)
{
    // Two ratios decide whether a loaded layout is scaled: the measured text height against the
    // stored TextHeight, here 12 to 12, and the screen's density against the stored PixelsPerInch,
    // here 96 to 96. Both are 1, so the checks that follow find the stored numbers unchanged. A
    // different font or screen density in the test environment would break the other tests with
    // fixed coordinates, and this one shows why.
    EXPECT_EQ(F->MeasuredTextHeight(), 12);
    EXPECT_EQ(QGuiApplication::primaryScreen()->logicalDotsPerInch(), 96);
    EXPECT_EQ(F->Font()->Height(), -12);
    EXPECT_EQ(F->ClientWidth(), 609);
    EXPECT_EQ(F->QLXImageButton2->Left(), 208);
    EXPECT_EQ(F->Memo1->Width(), 281);
    EXPECT_EQ(F->Label1->Font()->Height(), -16);
}

TEST(FontStandIn, GulimResolvesToAnInstalledKoreanFaceWithGulimsMetrics)
{
    EXPECT_EQ(ResolveFontFamily("굴림").toStdString(), "Baekmuk Gulim")
        << "fonts-baekmuk is installed by scripts/setup.sh";
    struct Row { int Height; unsigned Style; int LineHeight, Space, Hangul; };
    // Space is the width of one space after rounding. The bold face has fractional advances: at
    // -12 ten spaces measure 48, which is 4.8 each, yet a single one rounds to 5. At -16 ten
    // measure 64, which is 6.4 each, and a single one rounds to 6. Adding up rounded widths would
    // give 50 and 60, which is what the last check of the loop rules out.
    const Row rows[] = {{-12, 0, 12, 6, 12}, {-16, 0, 16, 8, 16}, {-12, fsBold, 12, 5, 12}, {-16, fsBold, 16, 6, 16}};
    for (auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.Height << (row.Style ? " bold" : ""));
        TCanvas c;
        c.Font()->SetName("굴림");
        c.Font()->SetHeight(row.Height);
        c.Font()->SetStyle(row.Style);
        EXPECT_EQ(c.TextHeight("0"), row.LineHeight);
        EXPECT_EQ(c.TextWidth(" "), row.Space);
        EXPECT_EQ(c.TextWidth("투"), row.Hangul);
        // Two syllables measure exactly twice one, so Hangul is of fixed width with nothing added
        // between characters.
        EXPECT_EQ(c.TextWidth("투명"), 2 * row.Hangul);
        // Ten spaces are ten times one space's exact advance, rounded once, not ten times.
        EXPECT_EQ(c.TextWidth("          "), row.Style ? -row.Height * 4 : -row.Height * 5);
    }
    // The three checks cover the three outcomes: an installed face is kept, a Korean name that is
    // not installed is replaced, and another unknown name is passed through unchanged.
    EXPECT_EQ(ResolveFontFamily("Baekmuk Batang").toStdString(), "Baekmuk Batang") << "installed faces stand for themselves";
    EXPECT_EQ(ResolveFontFamily("Dotum").toStdString(), "Baekmuk Gulim");
    EXPECT_EQ(ResolveFontFamily("No Such Face").toStdString(), "No Such Face") << "only Korean names get a stand-in";
    // The look-up that runs partly on fontconfig's start-up thread picks what Qt's own family
    // look-up picks: the face itself when Qt has it, else the first stand-in Qt has.
    const char* const standIns[] = {"Baekmuk Gulim", "UnDotum", "NanumGothic", "Noto Sans CJK KR"};
    // The expected answer is worked out here with QFontDatabase alone, so the check also holds on
    // a machine with other fonts installed. When neither the face nor one of the replacements is
    // there, the name itself is expected back.
    for (const char* korean : {"굴림", "Gulim", "굴림체", "GulimChe", "돋움", "Dotum"}) {
        QString expected = QString::fromUtf8(korean);
        if (!QFontDatabase::hasFamily(expected))
            for (const char* s : standIns)
                if (QFontDatabase::hasFamily(QString::fromUtf8(s))) {
                    expected = QString::fromUtf8(s);
                    // Leaves the inner loop at the first installed face, so the order of standIns
                    // is an order of preference and has to match the library's.
                    break;
                }
        EXPECT_EQ(ResolveFontFamily(korean).toStdString(), expected.toStdString()) << korean;
    }
}

// The horizontal extent of what a label draws, in form coordinates, from the rendered pixels.
struct TInk { int From = -1, To = -1; };

// Scans the columns from fromX up to but not including toX and notes where a rectangle of the
// image differs from the form's background. Inked columns with fewer than minGap blank ones
// between them belong to one run, and a run's To is one past its last column. With minGap 5, ink
// in columns 10, 11, 14 and 20 gives the runs 10 to 15 and 20 to 21: the two blanks before 14 are
// bridged, the five before 20 are not.
std::vector<TInk> InkRuns(const TBitmap& image, int top, int height, int fromX, int toX, int minGap)
{
    std::vector<TInk> runs;
    // clBtnFace names a system colour. It has to be turned into the colour really drawn before it
    // can be compared with pixels.
    TColor background = ColorToRGB(clBtnFace);
    // Starting with a full gap makes the first inked column open a run. Starting from 0 would
    // reach runs.back() while the vector is still empty.
    int gap = minGap;
    for (int x = fromX; x < toX; ++x) {
        bool ink = false;
        for (int y = top; y < top + height && !ink; ++y)
            ink = image.Pixel(x, y) != background;
        if (ink) {
            if (gap >= minGap)
                runs.push_back({x, x});
            // To moves along with each inked column, so blank columns inside a word are covered
            // and those after its end are not.
            runs.back().To = x + 1;
            gap = 0;
        } else {
            ++gap;
        }
    }
    return runs;
}

TEST_F(LoadedForm, CaptionWordsStandOverTheControlsTheyName)
{
    // The form is painted straight into a bitmap, so this test does not depend on a window being
    // shown or uncovered.
    TBitmap image;
    F->PaintTo(image);
    // Label1: past "CheckBox", the only ink is "투명".
    std::vector<TInk> label1 = InkRuns(image, 32, 16, 16 + 100, 312, 8);
    // The gap of 8 used for this scan is wide enough to keep the two syllables in one run. More
    // than one run would mean stray ink, none would mean a missing word.
    ASSERT_EQ(label1.size(), 1u);
    // 232 to 272 is the width of QLXImageButton9, which starts at 232 and is 40 wide. It is the
    // transparent button, the one this word names.
    EXPECT_GE(label1[0].From, 232);
    EXPECT_LE(label1[0].To, 272);
    EXPECT_LE(F->Label1->Left() + F->Label1->Width(), 312) << "Label1 runs under Memo1";

    // Label2: three words apart by their runs of spaces.
    std::vector<TInk> label2 = InkRuns(image, 152, 16, 16, 312, 5);
    // The runs are "ImageButton", "2-Image," and "3-Image" in that order. The gap of 5 lets
    // letters and the narrow hyphen stay together while the wider spacing between the words parts
    // them.
    ASSERT_EQ(label2.size(), 3u);
    const TInk& twoImage = label2[1];
    const TInk& threeImage = label2[2];
    // 208 to 288 is the width of QLXImageButton2, which starts at 208 and is 80 wide; it is the
    // button with a third image for the mouse-over state.
    EXPECT_GE(threeImage.From, 208);
    EXPECT_LE(threeImage.To, 288);
    // "2-Image," is wider here than QLXImageButton1 (118..187): its middle stands over it and it
    // overhangs the button's right edge by less than a character.
    int middle = (twoImage.From + twoImage.To) / 2;
    EXPECT_GE(middle, 118);
    EXPECT_LE(middle, 187);
    EXPECT_GE(twoImage.From, 118);
    EXPECT_LE(twoImage.To, 187 + 16);
    EXPECT_LE(F->Label2->Left() + F->Label2->Width(), 312) << "Label2 runs under Memo1";
}

// ---- the handlers -------------------------------------------------------------------------------

void ClickControl(TControl* c)
{
    // The messages go straight to the control, so this works without a shown window. The point is
    // in the control's own coordinates, and (5, 5) lies inside even the smallest button clicked
    // here, the probe form's with 20 by 10 pixels. The button state is 0 on release because it
    // lists what is still held down.
    c->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakePointParam(5, 5));
    c->Perform(WM_LBUTTONUP, 0, MakePointParam(5, 5));
}

TEST_F(LoadedForm, ClickingQLXImageButton3WritesItsNewStateIntoEdit1)
{
    // Present so that the last check can show that none of these clicks asked a question.
    TBoxRecorder boxes;
    // The button is stored unchecked, so the first click gives "True" and the following ones
    // alternate.
    const char* expected[] = {"True", "False", "True"};
    for (const char* text : expected) {
        ClickControl(F->QLXImageButton3);
        EXPECT_EQ(F->Edit1->Text(), text);
    }
    // The other check-box buttons toggle but leave Edit1 alone; QLXImageButton1 runs nothing.
    F->Edit1->SetText("typed");
    ClickControl(F->QLXImageButton8);
    ClickControl(F->QLXImageButton9);
    ClickControl(F->QLXImageButton1);
    // The results are the reverse of the stored states: QLXImageButton8 starts checked and
    // QLXImageButton9 does not.
    EXPECT_FALSE(F->QLXImageButton8->Checked());
    EXPECT_TRUE(F->QLXImageButton9->Checked());
    EXPECT_EQ(F->Edit1->Text(), "typed");
    EXPECT_TRUE(boxes.Boxes.empty());
}

// Shared by the tests that ask the quit question. It also compares the owner, so a box that
// belongs to no window, or to another one, is noticed.
void ExpectQuitQuestion(const TRecordedBox& box, TWinControl* owner)
{
    EXPECT_EQ(box.Text, "감사합니다. 종료할까요???");
    EXPECT_EQ(box.Caption, " 확인하세요");
    EXPECT_EQ(box.Style, unsigned(MB_YESNO | MB_ICONINFORMATION));
    // The same style as a number: 0x04 for the Yes and No buttons and 0x40 for the information
    // icon. This holds the constants themselves to their Windows values, which the comparison
    // above cannot do.
    EXPECT_EQ(box.Style, 0x44u);
    EXPECT_EQ(box.Owner, owner);
}

TEST_F(LoadedForm, AnsweringNoToTheQuitQuestionLeavesEverythingAsItWas)
{
    F->Show();
    Pump();
    // One answer for each box the test expects. The second click shows that a No leaves the button
    // ready to ask again.
    TBoxRecorder boxes({IDNO, IDNO});
    ClickControl(F->QLXImageButton2);
    ClickControl(F->QLXImageButton2);
    ASSERT_EQ(boxes.Boxes.size(), 2u) << "one question per click";
    ExpectQuitQuestion(boxes.Boxes[0], F);
    // Nothing may change after No: the form is checked through its property and through its Qt
    // window, then the application, the controls and the edit's text.
    EXPECT_TRUE(F->Visible());
    EXPECT_TRUE(WindowOf(F)->isVisible());
    EXPECT_FALSE(Application->Terminated());
    EXPECT_EQ(F->ComponentCount(), 9);
    EXPECT_EQ(F->Edit1->Text(), "Edit1");
}

TEST_F(LoadedForm, BtnOpenMusicClickAsksTheSameQuestionAndIgnoresTheAnswer)
{
    F->Show();
    Pump();
    TBoxRecorder boxes({IDYES});
    // Called directly with a null sender, so the handler has to work without knowing which control
    // called it.
    F->BtnOpenMusicClick(nullptr);
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    ExpectQuitQuestion(boxes.Boxes[0], F);
    EXPECT_TRUE(F->Visible());
    // The answer was Yes, and still neither the form nor the application ends. That is the
    // difference from QLXImageButton2's handler.
    EXPECT_FALSE(Application->Terminated());
    // The handler also has to stay published, because a description can bind only to methods that
    // are found by name.
    EXPECT_NE(F->ClassType()->FindMethod("BtnOpenMusicClick"), nullptr);
}

// A real press and release on the form's window, where the button is.
void MouseClickAt(QWidget* window, QPoint at)
{
    // The event carries a global position beside the local one, so the point is mapped to keep the
    // two consistent.
    QPointF global = window->mapToGlobal(QPointF(at));
    // Unlike ClickControl, this goes through Qt's event delivery to the form's window, which has
    // to pass the click on to the control at that point. The second button argument is the state
    // after the event: the left button for the press, none for the release.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window, &release);
}

// Has no set-up of its own, because ProjectMain creates the form in the test that uses it. Form1
// is cleared at the end for the same reason as in LoadedForm.
class Shell : public TFreshApplication {
protected:
    void TearDown() override
    {
        TFreshApplication::TearDown();
        Form1 = nullptr;
    }
};

TEST_F(Shell, AnsweringYesClosesTheFormEndsTheLoopAndTheProgramReturnsZero)
{
    TBoxRecorder boxes({IDYES});
    bool wasShown = false;
    // The timer fires once an event loop is running, so the click happens inside ProjectMain after
    // the form has been made. Capturing the local variables by reference works because ProjectMain
    // returns before they go out of scope.
    QTimer::singleShot(0, [&] {
        wasShown = Form1 && WindowOf(Form1)->isVisible();
        TQLXImageButton* b = Form1->QLXImageButton2;
        // The middle of the button in form coordinates: 208 + 40 across and 192 + 30 down give
        // (248, 222).
        MouseClickAt(WindowOf(Form1), QPoint(b->Left() + b->Width() / 2, b->Top() + b->Height() / 2));
    });
    // Should the loop not end, this ends it, and the checks below fail.
    bool stuck = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] { stuck = true; Application->Terminate(); });
    // Five seconds is the longest this test waits. The guard ends the loop with Terminate, so
    // Terminated alone would not tell a proper exit from a forced one; stuck does.
    guard.start(5000);
    EXPECT_EQ(ProjectMain(), 0);
    EXPECT_FALSE(stuck);
    EXPECT_TRUE(wasShown);
    ASSERT_EQ(boxes.Boxes.size(), 1u) << "the question, and no error box";
    // Closing the main form hides it and does not destroy it: the object is still there after
    // ProjectMain returns, which the checks below depend on.
    ASSERT_NE(Form1, nullptr);
    ExpectQuitQuestion(boxes.Boxes[0], Form1);
    EXPECT_TRUE(Application->Terminated());
    EXPECT_FALSE(Form1->Visible());
    EXPECT_FALSE(WindowOf(Form1)->isVisible());
}

// ---- the reader, through descriptions compiled by the build's own compiler ----------------------

// The compiler is built beside the program, in the build tree.
fs::path FormCompiler() { return fs::path(PROJECT1_PATH).parent_path() / "tools" / "formc" / "formc"; }

// Writes the source to a temporary file, runs the form compiler on it and returns the bytes of the
// result. The directory is named after the process, so test programs running side by side do not
// disturb each other, and it is removed and made again with each call.
std::vector<std::uint8_t> Compile(const std::string& source)
{
    static int counter = 0;
    fs::path dir = fs::temp_directory_path() / ("formtest-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::path in = dir / ("f" + std::to_string(++counter) + ".dfm");
    fs::path out = in;
    out.replace_extension(".bin");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the compiler opens the file. Binary mode keeps the line ends as written.
    std::ofstream(in, std::ios::binary) << source;
    // The quotes keep a temporary path with spaces in one piece. Error output is joined to
    // standard output, so the compiler's messages keep their place in the test log.
    std::string command = FormCompiler().string() + " '" + in.string() + "' '" + out.string() + "' 2>&1";
    int rc = std::system(command.c_str());
    // An expectation and not an assertion, because the asserting forms return without a value and
    // cannot be used in a function that returns one. The source is printed with the failure, as
    // the file itself is deleted.
    EXPECT_EQ(rc, 0) << "formc failed on:\n" << source;
    auto bytes = ReadFileBytes(out.string());
    fs::remove_all(dir);
    return bytes;
}

// A form of the test's own, with fields of each kind and one handler.
class TProbeForm : public TForm {
    QLX_DECLARE_CLASS_INFO
public:
    // The reader sets these by matching a component's name with the names published in
    // StaticClass. They start as null, so a field that was not bound, or was cleared after a
    // failure, can be recognised.
    TLabel* Title = nullptr;
    TEdit* Entry = nullptr;
    TMemo* Notes = nullptr;
    TQLXImageButton* Button = nullptr;
    TEdit* Spare = nullptr; // not in the probe's own description
    int Clicks = 0;
    // The second argument selects the constructor that does not load a description for the class;
    // the tests read theirs explicitly.
    explicit TProbeForm(TComponent* owner) : TForm(owner, 0) {}
    // Counts its calls, so a test can tell a handler bound once from one not bound or run twice.
    void ButtonClick(TObject*) { ++Clicks; }
};

// Builds the table through which the reader finds fields and handlers by name. A member missing
// here is not reached by a description even if it is declared in the class. The table is a
// function-local static: it is made at the first call, and its address then serves as the identity
// of the class.
TClass TProbeForm::StaticClass()
{
    using T = TProbeForm;
    static const TClassInfo info{"TProbeForm", TForm::StaticClass(), {}, {},
        {PublishedField("Title", &T::Title), PublishedField("Entry", &T::Entry),
         PublishedField("Notes", &T::Notes), PublishedField("Button", &T::Button),
         PublishedField("Spare", &T::Spare)},
        {PublishedMethod("ButtonClick", &T::ButtonClick)}};
    return &info;
}
// Reports the class of the object itself, which the reader compares with the class named in the
// stream.
TClass TProbeForm::ClassType() const { return StaticClass(); }

// Builds the text of a description with each kind of control, among them a label nested inside the
// memo. The two numbers set the text height and density the layout claims to have been made with.
// The extra text goes after the last control and before the form's closing end, so it has to
// consist of whole objects.
std::string ProbeDescription(int textHeight, const std::string& extra = "", int pixelsPerInch = 96)
{
    return "object Probe: TProbeForm\n"
           "  Caption = '시험'\n"
           "  ClientHeight = 100\n"
           "  ClientWidth = 200\n"
           "  Font.Height = -12\n"
           "  Font.Name = '굴림'\n"
           "  PixelsPerInch = " + std::to_string(pixelsPerInch) + "\n"
           "  TextHeight = " + std::to_string(textHeight) + "\n"
           "  object Title: TLabel\n"
           "    Left = 4\n"
           "    Top = 6\n"
           "    Caption = '제목 Title'\n"
           "    Font.Height = -16\n"
           "    Font.Name = '굴림'\n"
           "    Font.Style = [fsBold]\n"
           "    ParentFont = False\n"
           "  end\n"
           "  object Entry: TEdit\n"
           "    Left = 10\n"
           "    Top = 30\n"
           "    Width = 50\n"
           "    Height = 20\n"
           "    TabOrder = 0\n"
           "    Text = '입력'\n"
           "  end\n"
           "  object Notes: TMemo\n"
           "    Left = 70\n"
           "    Top = 30\n"
           "    Width = 100\n"
           "    Height = 60\n"
           "    Lines.Strings = (\n"
           "      '첫 줄'\n"
           "      ''\n"
           "      'third')\n"
           "    TabOrder = 1\n"
           "    object Inner: TLabel\n"
           "      Left = 3\n"
           "      Top = 5\n"
           "      Caption = 'x'\n"
           "    end\n"
           "  end\n"
           "  object Button: TQLXImageButton\n"
           "    Left = 10\n"
           "    Top = 60\n"
           "    Width = 20\n"
           "    Height = 10\n"
           "    CheckBoxButton = True\n"
           "    OnClick = ButtonClick\n"
           "  end\n" + extra +
           "end\n";
}

TEST(Reader, CompiledDescriptionRoundTripsIntoAFormOfItsClass)
{
    auto bytes = Compile(ProbeDescription(12));
    ASSERT_GE(bytes.size(), 4u);
    // Four bytes of signature open the stream; the malformed-stream test below shows that a
    // changed one is refused.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "TPF0");
    // The form is made with Create, since plain new with one argument is refused for forms. It has
    // no owner, so the unique_ptr alone is responsible for deleting it.
    auto form = std::unique_ptr<TProbeForm>(Create<TProbeForm>(nullptr));
    ReadComponentData(form.get(), bytes.data(), bytes.size());

    EXPECT_EQ(form->Name(), "Probe");
    EXPECT_EQ(form->Caption(), "시험");
    EXPECT_EQ(form->ClientWidth(), 200);
    EXPECT_EQ(form->ClientHeight(), 100);
    // Five components although the form has four direct children: Inner belongs to the form too.
    // Components are listed in the order they are stored, with a nested object right after its
    // container, so Inner comes before Button.
    ASSERT_EQ(form->ComponentCount(), 5);
    EXPECT_EQ(form->Components(0), form->Title);
    EXPECT_EQ(form->Components(1), form->Entry);
    EXPECT_EQ(form->Components(2), form->Notes);
    EXPECT_EQ(form->Components(3)->Name(), "Inner");
    EXPECT_EQ(form->Components(4), form->Button);
    EXPECT_EQ(form->ControlCount(), 4);
    ASSERT_EQ(form->Notes->ControlCount(), 1) << "a child is parented by the object it is stored in";
    EXPECT_EQ(form->Notes->Controls(0), form->Components(3));
    EXPECT_EQ(form->Components(3)->Owner(), form.get()) << "and owned by the form";
    EXPECT_EQ(form->Title->Caption(), "제목 Title");
    EXPECT_EQ(form->Title->Font()->Height(), -16);
    EXPECT_EQ(form->Title->Font()->Style(), unsigned(fsBold));
    EXPECT_FALSE(form->Title->ParentFont());
    EXPECT_EQ(form->Title->Height(), 16) << "sized to its caption once loaded";
    EXPECT_EQ(form->Entry->Text(), "입력");
    // Entry stores no font of its own, so its height comes from the form.
    EXPECT_EQ(form->Entry->Font()->Height(), -12) << "the form's font reaches its children";
    EXPECT_EQ(form->Notes->Lines()->Items(), (std::vector<std::string>{"첫 줄", "", "third"}));
    EXPECT_EQ(form->Notes->Left(), 70);
    EXPECT_TRUE(form->Button->CheckBoxButton());
    // The click tests two things at once: the handler found by name runs, and the stored
    // CheckBoxButton makes the button toggle.
    ClickControl(form->Button);
    EXPECT_EQ(form->Clicks, 1) << "OnClick is bound to the form's method";
    EXPECT_TRUE(form->Button->Checked());
}

// What the layout claims about its origin, and what should come of it on the test screen. The
// factor is a whole number, so the scaled positions can be compared exactly, without rounding.
struct TScalingCase {
    const char* Label;
    int TextHeight, PixelsPerInch;
    int FormFontHeight, Factor;
};

class Scaling : public testing::TestWithParam<TScalingCase> {};

TEST_P(Scaling, CarriesTheLayoutOverWhenTheDensityOrTheFontMeasureDiffers)
{
    const TScalingCase& c = GetParam();
    auto bytes = Compile(ProbeDescription(c.TextHeight, "", c.PixelsPerInch));
    auto form = std::unique_ptr<TProbeForm>(Create<TProbeForm>(nullptr));
    ReadComponentData(form.get(), bytes.data(), bytes.size());
    const int k = c.Factor;
    // The form's font and its layout are expected apart. With a stored text height of 6 the text
    // measures 12, so the layout doubles but the font stays at -12. With a stored density of 48
    // the font doubles to -24 and the layout doubles with it, once and not four times.
    EXPECT_EQ(form->Font()->Height(), c.FormFontHeight);
    EXPECT_EQ(form->ClientWidth(), 200 * k);
    EXPECT_EQ(form->ClientHeight(), 100 * k);
    EXPECT_EQ(form->Entry->Left(), 10 * k);
    EXPECT_EQ(form->Entry->Top(), 30 * k);
    EXPECT_EQ(form->Entry->Width(), 50 * k);
    EXPECT_EQ(form->Entry->Height(), 20 * k);
    EXPECT_EQ(form->Notes->Left(), 70 * k);
    EXPECT_EQ(form->Notes->Width(), 100 * k);
    EXPECT_EQ(form->Button->Top(), 60 * k);
    EXPECT_EQ(form->Title->Left(), 4 * k);
    // Inner has no published field, so it is looked up by name. It stands in the memo's
    // coordinates and must be scaled there by the same factor, from (3, 5) to (6, 10) when the
    // factor is 2.
    auto* inner = static_cast<TControl*>(form->FindComponent("Inner"));
    EXPECT_EQ(inner->Left(), 3 * k) << "controls inside windowed ones scale as well";
    EXPECT_EQ(inner->Top(), 5 * k);
    // A font the control keeps for itself is scaled with the positions, from -16 to -32 at factor
    // 2, while Entry, which uses the form's font, takes over whatever the form ends up with.
    EXPECT_EQ(form->Title->Font()->Height(), -16 * k) << "a control's own font scales with the layout";
    EXPECT_EQ(form->Title->Height(), 16 * k);
    EXPECT_EQ(form->Entry->Font()->Height(), c.FormFontHeight) << "the others keep the form's font";
}

// This desktop has 96 pixels per inch, and "0" in the 12-pixel form font measures 12.
INSTANTIATE_TEST_SUITE_P(Reader, Scaling, testing::Values(
    TScalingCase{"AsLaidOut", 12, 96, -12, 1},
    TScalingCase{"LaidOutWhereZeroMeasuredSix", 6, 96, -12, 2},
    TScalingCase{"LaidOutAtHalfTheDensity", 12, 48, -24, 2}),
    [](const testing::TestParamInfo<TScalingCase>& info) { return std::string(info.param.Label); });

// A description that compiles but must not load, since Compile expects success. The error
// therefore has to come from the reader and not from the compiler.
struct TBadDescription {
    // Becomes the name of the test instance, so it must be unique and without spaces or
    // punctuation.
    const char* Label;
    const char* Extra;          // appended after the probe's valid controls
    const char* MessagePart;    // what the error must say
};

class BadDescriptions : public testing::TestWithParam<TBadDescription> {};

// States what a failed read has to leave: no components, no controls, no field still pointing at a
// destroyed control, and a form that no longer counts as loading.
void ExpectNothingLeftBehind(const TProbeForm& form)
{
    EXPECT_EQ(form.ComponentCount(), 0);
    EXPECT_EQ(form.ControlCount(), 0);
    EXPECT_EQ(form.Title, nullptr);
    EXPECT_EQ(form.Entry, nullptr);
    EXPECT_EQ(form.Notes, nullptr);
    EXPECT_EQ(form.Button, nullptr);
    EXPECT_EQ(form.Spare, nullptr);
    EXPECT_FALSE(form.IsLoading());
}

TEST_P(BadDescriptions, RaiseAClearErrorAndLeaveNoControlBehind)
{
    auto bytes = Compile(ProbeDescription(12, GetParam().Extra));
    auto form = std::unique_ptr<TProbeForm>(Create<TProbeForm>(nullptr));
    // Both the exception and part of its text are checked, as the message is what tells the writer
    // of a description where to look.
    ExpectRaises<Exception>([&] { ReadComponentData(form.get(), bytes.data(), bytes.size()); },
                            testing::HasSubstr(GetParam().MessagePart));
    // The faulty object comes after the probe's own controls, so this also covers the valid ones
    // stored before the error.
    ExpectNothingLeftBehind(*form);
}

// FieldBoundThenRenamed is about undoing. Spare is bound to its field under its stored name and
// then renamed, and the unknown class after it makes the read fail. Clearing fields by a
// component's current name would look for "Renamed", miss the field and leave it pointing at a
// destroyed edit.
INSTANTIATE_TEST_SUITE_P(Reader, BadDescriptions, testing::Values(
    TBadDescription{"UnknownProperty", "  object Other: TEdit\n    Colour = clRed\n  end\n",
                    "Error reading Other.Colour: Property Colour does not exist"},
    TBadDescription{"UnknownNestedProperty", "  object Other: TEdit\n    Font.Weight = 3\n  end\n",
                    "Error reading Other.Font.Weight"},
    TBadDescription{"WrongValueType", "  object Other: TEdit\n    Left = 'ten'\n  end\n",
                    "Invalid property value for Left"},
    TBadDescription{"WrongEnumValue", "  object Other: TEdit\n    Font.Charset = NO_CHARSET\n  end\n",
                    "Invalid property value for Charset"},
    TBadDescription{"UnknownClass", "  object Other: TNoSuchControl\n  end\n",
                    "Class TNoSuchControl not found; register it with RegisterClass or publish a field of it"},
    TBadDescription{"FieldOfAnotherClass", "  object Entry2: TEdit\n  end\n  object Title: TEdit\n  end\n",
                    "Title is a TEdit, but the field of that name holds a TLabel"},
    TBadDescription{"UnknownMethod", "  object Other: TQLXImageButton\n    OnClick = NoSuchHandler\n  end\n",
                    "Method NoSuchHandler not found in TProbeForm"},
    TBadDescription{"FieldBoundThenRenamed",
                    "  object Spare: TEdit\n    Name = 'Renamed'\n  end\n  object Other: TNoSuchControl\n  end\n",
                    "Class TNoSuchControl not found"},
    TBadDescription{"DuplicateName", "  object Entry: TEdit\n  end\n", "Entry"},
    TBadDescription{"ControlInsideALabel",
                    "  object Other: TLabel\n    object Inside: TQLXImageButton\n    end\n  end\n",
                    "Control Inside cannot be placed in Other: a TLabel cannot hold controls"},
    TBadDescription{"UnreadableBitmap", "  object Other: TQLXImageButton\n    Glyph.Data = {0400000001020304}\n  end\n",
                    "Error reading Other.Glyph.Data"}),
    [](const testing::TestParamInfo<TBadDescription>& info) { return std::string(info.param.Label); });

// A form that declares no field: the description's classes are found by name alone.
class TBareForm : public TForm {
    // Declares StaticClass and ClassType, which are defined below.
    QLX_DECLARE_CLASS_INFO
public:
    explicit TBareForm(TComponent* owner) : TForm(owner, 0) {}
};
TClass TBareForm::StaticClass()
{
    // Name and parent class are enough here. With no fields published, the reader cannot learn a
    // control's class from a field of the form.
    static const TClassInfo info{"TBareForm", TForm::StaticClass()};
    return &info;
}
TClass TBareForm::ClassType() const { return StaticClass(); }

TEST(Reader, TheLibrarysClassesAreFoundWithoutAFieldOrARegistration)
{
    // The menu and its item are included because they are not controls. They check that the
    // look-up covers components of both kinds, and nested ones too.
    auto bytes = Compile("object Bare: TBareForm\n"
                         "  object Caption1: TLabel\n  end\n"
                         "  object Entry1: TEdit\n  end\n"
                         "  object Notes1: TMemo\n  end\n"
                         "  object Button1: TQLXImageButton\n  end\n"
                         "  object Menu1: TPopupMenu\n"
                         "    object Item1: TMenuItem\n    end\n"
                         "  end\n"
                         "end\n");
    auto form = std::unique_ptr<TBareForm>(Create<TBareForm>(nullptr));
    ReadComponentData(form.get(), bytes.data(), bytes.size());
    for (auto [name, cls] : {std::pair{"Caption1", "TLabel"}, {"Entry1", "TEdit"}, {"Notes1", "TMemo"},
                             {"Button1", "TQLXImageButton"}, {"Menu1", "TPopupMenu"}, {"Item1", "TMenuItem"}}) {
        // The look-up starts from the form for Item1 as well, which works because nested
        // components are owned by the form and not by the object that contains them.
        TComponent* c = form->FindComponent(name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(c->ClassName(), cls);
    }
}

TEST(Registry, TheLibraryListHoldsItsOwnClassesOnlyAndEachCanBeCreated)
{
    std::vector<String> names;
    // Each listed class must be found under its own name and make an object of exactly that class.
    // A wrong Create function or a name used twice in the list would show here.
    for (TClass cls : LibraryClasses()) {
        names.push_back(cls->Name);
        EXPECT_EQ(GetClass(cls->Name), cls) << cls->Name;
        ASSERT_TRUE(cls->Create) << cls->Name;
        // Created without an owner, so the unique_ptr is the only one to delete it.
        std::unique_ptr<TComponent> made(cls->Create(nullptr));
        EXPECT_EQ(made->ClassName(), cls->Name);
    }
    for (const char* standard : {"TLabel", "TEdit", "TMemo", "TMenuItem", "TPopupMenu", "TQLXImageButton"})
        EXPECT_NE(std::find(names.begin(), names.end(), standard), names.end()) << standard;
    // A program's own registration makes its class findable, not one of the library's.
    RegisterClass(TBareForm::StaticClass());
    EXPECT_EQ(GetClass("TBareForm"), TBareForm::StaticClass());
    for (TClass cls : LibraryClasses())
        EXPECT_NE(cls, TBareForm::StaticClass());
    // The same text that the reader reports for an unknown class in a description, here compared
    // in full.
    ExpectRaises<EClassNotFound>([] { FindClass("TNoSuchControl"); },
                                 testing::StrEq("Class TNoSuchControl not found; register it with RegisterClass "
                                                "or publish a field of it"));
}

// A form that makes another described form in its own constructor, as a program might.
class TNestingForm : public TForm {
    QLX_DECLARE_CLASS_INFO
public:
    // The plain new inside a constructor is the point of this class: the outer form is made with
    // Create, and that permission must not extend to the form made within.
    explicit TNestingForm(TComponent* owner) : TForm(owner, 0) { Inner = new TForm1(this); }
    TForm1* Inner = nullptr;
};
TClass TNestingForm::StaticClass()
{
    static const TClassInfo info{"TNestingForm", TForm::StaticClass()};
    return &info;
}
TClass TNestingForm::ClassType() const { return StaticClass(); }

class MadeForms : public TFreshApplication {};

TEST_F(MadeForms, ADescribedFormMadeWithNewIsRefusedAtOnceAndTheFactoriesStillWork)
{
    // The count lets the loop check that a refused form does not stay behind in the list of its
    // owner.
    const int before = Application->ComponentCount();
    // The lambdas delete what they make, so if a form were wrongly accepted the test would fail
    // without leaving it behind.
    const std::vector<std::pair<const char*, std::function<void()>>> plainNews = {
        {"new TForm1", [] { delete new TForm1(Application); }},
        {"new TForm", [] { delete new TForm(Application); }},
        {"Create of a form whose constructor says new", [] { delete Create<TNestingForm>(Application); }},
    };
    for (auto& [label, make] : plainNews) {
        SCOPED_TRACE(label);
        // The message has to name both proper ways of making a form, since it is what a programmer
        // sees after writing a plain new.
        ExpectRaises<EInvalidOperation>(make, testing::AllOf(testing::HasSubstr("Create<TMyForm>(owner)"),
                                                             testing::HasSubstr("Application->CreateForm")));
        EXPECT_EQ(Application->ComponentCount(), before);
    }
    // Neither a refusal nor a component made in between leaves the mark set for the next new.
    delete Create<TLabel>(nullptr);
    // Without an owner this time, so the refusal does not depend on being given one.
    EXPECT_THROW(delete new TForm1(nullptr), EInvalidOperation);

    // After the refusals the factory must still work, with the description loaded and the fields
    // bound.
    std::unique_ptr<TForm1> made(Create<TForm1>(nullptr));
    ASSERT_NE(made->Edit1, nullptr);
    EXPECT_EQ(made->Edit1->Owner(), made.get());
    std::unique_ptr<TForm> plain(Create<TForm>(nullptr));
    EXPECT_EQ(plain->ComponentCount(), 0);
    // Plain new is accepted with the second argument, which asks for a form without a description;
    // the refusal is for the one-argument form.
    std::unique_ptr<TForm> bare(new TForm(nullptr, 0));
    EXPECT_EQ(bare->ComponentCount(), 0);
}

// The component bound counts the components a description creates, not the root it is read into.
TEST(Reader, ADescriptionOfTheMostComponentsLoads)
{
    // Registered explicitly so that the class is found by name, since a plain TForm has no fields
    // to take it from.
    RegisterClass(TQLXImageButton::StaticClass());
    // The tree is built in memory and written straight to a stream. That avoids having the form
    // compiler parse a text with a hundred thousand objects.
    TFormObject root;
    root.ClassName = "TForm";
    root.Name = "Most";
    // 100000 children and the root make 100001 objects in the stream. A reader that counted the
    // root towards the bound would refuse this description.
    root.Children.resize(100000);
    for (std::size_t i = 0; i < root.Children.size(); ++i) {
        root.Children[i].ClassName = "TQLXImageButton";
        // The names run from B0 to B99999, because a duplicate name would be refused.
        root.Children[i].Name = "B" + std::to_string(i);
    }
    const std::vector<std::uint8_t> bytes = WriteFormStream(root);
    // The constructor with the second argument is used, so the form starts empty and the final
    // count comes from the stream alone.
    auto form = std::make_unique<TForm>(nullptr, 0);
    ReadComponentData(form.get(), bytes.data(), bytes.size());
    EXPECT_EQ(form->ComponentCount(), 100000);
}

TEST(Reader, DescriptionOfAnotherClassIsRefused)
{
    std::string source = ProbeDescription(12);
    // 10 is the length of "TProbeForm". The first match is in the opening line, so only the form's
    // class changes and the rest of the description stays valid.
    source.replace(source.find("TProbeForm"), 10, "TOtherForm");
    auto bytes = Compile(source);
    auto form = std::unique_ptr<TProbeForm>(Create<TProbeForm>(nullptr));
    EXPECT_THROW(ReadComponentData(form.get(), bytes.data(), bytes.size()), EReadError);
    ExpectNothingLeftBehind(*form);
}

TEST(Reader, EveryTruncationOfAStreamRaisesAReadErrorAndCreatesNothing)
{
    auto bytes = Compile(ProbeDescription(12));
    // Runs from the empty stream to one byte short of the whole; the full length is left out
    // because it loads. In between, the cut falls inside names, values, lists and end marks alike.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        SCOPED_TRACE(size);
        // A new form for each length, so that a leftover from one failure cannot hide or cause
        // another.
        auto form = std::unique_ptr<TProbeForm>(Create<TProbeForm>(nullptr));
        EXPECT_THROW(ReadComponentData(form.get(), bytes.data(), size), EReadError);
        ExpectNothingLeftBehind(*form);
    }
}

// Overwrites the first occurrence in place, in a copy of the stream. Both texts must have the same
// length: strings in the stream are stored with their lengths, and a longer replacement would run
// into the bytes that follow. If the text is not found, the expectation fails and the bytes come
// back unchanged.
std::vector<std::uint8_t> Replaced(std::vector<std::uint8_t> bytes, const std::string& from, const std::string& to)
{
    auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
    EXPECT_NE(at, bytes.end()) << from;
    if (at != bytes.end())
        std::copy(to.begin(), to.end(), at);
    return bytes;
}

TEST(Reader, MalformedMainDescriptionLeavesAFreshTForm1Empty)
{
    // The program's own description is used, so the damage is tried on the real form with its nine
    // controls.
    TResourceData data = FindResource("TFORM1");
    const std::vector<std::uint8_t> bytes(data.data(), data.data() + data.size());
    struct Case { const char* Label; std::vector<std::uint8_t> Bytes; };
    // The cases fail at different depths: at the signature, at the form's class, among its
    // properties, and as late as the ninth control. A renamed property keeps its stored value,
    // which is how a text ends up where a Boolean belongs.
    const Case cases[] = {
        {"cut inside the memo's lines", {bytes.begin(), bytes.end() - 40}},
        {"the memo's class unknown, after eight controls", Replaced(bytes, "TMemo", "TMema")},
        {"a property unknown", Replaced(bytes, "Lines.Strings", "Lines.Strongs")},
        {"a text where a Boolean belongs", Replaced(bytes, "Caption", "Visible")},
        {"Edit1 stored as a memo", Replaced(bytes, "TEdit", "TMemo")},
        {"a handler unknown", Replaced(bytes, "QLXImageButton3Click", "QLXImageButton4Click")},
        {"a description of another form", Replaced(bytes, "TForm1", "TForm2")},
        {"no signature", Replaced(bytes, "TPF0", "TPF1")}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.Label);
        auto form = std::make_unique<TForm1>(nullptr, 0); // no description of its own
        // An untouched form of the base class supplies the expected defaults, so none of them has
        // to be written down here.
        const TForm fresh(nullptr, 0);
        EXPECT_THROW(ReadComponentData(form.get(), c.Bytes.data(), c.Bytes.size()), EFilerError);
        // The root is as it was before the read: the description's name, caption, size, font,
        // colour and frame are undone.
        EXPECT_EQ(form->Name(), "");
        // The properties compared are ones that the stored description sets, so a value left over
        // from a partial read would differ from the untouched form.
        EXPECT_EQ(form->Caption(), fresh.Caption());
        EXPECT_EQ(form->ClientWidth(), fresh.ClientWidth());
        EXPECT_EQ(form->ClientHeight(), fresh.ClientHeight());
        EXPECT_EQ(form->Left(), fresh.Left());
        EXPECT_EQ(form->Top(), fresh.Top());
        EXPECT_EQ(form->Font()->Height(), fresh.Font()->Height());
        EXPECT_EQ(form->Font()->Name(), fresh.Font()->Name());
        EXPECT_EQ(form->Font()->Charset(), fresh.Font()->Charset());
        EXPECT_EQ(form->Color(), fresh.Color());
        EXPECT_EQ(form->BorderStyle(), fresh.BorderStyle());
        EXPECT_EQ(form->Position(), fresh.Position());
        EXPECT_EQ(form->TextHeight(), fresh.TextHeight());
        EXPECT_EQ(form->ComponentCount(), 0);
        EXPECT_EQ(form->ControlCount(), 0);
        // A sample of the published fields: the first and last image and label controls created,
        // and the edit, whose class one of the cases changes.
        EXPECT_EQ(form->Edit1, nullptr);
        EXPECT_EQ(form->QLXImageButton1, nullptr);
        EXPECT_EQ(form->Label2, nullptr);
        EXPECT_FALSE(form->IsLoading());
    }
}

} // namespace
