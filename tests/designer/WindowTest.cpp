// The designer window driven as a user drives it, with Qt's own key and mouse events on its
// widgets; each gesture must leave exactly the command line that a script would replay.
#include "canvas.h"
#include "inspector.h"
#include "tree.h"
#include "window.h"

#include "QLXImageButton.h"
#include "forms.h"
#include "stdctrls.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace qlx;

namespace {

// Two image buttons far from each other and from the grid's lines, and a hidden label, so that
// neither snapping to a sibling nor a guide decides where a drag ends by accident.
const char* const FormText =
    "object Form1: TForm1\n"
    "  Left = 0\n"
    "  Top = 0\n"
    "  Caption = 'Form1'\n"
    "  ClientHeight = 200\n"
    "  ClientWidth = 300\n"
    "  Color = clBtnFace\n"
    "  PixelsPerInch = 96\n"
    "  TextHeight = 13\n"
    "  object Button1: TQLXImageButton\n"
    "    Left = 17\n"
    "    Top = 21\n"
    "    Width = 40\n"
    "    Height = 40\n"
    "    CheckBoxButton = True\n"
    "    Checked = False\n"
    "    AutoSize = True\n"
    "    Center = False\n"
    "    Transparent = False\n"
    "    Glyph.Data = {file 'QLXImageButton8.Glyph.bmp'}\n"
    "    GlyphDown.Data = {file 'QLXImageButton8.GlyphDown.bmp'}\n"
    "  end\n"
    "  object Button2: TQLXImageButton\n"
    "    Left = 203\n"
    "    Top = 131\n"
    "    Width = 40\n"
    "    Height = 40\n"
    "    CheckBoxButton = False\n"
    "    Checked = False\n"
    "    AutoSize = True\n"
    "    Center = False\n"
    "    Transparent = True\n"
    "    Glyph.Data = {file 'QLXImageButton9.Glyph.bmp'}\n"
    "  end\n"
    "  object Label1: TLabel\n"
    "    Left = 100\n"
    "    Top = 90\n"
    "    Width = 30\n"
    "    Height = 13\n"
    "    Caption = 'Hidden'\n"
    "    Visible = False\n"
    "  end\n"
    "end\n";

class DesignerWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        for (const char* name : {"QLXImageButton8.Glyph.bmp", "QLXImageButton8.GlyphDown.bmp", "QLXImageButton9.Glyph.bmp"})
            ASSERT_TRUE(QFile::copy(QString(RESOURCES_DIR) + "/" + name, FDir.filePath(name)));
        FPath = FDir.filePath("Unit2.dfm").toStdString();
        std::ofstream(FPath, std::ios::binary) << FormText;
        FRecord = FDir.filePath("record.txt").toStdString();
        FSession.SetRecord(FRecord);
        FWindow = std::make_unique<TDesignerWindow>(FSession, InstallPalette());
        FWindow->Adopt(TFormDocument::Open(FPath));
        FWindow->show();
        FWindow->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(FWindow.get()));
        QApplication::processEvents();
    }
    void TearDown() override
    {
        if (FSession.Doc)
            FSession.Doc->SetOnChanged(nullptr);
        FWindow.reset();
    }

    std::vector<std::string> Recorded() const
    {
        std::ifstream in(FRecord);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    std::string LastCommand() const
    {
        auto lines = Recorded();
        return lines.empty() ? "" : lines.back();
    }
    TDesignCanvas* Canvas() const { return FWindow->Canvas(); }
    TForm* Root() const { return FSession.Doc->Root(); }
    TControl* Control(const char* name) const { return static_cast<TControl*>(Root()->FindComponent(name)); }
    void Select(const std::string& names) { ASSERT_TRUE(FSession.Run("select " + names)); }
    std::string Selected() const { return Names(FSession.Doc->Selection()); }
    // A point of the canvas widget over the form's point (x, y).
    static QPoint At(int x, int y) { return QPoint(x + TDesignCanvas::Margin, y + TDesignCanvas::Margin); }
    void Settle()
    {
        QApplication::processEvents();
        QApplication::processEvents();
    }

    QTemporaryDir FDir;
    std::string FPath, FRecord;
    TDesignSession FSession;
    std::unique_ptr<TDesignerWindow> FWindow;
};

// ---- keys ----------------------------------------------------------------------------------

struct TKeyCase {
    const char* Selected; // what is selected before the key
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    const char* Command;  // what the key must run
    const char* SelectedAfter;
};

TEST_F(DesignerWindowTest, EachKeyOfTheCanvasRunsItsCommand)
{
    // An AutoSize button refuses a size it does not keep; the resizing keys need one that keeps it.
    ASSERT_TRUE(FSession.Run("set Button1.AutoSize = False"));
    const TKeyCase cases[] = {
        {"Button1", Qt::Key_Right, Qt::NoModifier, "move by 1,0", "Button1"},
        {"Button1", Qt::Key_Up, Qt::NoModifier, "move by 0,-1", "Button1"},
        // Left 17, Top 21: Ctrl goes to the next grid line of 8 in the arrow's direction.
        {"Button1", Qt::Key_Right, Qt::ControlModifier, "move by 7,0", "Button1"},
        {"Button1", Qt::Key_Left, Qt::ControlModifier, "move by -1,0", "Button1"},
        {"Button1", Qt::Key_Down, Qt::ControlModifier, "move by 0,3", "Button1"},
        {"Button1", Qt::Key_Down, Qt::ShiftModifier, "resize by 0,1", "Button1"},
        {"Button1", Qt::Key_Left, Qt::ShiftModifier, "resize by -1,0", "Button1"},
        // Tab and Shift+Tab walk the root and the components in creation order, hidden ones too.
        {"Form1", Qt::Key_Tab, Qt::NoModifier, "select Button1", "Button1"},
        {"Button2", Qt::Key_Tab, Qt::NoModifier, "select Label1", "Label1"},
        {"Label1", Qt::Key_Tab, Qt::NoModifier, "select Form1", "Form1"},
        {"Button1", Qt::Key_Backtab, Qt::ShiftModifier, "select Form1", "Form1"},
        {"Form1", Qt::Key_Backtab, Qt::ShiftModifier, "select Label1", "Label1"},
        // Escape goes to the parent.
        {"Button2", Qt::Key_Escape, Qt::NoModifier, "select Form1", "Form1"},
        {"Button2", Qt::Key_Delete, Qt::NoModifier, "delete", ""},
    };
    for (const TKeyCase& c : cases) {
        SCOPED_TRACE(std::string(c.Selected) + " then " + QKeySequence(c.Key | c.Modifiers).toString().toStdString());
        Select(c.Selected);
        Canvas()->setFocus();
        const std::size_t before = Recorded().size();
        QTest::keyClick(Canvas(), c.Key, c.Modifiers);
        Settle();
        ASSERT_EQ(Recorded().size(), before + 1);
        EXPECT_EQ(LastCommand(), c.Command);
        EXPECT_EQ(Selected(), c.SelectedAfter);
        if (std::string(c.Command) == "delete") {
            EXPECT_EQ(Root()->FindComponent("Button2"), nullptr);
        }
        // Each case starts from the form as opened.
        if (std::string(c.Command).rfind("select", 0) != 0) {
            ASSERT_TRUE(FSession.Run("undo"));
        }
    }
}

TEST_F(DesignerWindowTest, ArrowsMoveTheControlAndTheTitleMarksTheChange)
{
    Select("Button1");
    EXPECT_FALSE(FWindow->isWindowModified());
    EXPECT_TRUE(FWindow->windowTitle().startsWith("Unit2.dfm[*]"));
    Canvas()->setFocus();
    QTest::keyClick(Canvas(), Qt::Key_Right);
    QTest::keyClick(Canvas(), Qt::Key_Right);
    QTest::keyClick(Canvas(), Qt::Key_Down);
    Settle();
    EXPECT_EQ(Control("Button1")->Left(), 19);
    EXPECT_EQ(Control("Button1")->Top(), 22);
    EXPECT_TRUE(FWindow->isWindowModified());
    // Undo and redo by their keys: back to the clean point is unmodified again.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(Canvas(), Qt::Key_Z, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(Control("Button1")->Left(), 17);
    EXPECT_FALSE(FWindow->isWindowModified());
    QTest::keyClick(Canvas(), Qt::Key_Y, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(Control("Button1")->Left(), 18);
    EXPECT_TRUE(FWindow->isWindowModified());
    QTest::keyClick(Canvas(), Qt::Key_S, Qt::ControlModifier);
    Settle();
    EXPECT_FALSE(FWindow->isWindowModified());
    EXPECT_EQ(LastCommand(), "save");
    std::ifstream saved(FPath);
    std::stringstream text;
    text << saved.rdbuf();
    EXPECT_NE(text.str().find("Left = 18"), std::string::npos);
}

// ---- pointer -------------------------------------------------------------------------------

TEST_F(DesignerWindowTest, AClickSelectsAndNeverReachesTheDesignedControl)
{
    auto* button = static_cast<TQLXImageButton*>(Control("Button1"));
    QTest::mouseClick(Canvas(), Qt::LeftButton, {}, At(30, 30));
    Settle();
    EXPECT_EQ(Selected(), "Button1");
    EXPECT_FALSE(button->Checked());
    QTest::mouseDClick(Canvas(), Qt::LeftButton, {}, At(30, 30));
    Settle();
    EXPECT_FALSE(button->Checked());
    // Shift adds to the selection and takes away again; a click on the form selects the form.
    QTest::mouseClick(Canvas(), Qt::LeftButton, Qt::ShiftModifier, At(210, 140));
    Settle();
    EXPECT_EQ(Selected(), "Button1,Button2");
    QTest::mouseClick(Canvas(), Qt::LeftButton, Qt::ShiftModifier, At(30, 30));
    Settle();
    EXPECT_EQ(Selected(), "Button2");
    QTest::mouseClick(Canvas(), Qt::LeftButton, {}, At(150, 10));
    Settle();
    EXPECT_EQ(Selected(), "Form1");
    EXPECT_FALSE(FSession.Doc->Modified());
}

struct TDragCase {
    const char* What;
    QPoint By;
    Qt::KeyboardModifiers Modifiers;
    QPoint Expected; // Button1's new left and top
};

TEST_F(DesignerWindowTest, ADragRecordsOneMoveWhenReleased)
{
    const TDragCase cases[] = {
        // 17+13 = 30 and 21+6 = 27 go to the nearest grid lines, 32 and 24.
        {"snapped to the grid", QPoint(13, 6), Qt::NoModifier, QPoint(32, 24)},
        {"Alt: as dragged", QPoint(13, 6), Qt::AltModifier, QPoint(30, 27)},
        // Button2's left edge is 203: a right edge coming within reach meets it.
        {"to a sibling's edge", QPoint(145, 0), Qt::NoModifier, QPoint(163, 24)},
    };
    for (const TDragCase& c : cases) {
        SCOPED_TRACE(c.What);
        const QPoint from = At(30, 35);
        QTest::mousePress(Canvas(), Qt::LeftButton, c.Modifiers, from);
        const std::size_t pressed = Recorded().size(); // the press selected Button1
        EXPECT_EQ(Selected(), "Button1");
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(Canvas(), from + c.By * step / 4);
        // Shown live, but nothing recorded and the form unchanged until the release.
        EXPECT_EQ(Recorded().size(), pressed);
        EXPECT_EQ(Control("Button1")->Left(), 17);
        QTest::mouseRelease(Canvas(), Qt::LeftButton, c.Modifiers, from + c.By);
        Settle();
        EXPECT_EQ(QPoint(Control("Button1")->Left(), Control("Button1")->Top()), c.Expected);
        EXPECT_EQ(Recorded().size(), pressed + 1);
        EXPECT_EQ(LastCommand().rfind("move by ", 0), 0u) << LastCommand();
        ASSERT_TRUE(FSession.Run("undo"));
    }
}

struct THandleCase {
    const char* What;
    const char* Control;
    int Handle; // 0..7 clockwise from the top left
    QPoint By;
    Qt::KeyboardModifiers Modifiers;
    QRect Expected; // the control's rectangle after the release (its own size where -1)
    const char* Command; // the one line recorded, or nullptr for none
};

TEST_F(DesignerWindowTest, AHandleRecordsOneCommandAndOneUndoGivesTheBytesBack)
{
    ASSERT_TRUE(FSession.Run("set Button1.AutoSize = False"));
    const QRect b1 = TDesignCanvas::RectOf(Control("Button1"));
    ASSERT_EQ(b1, QRect(17, 21, 40, 40));
    const THandleCase cases[] = {
        // 17-9 = 8 is a grid line: the left edge goes there, the right one stays.
        {"left handle", "Button1", 7, QPoint(-9, 2), Qt::NoModifier, QRect(8, 21, 49, 40), "place at 8,21 size 49,40"},
        {"top left corner, Alt", "Button1", 0, QPoint(5, 3), Qt::AltModifier, QRect(22, 24, 35, 37), "place at 22,24 size 35,37"},
        {"top handle", "Button1", 1, QPoint(4, -5), Qt::AltModifier, QRect(17, 16, 40, 45), "place at 17,16 size 40,45"},
        {"bottom left corner", "Button1", 6, QPoint(-1, 3), Qt::AltModifier, QRect(16, 21, 41, 43), "place at 16,21 size 41,43"},
        // An edge dragged past the opposite one stops there.
        {"left handle past the right edge", "Button1", 7, QPoint(70, 0), Qt::AltModifier, QRect(57, 21, 0, 40),
         "place at 57,21 size 0,40"},
        {"right handle: the origin stays", "Button1", 3, QPoint(6, 0), Qt::AltModifier, QRect(17, 21, 46, 40),
         "resize by 6,0"},
        // An AutoSize button keeps its size: refused, nothing recorded, nothing moved.
        {"an AutoSize button", "Button2", 7, QPoint(-10, 0), Qt::AltModifier, QRect(), nullptr},
    };
    for (const THandleCase& c : cases) {
        SCOPED_TRACE(c.What);
        Select(c.Control);
        Settle();
        const std::string before = FSession.Doc->Text();
        const QRect was = TDesignCanvas::RectOf(Control(c.Control));
        const QRect handle = [&] {
            const int cx = was.left() + was.width() / 2, cy = was.top() + was.height() / 2;
            const int rx = was.left() + was.width() - 1, by = was.top() + was.height() - 1;
            const QPoint points[8] = {{was.left(), was.top()}, {cx, was.top()}, {rx, was.top()}, {rx, cy},
                                      {rx, by},                {cx, by},        {was.left(), by}, {was.left(), cy}};
            return QRect(points[c.Handle], QSize(1, 1));
        }();
        const QPoint from = At(handle.x(), handle.y());
        const std::size_t recorded = Recorded().size();
        QTest::mousePress(Canvas(), Qt::LeftButton, c.Modifiers, from);
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(Canvas(), from + c.By * step / 4);
        EXPECT_EQ(TDesignCanvas::RectOf(Control(c.Control)), was); // live, but unchanged until the release
        QTest::mouseRelease(Canvas(), Qt::LeftButton, c.Modifiers, from + c.By);
        Settle();
        if (!c.Command) {
            EXPECT_EQ(Recorded().size(), recorded);
            EXPECT_EQ(TDesignCanvas::RectOf(Control(c.Control)), was);
            EXPECT_EQ(FSession.Doc->Text(), before);
            EXPECT_TRUE(FWindow->statusBar()->currentMessage().contains("is not kept"))
                << FWindow->statusBar()->currentMessage().toStdString();
            continue;
        }
        ASSERT_EQ(Recorded().size(), recorded + 1);
        EXPECT_EQ(LastCommand(), c.Command);
        EXPECT_EQ(TDesignCanvas::RectOf(Control(c.Control)), c.Expected);
        // One undo step gives the exact bytes of before, and redo those of after.
        const std::string after = FSession.Doc->Text();
        EXPECT_EQ(FSession.Doc->UndoText(), c.Command);
        ASSERT_TRUE(FSession.Run("undo"));
        EXPECT_EQ(FSession.Doc->Text(), before);
        EXPECT_EQ(TDesignCanvas::RectOf(Control(c.Control)), was);
        ASSERT_TRUE(FSession.Run("redo"));
        EXPECT_EQ(FSession.Doc->Text(), after);
        ASSERT_TRUE(FSession.Run("undo")); // the next case starts from the same rectangle
    }
    // What was recorded, replayed headless on the file as it was, gives the same bytes.
    auto replay = TFormDocument::Open(FPath);
    for (const std::string& line : Recorded())
        replay->Execute(line);
    EXPECT_EQ(replay->Text(), FSession.Doc->Text());
}

TEST_F(DesignerWindowTest, EscapeCancelsADrag)
{
    const QPoint from = At(30, 35);
    QTest::mousePress(Canvas(), Qt::LeftButton, {}, from);
    QTest::mouseMove(Canvas(), from + QPoint(10, 0));
    QTest::mouseMove(Canvas(), from + QPoint(40, 20));
    const std::size_t before = Recorded().size();
    QTest::keyClick(Canvas(), Qt::Key_Escape);
    QTest::mouseRelease(Canvas(), Qt::LeftButton, {}, from + QPoint(40, 20));
    Settle();
    EXPECT_EQ(Recorded().size(), before);
    EXPECT_EQ(Control("Button1")->Left(), 17);
    EXPECT_EQ(Selected(), "Button1");
}

TEST_F(DesignerWindowTest, ARubberBandSelectsWhatItTouches)
{
    const QPoint from = At(5, 5);
    QTest::mousePress(Canvas(), Qt::LeftButton, {}, from);
    QTest::mouseMove(Canvas(), At(100, 100));
    QTest::mouseMove(Canvas(), At(210, 140));
    QTest::mouseRelease(Canvas(), Qt::LeftButton, {}, At(210, 140));
    Settle();
    // The hidden label lies inside the band too: hidden controls can be picked.
    EXPECT_EQ(LastCommand(), "select Button1,Button2,Label1");
    EXPECT_FALSE(FSession.Doc->Modified());
}

// ---- the canvas's pixels --------------------------------------------------------------------

TEST_F(DesignerWindowTest, TheCanvasShowsTheFormAsTheLibraryPaintsIt)
{
    Select("Form1");
    Settle();
    TBitmap painted;
    Root()->PaintTo(painted);
    ASSERT_FALSE(painted.Empty());
    const QImage shown = Canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage form = Canvas()->FormImage(1).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(form.width(), painted.Width());
    ASSERT_EQ(form.height(), painted.Height());
    // With the form selected nothing of the designer's own lies on the form: no grid, no frame.
    int differ = 0;
    for (int y = 0; y < form.height(); ++y)
        for (int x = 0; x < form.width(); ++x)
            differ += shown.pixel(x + TDesignCanvas::Margin, y + TDesignCanvas::Margin) != form.pixel(x, y);
    EXPECT_EQ(differ, 0);
    // A selected control gets its handles, on and around it only.
    Select("Button1");
    Settle();
    const QImage selected = Canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect around = TDesignCanvas::RectOf(Control("Button1")).adjusted(-3, -3, 3, 3);
    int inside = 0, outside = 0;
    for (int y = 0; y < form.height(); ++y)
        for (int x = 0; x < form.width(); ++x)
            if (selected.pixel(x + TDesignCanvas::Margin, y + TDesignCanvas::Margin) != form.pixel(x, y))
                (around.contains(x, y) ? inside : outside)++;
    EXPECT_GT(inside, 0);
    EXPECT_EQ(outside, 0);
}

// ---- inspector, tree, palette ---------------------------------------------------------------

TEST_F(DesignerWindowTest, TheInspectorCommitsOneSetPerEdit)
{
    Select("Button1");
    Settle();
    TInspector* inspector = FWindow->Inspector();
    auto* check = qobject_cast<QCheckBox*>(inspector->EditorOf("Transparent"));
    ASSERT_NE(check, nullptr);
    check->click();
    Settle();
    EXPECT_EQ(LastCommand(), "set Button1.Transparent = True");
    EXPECT_TRUE(static_cast<TQLXImageButton*>(Control("Button1"))->Transparent());

    // A typed number is committed when the editor loses the focus, once.
    auto* left = qobject_cast<QSpinBox*>(inspector->EditorOf("Left"));
    ASSERT_NE(left, nullptr);
    left->setFocus();
    left->selectAll();
    QTest::keyClicks(left, "40");
    const std::size_t before = Recorded().size();
    Canvas()->setFocus();
    Settle();
    EXPECT_EQ(Recorded().size(), before + 1);
    EXPECT_EQ(LastCommand(), "set Button1.Left = 40");
    EXPECT_EQ(Control("Button1")->Left(), 40);

    // Names for a value that has them, each chosen one committed as it is.
    auto* cursor = qobject_cast<QComboBox*>(inspector->EditorOf("Cursor"));
    ASSERT_NE(cursor, nullptr);
    const int hand = cursor->findText("crHandPoint");
    ASSERT_GE(hand, 0);
    cursor->setFocus();
    cursor->setCurrentIndex(hand);
    emit cursor->activated(hand);
    Settle();
    EXPECT_EQ(LastCommand(), "set Button1.Cursor = crHandPoint");

    // A refused value (a width that AutoSize does not keep) changes nothing and says why beside
    // its row.
    auto* width = qobject_cast<QSpinBox*>(inspector->EditorOf("Width"));
    ASSERT_NE(width, nullptr);
    width->setFocus();
    width->selectAll();
    QTest::keyClicks(width, "100");
    const std::size_t beforeWidth = Recorded().size();
    Canvas()->setFocus();
    Settle();
    EXPECT_EQ(Recorded().size(), beforeWidth);
    EXPECT_FALSE(inspector->MessageOf("Width").isEmpty());
    EXPECT_EQ(Control("Button1")->Width(), 40);
    EXPECT_TRUE(Canvas()->hasFocus());

    // Events: the suggested handler's name, committed by Enter.
    auto* onClick = qobject_cast<QComboBox*>(inspector->EditorOf("OnClick"));
    ASSERT_NE(onClick, nullptr);
    EXPECT_GE(onClick->findText("Button1Click"), 0);
    onClick->setFocus();
    QTest::keyClicks(onClick->lineEdit(), "Button1Click");
    QTest::keyClick(onClick->lineEdit(), Qt::Key_Return);
    Settle();
    EXPECT_EQ(LastCommand(), "bind Button1.OnClick = Button1Click");
}

// A screen reader finds each row as an object holding its editor, and a value given through the
// editor's accessible interface, with the keyboard elsewhere, is committed as one command.
TEST_F(DesignerWindowTest, TheInspectorsRowsAreAccessibleObjectsThatHoldTheirEditors)
{
    Select("Button1");
    Settle();
    TInspector* inspector = FWindow->Inspector();
    QTreeWidget* props = nullptr;
    for (auto* view : inspector->findChildren<QTreeWidget*>())
        if (view->accessibleName() == "Properties")
            props = view;
    ASSERT_NE(props, nullptr);
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(props);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->role(), QAccessible::Tree);
    auto rowOf = [&](const QString& name) -> QAccessibleInterface* {
        for (int i = 0; i < tree->childCount(); ++i)
            if (QAccessibleInterface* r = tree->child(i); r && r->text(QAccessible::Name) == name)
                return r;
        return nullptr;
    };
    QAccessibleInterface* transparent = rowOf("Transparent");
    ASSERT_NE(transparent, nullptr);
    EXPECT_EQ(tree->indexOfChild(transparent), tree->indexOfChild(rowOf("Transparent")));
    EXPECT_EQ(transparent->role(), QAccessible::TreeItem);
    EXPECT_EQ(transparent->text(QAccessible::Description), "False, the default");
    ASSERT_GE(transparent->childCount(), 1);
    QAccessibleInterface* box = transparent->child(0);
    EXPECT_EQ(box->object(), inspector->EditorOf("Transparent"));
    EXPECT_EQ(box->role(), QAccessible::CheckBox);
    EXPECT_EQ(box->parent(), transparent);
    EXPECT_EQ(transparent->parent(), tree);
    ASSERT_NE(rowOf("Left"), nullptr);
    EXPECT_EQ(rowOf("Left")->text(QAccessible::Description), "17, changed from the default");
    ASSERT_NE(rowOf("Constraints.MaxWidth"), nullptr); // nested rows by their path
    // Filtered out, a row is not listed.
    const int all = tree->childCount();
    inspector->findChild<QLineEdit*>()->setText("Left");
    EXPECT_LT(tree->childCount(), all);
    EXPECT_NE(rowOf("Left"), nullptr);
    EXPECT_EQ(rowOf("Transparent"), nullptr);
    inspector->findChild<QLineEdit*>()->clear();

    Canvas()->setFocus();
    const std::size_t before = Recorded().size();
    ASSERT_NE(box->actionInterface(), nullptr);
    box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QTest::qWait(300);
    Settle();
    EXPECT_EQ(Recorded().size(), before + 1);
    EXPECT_EQ(LastCommand(), "set Button1.Transparent = True");
    ASSERT_NE(rowOf("Transparent"), nullptr);
    EXPECT_EQ(rowOf("Transparent")->text(QAccessible::Description), "True, changed from the default");

    QAccessibleInterface* top = rowOf("Top")->child(0);
    ASSERT_NE(top->valueInterface(), nullptr);
    top->valueInterface()->setCurrentValue(33);
    Settle();
    EXPECT_EQ(Recorded().size(), before + 2);
    EXPECT_EQ(LastCommand(), "set Button1.Top = 33");
    EXPECT_EQ(Control("Button1")->Top(), 33);

    // A refused value says why in the row's description.
    QAccessibleInterface* width = rowOf("Width")->child(0);
    width->valueInterface()->setCurrentValue(100);
    Settle();
    Settle();
    EXPECT_EQ(Recorded().size(), before + 2);
    ASSERT_NE(rowOf("Width"), nullptr);
    EXPECT_TRUE(rowOf("Width")->text(QAccessible::Description).contains("refused: ")) << rowOf("Width")->text(QAccessible::Description).toStdString();

    // Text written into a string's line is committed once.
    QAccessibleInterface* hint = rowOf("Hint")->child(0);
    ASSERT_NE(hint->editableTextInterface(), nullptr);
    hint->editableTextInterface()->replaceText(0, hint->textInterface()->characterCount(), "Tip");
    Settle();
    EXPECT_EQ(Recorded().size(), before + 3);
    EXPECT_EQ(LastCommand(), "set Button1.Hint = 'Tip'");

    // An enumeration's list holds its names as items; Press on one chooses it.
    QAccessibleInterface* mode = rowOf("DragMode")->child(0);
    ASSERT_EQ(mode->role(), QAccessible::ComboBox);
    ASSERT_EQ(mode->childCount(), 2);
    EXPECT_EQ(mode->child(0)->text(QAccessible::Name), "dmManual");
    EXPECT_TRUE(mode->child(0)->state().selected);
    QAccessibleInterface* automatic = mode->child(1);
    EXPECT_EQ(automatic->text(QAccessible::Name), "dmAutomatic");
    EXPECT_EQ(automatic->parent(), mode);
    ASSERT_NE(automatic->actionInterface(), nullptr);
    automatic->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    Settle();
    EXPECT_EQ(Recorded().size(), before + 4);
    EXPECT_EQ(LastCommand(), "set Button1.DragMode = dmAutomatic");

    // The row's action takes the keyboard to its editor.
    ASSERT_NE(rowOf("Left")->actionInterface(), nullptr);
    rowOf("Left")->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
    EXPECT_TRUE(inspector->EditorOf("Left")->hasFocus());
}

TEST_F(DesignerWindowTest, TheTreeListsCreationOrderAndFollowsTheSelection)
{
    QTreeWidget* tree = FWindow->Tree();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* top = tree->topLevelItem(0);
    ASSERT_EQ(top->childCount(), 3);
    EXPECT_EQ(top->child(0)->text(0), "Button1: TQLXImageButton");
    EXPECT_EQ(top->child(1)->text(0), "Button2: TQLXImageButton");
    EXPECT_EQ(top->child(2)->text(0), "Label1: TLabel (hidden)");
    tree->setCurrentItem(top->child(2));
    Settle();
    EXPECT_EQ(LastCommand(), "select Label1");
    Select("Button2");
    Settle();
    EXPECT_TRUE(top->child(1)->isSelected());
    EXPECT_FALSE(top->child(2)->isSelected());
}

TEST_F(DesignerWindowTest, EnterOnThePaletteDropsAComponent)
{
    QTreeWidget* palette = FWindow->Palette();
    palette->setFocus();
    ASSERT_NE(palette->currentItem(), nullptr);
    EXPECT_EQ(palette->currentItem()->text(0), "TQLXImageButton");
    QTest::keyClick(palette, Qt::Key_Return);
    Settle();
    EXPECT_EQ(LastCommand().rfind("drop TQLXImageButton at ", 0), 0u) << LastCommand();
    ASSERT_EQ(Root()->ComponentCount(), 4);
    EXPECT_EQ(FSession.Doc->Selection().front(), Root()->Components(3));
    EXPECT_TRUE(Canvas()->hasFocus());
}

} // namespace
