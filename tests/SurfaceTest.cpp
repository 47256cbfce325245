// The image button's whole published surface: every property a description may set on it, and
// what each one does for a program that uses it (pointer shapes, help, hints, mouse events,
// alignment and anchors, the popup menu, dragging and docking). Qt runs offscreen; what only a
// real window shows is checked again on an X server by tests/e2e.
#include "Project1.h"
#include "QLXImageButton.h"
#include "TestSupport.h"
#include "formtext.h"
#include "menus.h"
#include "controls_p.h"
#include "qtapp.h"
#include "graphics_p.h"
#include "stdctrls.h"
#include "reader.h"

#include <QApplication>
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace qlx;

namespace {

// Goes through the binary stream rather than handing the parsed text straight to the reader, so
// each test that loads a description exercises the compiler, the stream writer and
// ReadComponentData together.
std::vector<std::uint8_t> Compile(const std::string& source)
{
    return WriteFormStream(CompileFormText(source, "test.dfm", "."));
}

// A form whose handlers write down what reached them.
class TSurfaceForm : public TForm {
    QLX_DECLARE_CLASS_INFO
public:
    // The four pointers below start null and are published in StaticClass, so reading a
    // description fills each one from the object of the same name. Renaming an object in
    // Description without renaming its field here breaks that link.
    TQLXImageButton* Button = nullptr;
    TQLXImageButton* Other = nullptr;
    TPopupMenu* Menu = nullptr;
    TMenuItem* OpenItem = nullptr;
    // Tests compare the whole vector, so an extra, missing or reordered event fails as surely as a
    // wrong one.
    std::vector<std::string> Trace;
    // These two flags are the handlers' answers: ButtonContextPopup copies the first into its
    // handled argument, and ButtonDragOver copies the second into accept. A test sets them before
    // it sends the event.
    bool HandleContextPopup = false, AcceptDrop = true;

    explicit TSurfaceForm(TComponent* owner) : TForm(owner, 0) {}

    void Note(const std::string& s) { Trace.push_back(s); }
    // The dynamic_cast gives null for a null pointer as well as for an object that is not a
    // component, so both come out as "nil". That is how a drag that ended on no target reads in
    // the trace.
    static std::string Name(TObject* o)
    {
        auto* c = dynamic_cast<TComponent*>(o);
        return c ? c->Name() : std::string("nil");
    }
    static std::string At(int x, int y) { return "(" + std::to_string(x) + "," + std::to_string(y) + ")"; }
    // Modifiers are appended in a fixed order, shift, ctrl, double, whatever order they were
    // pressed in, so expected strings can be written down exactly. mbRight with ssShift gives
    // "R+shift"; a button that is neither left nor right is written "M".
    static std::string Buttons(TMouseButton b, TShiftState s)
    {
        std::string out = b == mbLeft ? "L" : b == mbRight ? "R" : "M";
        if (s & ssShift) out += "+shift";
        if (s & ssCtrl) out += "+ctrl";
        if (s & ssDouble) out += "+double";
        return out;
    }

    void ButtonClick(TObject* s) { Note("click " + Name(s)); }
    void ButtonMouseDown(TObject* s, TMouseButton b, TShiftState sh, int x, int y) { Note("down " + Name(s) + " " + Buttons(b, sh) + At(x, y)); }
    void ButtonMouseUp(TObject* s, TMouseButton b, TShiftState sh, int x, int y) { Note("up " + Name(s) + " " + Buttons(b, sh) + At(x, y)); }
    // The shift state is left out here, so the expected move entries read the same with and
    // without a modifier held.
    void ButtonMouseMove(TObject* s, TShiftState, int x, int y) { Note("move " + Name(s) + At(x, y)); }
    void ButtonContextPopup(TObject* s, TPoint p, bool& handled)
    {
        Note("context " + Name(s) + At(p.X, p.Y));
        handled = HandleContextPopup;
    }
    // The state indexes the table of words directly, so the table has to keep the order of
    // TDragState: enter, leave, move. AcceptDrop is written on each call, including the one for
    // leave.
    void ButtonDragOver(TObject* s, TObject* source, int x, int y, TDragState state, bool& accept)
    {
        static const char* const states[] = {"enter", "leave", "move"};
        Note(std::string("over ") + Name(s) + " " + states[state] + " from " + Name(source) + At(x, y));
        accept = AcceptDrop;
    }
    void ButtonDragDrop(TObject* s, TObject* source, int x, int y) { Note("dropped on " + Name(s) + " from " + Name(source) + At(x, y)); }
    // The drag object reference is left as it came, so the drag runs with whatever object the
    // library supplies. ButtonStartDock does the same for docking.
    void ButtonStartDrag(TObject* s, TDragObject*&) { Note("start drag " + Name(s)); }
    void ButtonEndDrag(TObject* s, TObject* target, int x, int y) { Note("end drag " + Name(s) + " on " + Name(target) + At(x, y)); }
    void ButtonStartDock(TObject* s, TDragDockObject*&) { Note("start dock " + Name(s)); }
    // The coordinates are dropped, because for a floated control they would depend on where the
    // platform put the form's window. The dock test checks positions from the window itself.
    void ButtonEndDock(TObject* s, TObject* target, int, int) { Note("end dock " + Name(s) + " on " + Name(target)); }
    void OpenClick(TObject* s) { Note("menu " + Name(s)); }
};

// The strings in this table are what a description is matched against. A handler that is not
// listed here cannot be bound, and loading stops with "Method ... not found in TSurfaceForm". The
// function-local static is built on the first call and the same address is returned from then on.
TClass TSurfaceForm::StaticClass()
{
    using T = TSurfaceForm;
    static const TClassInfo info{"TSurfaceForm", TForm::StaticClass(), {}, {},
        {PublishedField("Button", &T::Button), PublishedField("Other", &T::Other), PublishedField("Menu", &T::Menu),
         PublishedField("OpenItem", &T::OpenItem)},
        {PublishedMethod("ButtonClick", &T::ButtonClick), PublishedMethod("ButtonMouseDown", &T::ButtonMouseDown),
         PublishedMethod("ButtonMouseUp", &T::ButtonMouseUp), PublishedMethod("ButtonMouseMove", &T::ButtonMouseMove),
         PublishedMethod("ButtonContextPopup", &T::ButtonContextPopup),
         PublishedMethod("ButtonDragOver", &T::ButtonDragOver), PublishedMethod("ButtonDragDrop", &T::ButtonDragDrop),
         PublishedMethod("ButtonStartDrag", &T::ButtonStartDrag), PublishedMethod("ButtonEndDrag", &T::ButtonEndDrag),
         PublishedMethod("ButtonStartDock", &T::ButtonStartDock), PublishedMethod("ButtonEndDock", &T::ButtonEndDock),
         PublishedMethod("OpenClick", &T::OpenClick)}};
    return &info;
}
TClass TSurfaceForm::ClassType() const { return StaticClass(); }

// Every property of the image button's published list that is not one of its own nine.
const char* const EveryProperty =
    "    Tag = 42\n"
    "    Cursor = crHandPoint\n"
    "    Hint = '닫기 버튼'\n"
    "    HelpType = htKeyword\n"
    "    HelpKeyword = 'closing'\n"
    "    HelpContext = 7\n"
    "    CheckBoxButton = False\n"
    "    Checked = False\n"
    "    AutoSize = False\n"
    "    Center = False\n"
    "    Transparent = False\n"
    "    Align = alNone\n"
    "    Anchors = [akTop, akRight]\n"
    "    Constraints.MaxWidth = 100\n"
    "    DragCursor = crMultiDrag\n"
    "    DragKind = dkDock\n"
    "    DragMode = dmManual\n"
    "    Enabled = True\n"
    "    ParentShowHint = False\n"
    "    PopupMenu = Menu\n"
    "    ShowHint = True\n"
    "    Visible = True\n"
    "    OnClick = ButtonClick\n"
    "    OnContextPopup = ButtonContextPopup\n"
    "    OnDblClick = ButtonClick\n"
    "    OnDragDrop = ButtonDragDrop\n"
    "    OnDragOver = ButtonDragOver\n"
    "    OnEndDock = ButtonEndDock\n"
    "    OnEndDrag = ButtonEndDrag\n"
    "    OnMouseDown = ButtonMouseDown\n"
    "    OnMouseMove = ButtonMouseMove\n"
    "    OnMouseUp = ButtonMouseUp\n"
    "    OnStartDock = ButtonStartDock\n"
    "    OnStartDrag = ButtonStartDrag\n";

// Both arguments are spliced in as raw text, so each must be whole lines ending in a newline,
// indented four spaces for the button and two for the form. Form properties go in before the first
// child object, where the format expects them. Button comes before Menu, so "PopupMenu = Menu" is
// a forward reference that the reader can settle only after it has read further.
std::string Description(const std::string& buttonProperties, const std::string& formProperties = "")
{
    return "object SurfaceForm: TSurfaceForm\n"
           "  Left = 0\n  Top = 0\n  ClientWidth = 300\n  ClientHeight = 200\n" + formProperties +
           "  object Button: TQLXImageButton\n"
           "    Left = 20\n    Top = 30\n    Width = 40\n    Height = 20\n" + buttonProperties +
           "  end\n"
           "  object Other: TQLXImageButton\n"
           "    Left = 200\n    Top = 30\n    Width = 40\n    Height = 20\n    AutoSize = False\n"
           "  end\n"
           "  object Menu: TPopupMenu\n"
           "    Left = 8\n    Top = 8\n"
           "    object OpenItem: TMenuItem\n      Caption = '열기'\n      OnClick = OpenClick\n    end\n"
           "    object N1: TMenuItem\n      Caption = '-'\n    end\n"
           "    object Disabled1: TMenuItem\n      Caption = 'Off'\n      Enabled = False\n    end\n"
           "    object Checked1: TMenuItem\n      Caption = 'On'\n      Checked = True\n"
           "      object Sub1: TMenuItem\n        Caption = 'Deeper'\n      end\n"
           "    end\n"
           "  end\n"
           "end\n";
}

class Surface : public TFreshApplication {
protected:
    // The form is owned by the unique_ptr before anything is read into it, so it is freed when
    // ReadComponentData throws.
    std::unique_ptr<TSurfaceForm> Load(const std::string& source)
    {
        auto form = std::unique_ptr<TSurfaceForm>(Create<TSurfaceForm>(nullptr));
        auto bytes = Compile(source);
        ReadComponentData(form.get(), bytes.data(), bytes.size());
        return form;
    }
    // Returns "(loaded)" when nothing is thrown, so one table can hold accepted and refused values
    // side by side. Only the library's Exception is caught; another kind of exception escapes and
    // fails the test. The loaded form is a temporary and is destroyed at once.
    String LoadError(const std::string& source)
    {
        try {
            Load(source);
        } catch (const Exception& e) {
            return e.Message();
        }
        return "(loaded)";
    }
};

TEST_F(Surface, ADescriptionSettingEveryPublishedPropertyLoads)
{
    auto form = Load(Description(EveryProperty));
    TQLXImageButton* b = form->Button;
    // The rest of the test dereferences b, so a button that was not published must stop it here.
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Tag(), 42);
    EXPECT_EQ(b->Cursor(), crHandPoint);
    EXPECT_EQ(b->Hint(), "닫기 버튼");
    // In the description HelpContext comes after HelpType and HelpKeyword, so this would read
    // htContext if setting a context number also switched the type.
    EXPECT_EQ(b->HelpType(), htKeyword) << "stated in the description, not overridden by HelpContext";
    EXPECT_EQ(b->HelpKeyword(), "closing");
    EXPECT_EQ(b->HelpContext(), 7);
    EXPECT_EQ(b->Align(), alNone);
    // Anchors are a set of bits. The description names only akTop and akRight, and they replace
    // the default left and top instead of being added to them.
    EXPECT_EQ(b->Anchors(), TAnchors(akTop | akRight));
    EXPECT_EQ(b->Constraints()->MaxWidth(), 100);
    EXPECT_EQ(b->DragCursor(), crMultiDrag);
    EXPECT_EQ(b->DragKind(), dkDock);
    EXPECT_FALSE(b->ParentShowHint());
    EXPECT_TRUE(b->ShowHint());
    EXPECT_EQ(b->PopupMenu(), form->Menu);

    // Events are bound by name to methods of their own signature, and keep the name.
    struct { const char* Property; const char* Method; } events[] = {
        {"OnClick", "ButtonClick"}, {"OnContextPopup", "ButtonContextPopup"}, {"OnDblClick", "ButtonClick"},
        {"OnDragDrop", "ButtonDragDrop"}, {"OnDragOver", "ButtonDragOver"}, {"OnEndDock", "ButtonEndDock"},
        {"OnEndDrag", "ButtonEndDrag"}, {"OnMouseDown", "ButtonMouseDown"}, {"OnMouseMove", "ButtonMouseMove"},
        {"OnMouseUp", "ButtonMouseUp"}, {"OnStartDock", "ButtonStartDock"}, {"OnStartDrag", "ButtonStartDrag"}};
    // Read through the property table, a bound event gives the name of its method as a String.
    // ButtonClick serves both OnClick and OnDblClick, so a method may be bound more than once.
    for (auto& e : events) {
        const TPropInfo* p = b->ClassType()->FindProperty(e.Property);
        ASSERT_NE(p, nullptr) << e.Property;
        EXPECT_EQ(p->Kind, TPropKind::Event);
        TPropValue v = p->Get(b);
        ASSERT_TRUE(std::holds_alternative<String>(v)) << e.Property;
        EXPECT_EQ(std::get<String>(v), e.Method) << e.Property;
    }
    // Calls the events directly, with no window, to show that the name leads to a handler that
    // works on this form. The arguments 3 and 4 must come back as "(3,4)" in the trace.
    b->OnMouseDown()(b, mbRight, ssShift, 3, 4);
    b->OnDblClick()(b);
    EXPECT_EQ(form->Trace, (std::vector<std::string>{"down Button R+shift(3,4)", "click Button"}));

    // The menu holds its items, in order, as children; they are the form's components.
    TMenuItem* items = form->Menu->Items();
    // A separator counts as an item, so the four are OpenItem, N1, Disabled1 and Checked1. Sub1
    // belongs to Checked1 and is counted there.
    ASSERT_EQ(items->Count(), 4);
    EXPECT_EQ(items->Items(0), form->OpenItem);
    EXPECT_EQ(form->OpenItem->Caption(), "열기");
    // A caption of "-" is what makes an item a separator; the description sets nothing else on N1.
    EXPECT_TRUE(items->Items(1)->IsLine());
    EXPECT_FALSE(items->Items(2)->Enabled());
    EXPECT_TRUE(items->Items(3)->Checked());
    ASSERT_EQ(items->Items(3)->Count(), 1);
    EXPECT_EQ(items->Items(3)->Items(0)->Caption(), "Deeper");
    EXPECT_EQ(form->Menu->DesignLeft(), 8);
    // Nesting decides which menu item holds another, but ownership goes to the form. That is also
    // why a nested item can fill the form's published OpenItem field.
    EXPECT_EQ(form->OpenItem->Owner(), form.get());
}

TEST_F(Surface, TheNewPropertiesHaveTheDefaultsOfTheClassLibrary)
{
    // With no owner and no parent the button can live on the stack, and ShowHint has no form to
    // follow, so it reads false although ParentShowHint is true.
    TQLXImageButton b(nullptr);
    EXPECT_EQ(b.Tag(), 0);
    EXPECT_EQ(b.Cursor(), crDefault);
    EXPECT_EQ(b.HelpType(), htContext);
    EXPECT_EQ(b.HelpKeyword(), "");
    EXPECT_EQ(b.HelpContext(), 0);
    EXPECT_EQ(b.Align(), alNone);
    EXPECT_EQ(b.Anchors(), TAnchors(akLeft | akTop));
    EXPECT_EQ(b.DragCursor(), crDrag);
    EXPECT_EQ(b.DragKind(), dkDrag);
    EXPECT_EQ(b.PopupMenu(), nullptr);
    EXPECT_TRUE(b.ParentShowHint());
    EXPECT_FALSE(b.ShowHint());
    // An unbound event reads as monostate, not as an empty string, so a caller of Get has to test
    // the alternative before taking a String out of the variant. An unset component reference
    // reads the same way.
    for (const char* e : {"OnMouseDown", "OnContextPopup", "OnEndDock"})
        EXPECT_TRUE(std::holds_alternative<std::monostate>(b.ClassType()->FindProperty(e)->Get(&b))) << e;
    EXPECT_TRUE(std::holds_alternative<std::monostate>(b.ClassType()->FindProperty("PopupMenu")->Get(&b)));
    // Through the tables too, as a writer reads them.
    EXPECT_EQ(std::get<String>(b.ClassType()->FindProperty("Cursor")->Get(&b)), "crDefault");
    EXPECT_EQ(std::get<String>(b.ClassType()->FindProperty("DragCursor")->Get(&b)), "crDrag");
    // A set property comes back as a list of element names, akLeft before akTop, and not as its
    // bit value.
    EXPECT_EQ(std::get<std::vector<String>>(b.ClassType()->FindProperty("Anchors")->Get(&b)),
              (std::vector<String>{"akLeft", "akTop"}));
}

TEST_F(Surface, ThePublishedListFollowsTheClassDeclarationOrder)
{
    std::vector<String> names;
    // AllProperties gives inherited and own properties as one list. The comparison below is by
    // position, so a property that is added or moved has to be placed in the expected list at the
    // same point.
    for (const TPropInfo* p : TQLXImageButton::StaticClass()->AllProperties())
        names.push_back(p->Name);
    std::vector<String> expected = {
        "Name", "Tag", "Left", "Top", "Width", "Height", "Cursor", "Hint", "HelpType", "HelpKeyword", "HelpContext",
        "CheckBoxButton", "Checked", "AutoSize", "Center", "Transparent", "Glyph", "GlyphDisable", "GlyphDown",
        "GlyphOver", "Align", "Anchors", "Constraints", "DragCursor", "DragKind", "DragMode", "Enabled",
        "ParentShowHint", "PopupMenu", "ShowHint", "Visible", "OnClick", "OnContextPopup", "OnDblClick",
        "OnDragDrop", "OnDragOver", "OnEndDock", "OnEndDrag", "OnMouseDown", "OnMouseMove", "OnMouseUp",
        "OnStartDock", "OnStartDrag", "TabOrder", "TabStop", "Default", "Cancel"};
    EXPECT_EQ(names, expected);
}

TEST_F(Surface, BadValuesAreRefusedWithTheReadersMessage)
{
    // Each row changes only the button's properties and loads a fresh form. A cursor may be given
    // as a number as well as a name, but within limits: -3 loads and 40000 is refused. The
    // PopupMenu rows tell three failures apart: a name that matches no component, a component of
    // the wrong class, and a value that is not a name at all.
    struct { std::string Properties, Message; } cases[] = {
        {"    Cursor = crNoSuchShape\n", "Error reading Button.Cursor: Invalid property value for Cursor"},
        {"    Cursor = 40000\n", "Error reading Button.Cursor: Invalid property value for Cursor"},
        {"    Cursor = -3\n", "(loaded)"},
        {"    Anchors = [akLeft, akMiddle]\n", "Error reading Button.Anchors: Invalid property value for Anchors"},
        {"    Align = alEverywhere\n", "Error reading Button.Align: Invalid property value for Align"},
        {"    Tag = 'x'\n", "Error reading Button.Tag: Invalid property value for Tag"},
        {"    OnMouseDown = ButtonClick\n", "Error reading Button.OnMouseDown: Method ButtonClick has the wrong parameters for OnMouseDown"},
        {"    OnClick = ButtonMouseDown\n", "Error reading Button.OnClick: Method ButtonMouseDown has the wrong parameters for OnClick"},
        {"    OnMouseUp = Missing\n", "Error reading Button.OnMouseUp: Method Missing not found in TSurfaceForm"},
        {"    PopupMenu = Nobody\n", "Error reading Button.PopupMenu: Invalid property value: no component named Nobody"},
        {"    PopupMenu = Other\n", "Error reading Button.PopupMenu: Invalid property value for PopupMenu: Other is a TQLXImageButton, not a TPopupMenu"},
        {"    PopupMenu = 3\n", "Error reading Button.PopupMenu: Invalid property value for PopupMenu"},
    };
    for (auto& c : cases)
        EXPECT_EQ(LoadError(Description(c.Properties)), c.Message) << c.Properties;
}

TEST_F(Surface, AFailedReferenceLeavesNothingHalfBuilt)
{
    // Load would destroy the form while the exception passes through it. The steps are written out
    // here so that the form outlives the error and can be examined.
    auto form = std::unique_ptr<TSurfaceForm>(Create<TSurfaceForm>(nullptr));
    auto bytes = Compile(Description("    PopupMenu = Nobody\n"));
    EXPECT_THROW(ReadComponentData(form.get(), bytes.data(), bytes.size()), EReadError);
    // Whether "Nobody" exists can be known only once the components have been read, so this also
    // requires those already created to be taken away again, and the published fields to go back
    // to null with them.
    EXPECT_EQ(form->ComponentCount(), 0);
    EXPECT_EQ(form->Button, nullptr);
    EXPECT_EQ(form->Menu, nullptr);
}

TEST_F(Surface, APopupMenuFreedFirstIsForgotten)
{
    auto form = Load(Description("    PopupMenu = Menu\n"));
    // Deleting the menu directly, while the button still refers to it, is the case under test: the
    // button must drop its reference or it would be left pointing at freed memory.
    delete form->Menu;
    form->Menu = nullptr;
    EXPECT_EQ(form->Button->PopupMenu(), nullptr);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(form->Button->ClassType()->FindProperty("PopupMenu")->Get(form->Button)));
}

TEST_F(Surface, AnEventAssignedInCodeHasNoMethodName)
{
    auto form = Load(Description("    OnMouseUp = ButtonMouseUp\n"));
    // Replaces the handler bound by the description. A lambda has no published name, so the table
    // reports monostate, the same as for an event with no handler; only the event itself can tell
    // the two apart.
    form->Button->SetOnMouseUp([](TObject*, TMouseButton, TShiftState, int, int) {});
    EXPECT_TRUE(std::holds_alternative<std::monostate>(form->Button->ClassType()->FindProperty("OnMouseUp")->Get(form->Button)));
}

TEST_F(Surface, ARootInADesignerKeepsUnknownMethodNames)
{
    auto form = std::unique_ptr<TSurfaceForm>(Create<TSurfaceForm>(nullptr));
    // This has to be set before reading. Without it an unknown method name stops the load, as the
    // "Missing" row in the bad values test shows.
    form->SetDesigning(true);
    auto bytes = Compile(Description("    OnMouseDown = NotWrittenYet\n"));
    ReadComponentData(form.get(), bytes.data(), bytes.size());
    // The event keeps its name but converts to false, so code that fires events has to test for a
    // callable and not for a name.
    const TMouseEvent& e = form->Button->OnMouseDown();
    EXPECT_EQ(e.MethodName(), "NotWrittenYet");
    EXPECT_FALSE(bool(e)) << "nothing to call";
}

// ---- in a shown window ------------------------------------------------------------------------

// Window-system mouse and key events for the form's window, each followed by a turn of the loop.
class TUser {
public:
    // The form is borrowed, not owned, and must outlive the user object.
    explicit TUser(TForm* form) : FForm(form) {}
    // windowHandle is null until the widget has a native window, so the form must have been shown
    // before the mouse methods below are used.
    QWindow* Window() const { return WidgetOf(FForm)->windowHandle(); }
    // The system's pointer goes along: the offscreen platform answers a window's showing or
    // going with enter events at the place it believes the pointer to be.
    void Move(QPoint at)
    {
        // Handles what is already queued, so that enter events from an earlier change of windows
        // arrive before the pointer is moved and not after.
        Idle();
        QCursor::setPos(Window()->mapToGlobal(at));
        QTest::mouseMove(Window(), at);
        Idle();
    }
    // Points are in the window's client coordinates. Nothing moves the pointer there beforehand: a
    // press somewhere new makes the control hear a move first, which the mouse event trace
    // expects.
    void Press(Qt::MouseButton b, QPoint at, Qt::KeyboardModifiers keys = {})
    {
        QCursor::setPos(Window()->mapToGlobal(at));
        QTest::mousePress(Window(), b, keys, at);
        Idle();
    }
    void Release(Qt::MouseButton b, QPoint at, Qt::KeyboardModifiers keys = {})
    {
        QCursor::setPos(Window()->mapToGlobal(at));
        QTest::mouseRelease(Window(), b, keys, at);
        Idle();
    }
    void Key(Qt::Key key) { QTest::keyClick(WidgetOf(FForm), key); Idle(); }
    static void Idle() { Application->ProcessMessages(); }
    // Lets timers run for a while, with idle tracking between.
    static void Wait(int ms)
    {
        QTest::qWait(ms);
        Idle();
    }
    // The image buttons have no widget of their own, so the shape for the control under the
    // pointer has to be read from the form's widget.
    Qt::CursorShape Shape() const { return WidgetOf(FForm)->cursor().shape(); }

private:
    TForm* FForm;
};

class ShownSurface : public Surface {
protected:
    // Shows the form and waits until the window system has exposed it, since events sent earlier
    // could be lost. The wait is checked with EXPECT because ASSERT cannot be used in a function
    // that returns a value.
    std::unique_ptr<TSurfaceForm> Show(const std::string& source)
    {
        auto form = Load(source);
        form->Show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(form.get())));
        TUser::Idle();
        return form;
    }
};

// Taken from the layout in Description. Button covers 20 to 60 across and 30 to 50 down, so
// (30,40) is (10,10) inside it; Other starts at 200, so (210,40) is (10,10) inside that one.
// (120,150) lies on neither.
const QPoint OnButton(30, 40), OnOther(210, 40), OnForm(120, 150);

TEST_F(ShownSurface, ThePointerTakesTheShapeOfTheWindowlessControlUnderIt)
{
    auto form = Show(Description("    Cursor = crHandPoint\n"));
    form->Other->SetCursor(crCross);
    TUser user(form.get());
    // Button and the bare form are each visited twice, so a shape that is set on entering but not
    // taken back on leaving is caught.
    struct { QPoint At; Qt::CursorShape Shape; } path[] = {
        {OnForm, Qt::ArrowCursor}, {OnButton, Qt::PointingHandCursor}, {OnOther, Qt::CrossCursor},
        {OnForm, Qt::ArrowCursor}, {OnButton, Qt::PointingHandCursor}};
    for (auto& step : path) {
        user.Move(step.At);
        EXPECT_EQ(user.Shape(), step.Shape) << step.At.x();
    }
    // A change while the pointer is over the control shows at once; crDefault is the form's.
    form->Button->SetCursor(crHourGlass);
    EXPECT_EQ(user.Shape(), Qt::WaitCursor);
    // The form gets a shape of its own before the button goes back to crDefault. With the arrow on
    // the form, the test could not tell the form's cursor from a plain default.
    form->SetCursor(crSizeAll);
    form->Button->SetCursor(crDefault);
    EXPECT_EQ(user.Shape(), Qt::SizeAllCursor);
    user.Move(OnOther);
    EXPECT_EQ(user.Shape(), Qt::CrossCursor);
}

TEST_F(ShownSurface, F1OverAControlAsksTheApplicationForItsHelp)
{
    // The form has a context number as well, so the first F1 also shows that the button's own
    // keyword is used before the search reaches the parent.
    auto form = Show(Description("    HelpType = htKeyword\n    HelpKeyword = '닫기'\n", "  HelpContext = 5\n"));
    form->Other->SetHelpContext(9);
    std::vector<std::string> asked;
    bool answer = true;
    // The data argument changes its meaning with the command: a number for HELP_CONTEXT, a pointer
    // to the keyword's characters for HELP_COMMAND. It must not be read as text before the command
    // has been checked.
    Application->OnHelp = [&](unsigned command, std::intptr_t data, bool& callHelp) {
        EXPECT_TRUE(callHelp);
        if (command == HELP_CONTEXT)
            asked.push_back("context " + std::to_string(data));
        else if (command == HELP_COMMAND)
            asked.push_back(std::string("keyword ") + reinterpret_cast<const char*>(data));
        else
            asked.push_back("command " + std::to_string(command));
        return answer;
    };
    TUser user(form.get());
    user.Move(OnButton);
    user.Key(Qt::Key_F1);
    user.Move(OnOther);
    user.Key(Qt::Key_F1);
    user.Move(OnForm);
    user.Key(Qt::Key_F1); // the form's own context
    user.Key(Qt::Key_A);  // no help for other keys
    EXPECT_EQ(asked, (std::vector<std::string>{"keyword 닫기", "context 9", "context 5"}));

    // With no context anywhere, nothing is asked.
    form->SetHelpContext(0);
    // The pointer still rests on the bare form from the last move, so with its context at 0 there
    // is nothing left to ask about and the count stays at three.
    user.Key(Qt::Key_F1);
    EXPECT_EQ(asked.size(), 3u);
    // Code that sets a keyword makes it the kind of help asked for.
    form->Other->SetHelpKeyword("other");
    EXPECT_EQ(form->Other->HelpType(), htKeyword);
    // Asks directly, with no pointer or key involved. Other still has context 9, so the answer
    // "other" shows that the type chosen by SetHelpKeyword decides which of the two is used.
    EXPECT_TRUE(Application->ShowHelpFor(form->Other));
    EXPECT_EQ(asked.back(), "keyword other");
}

TEST_F(ShownSurface, AHintWindowShowsAfterThePauseAndGoesOnLeavePressOrKey)
{
    // The hint has two parts divided by a bar. Only the part before the bar appears in the hint
    // window, which the check of ShownHint below relies on.
    auto form = Show(Description("    Hint = '닫기|창을 닫습니다'\n", "  ShowHint = True\n"));
    // Long enough that a slow machine cannot let it pass between a move and the look after it.
    Application->SetHintPause(150);
    // With a hide pause of 0 the hint does not go away on its own, so each disappearance below has
    // the pointer, a press or a key as its cause.
    Application->SetHintHidePause(0);
    TUser user(form.get());
    ASSERT_TRUE(form->Button->ParentShowHint());
    EXPECT_TRUE(form->Button->ShowHint()) << "follows the form";

    user.Move(OnButton);
    EXPECT_FALSE(Application->HintShowing()) << "not before the pause";
    user.Wait(400);
    ASSERT_TRUE(Application->HintShowing());
    EXPECT_EQ(Application->ShownHint(), "닫기") << "the short hint, as stored";
    EXPECT_EQ(Application->HintControl(), form->Button);

    user.Move(OnForm);
    EXPECT_FALSE(Application->HintShowing()) << "gone on leave";

    user.Move(OnButton);
    user.Wait(400);
    ASSERT_TRUE(Application->HintShowing());
    user.Press(Qt::LeftButton, OnButton);
    EXPECT_FALSE(Application->HintShowing()) << "gone on a press";
    user.Release(Qt::LeftButton, OnButton);
    // The pointer has not left the button since the press. 400 ms is well past the 150 ms pause,
    // so a timer that had been started again would show here.
    user.Wait(400);
    EXPECT_FALSE(Application->HintShowing()) << "and not back until the pointer comes again";

    user.Move(OnForm);
    user.Move(OnButton);
    user.Wait(400);
    ASSERT_TRUE(Application->HintShowing());
    user.Key(Qt::Key_Shift);
    EXPECT_FALSE(Application->HintShowing()) << "gone on a key";
}

TEST_F(ShownSurface, HintsFollowShowHintAndTheHidePause)
{
    auto form = Show(Description("    Hint = 'x'\n"));
    // A short pause, because each check that no hint appears has to sit out a fixed 100 ms. Checks
    // that a hint does appear poll instead and return as soon as it shows.
    Application->SetHintPause(30);
    Application->SetHintHidePause(0);
    TUser user(form.get());
    user.Move(OnButton);
    user.Wait(100);
    EXPECT_FALSE(Application->HintShowing()) << "the form's ShowHint is off, and the button follows it";

    // The button's ShowHint changes with the form's while ParentShowHint is true. The pointer then
    // leaves and comes back, since a hint is prepared on entering.
    form->SetShowHint(true);
    EXPECT_TRUE(form->Button->ShowHint());
    user.Move(OnForm);
    user.Move(OnButton);
    EXPECT_TRUE(QTest::qWaitFor([] { return Application->HintShowing(); }, 1000));

    // A control that says so itself stops following the form.
    form->Button->SetShowHint(false);
    EXPECT_FALSE(form->Button->ParentShowHint());
    // Setting the form again must not reach the button, which left its parent's setting when its
    // own ShowHint was assigned.
    form->SetShowHint(true);
    EXPECT_FALSE(form->Button->ShowHint());
    user.Move(OnForm);
    user.Move(OnButton);
    user.Wait(100);
    EXPECT_FALSE(Application->HintShowing());

    form->Button->SetShowHint(true);
    // The hint comes after 30 ms and stays for 300 ms. The first wait below gives up at 250 ms,
    // and the second has a whole second to see the hint go.
    Application->SetHintHidePause(300);
    user.Move(OnForm);
    user.Move(OnButton);
    EXPECT_TRUE(QTest::qWaitFor([] { return Application->HintShowing(); }, 250));
    EXPECT_TRUE(QTest::qWaitFor([] { return !Application->HintShowing(); }, 1000)) << "taken away after the hide pause";

    // Form and button both still have ShowHint on here, so the application's setting must outrank
    // them.
    Application->SetShowHint(false);
    user.Move(OnForm);
    user.Move(OnButton);
    user.Wait(100);
    EXPECT_FALSE(Application->HintShowing()) << "the application's switch";
}

TEST_F(ShownSurface, MouseEventsBoundByNameArriveInThePressAndReleaseOrder)
{
    auto form = Show(Description("    OnClick = ButtonClick\n    OnMouseDown = ButtonMouseDown\n"
                                 "    OnMouseUp = ButtonMouseUp\n    OnMouseMove = ButtonMouseMove\n"
                                 "    OnContextPopup = ButtonContextPopup\n"));
    TUser user(form.get());
    // Starts off the button, so that the next move is sure to enter it and gives the first entry
    // of the trace.
    user.Move(OnForm);
    user.Move(OnButton);
    user.Press(Qt::LeftButton, OnButton, Qt::ShiftModifier);
    user.Move(OnButton + QPoint(5, 2));
    user.Release(Qt::LeftButton, OnButton + QPoint(5, 2));
    user.Press(Qt::RightButton, OnButton);
    user.Release(Qt::RightButton, OnButton);
    // Held and moved off: the control keeps the capture and hears the move outside itself.
    user.Press(Qt::LeftButton, OnButton);
    user.Move(OnForm);
    user.Release(Qt::LeftButton, OnForm);
    // OnClick comes before OnMouseUp on a left release, and the context request comes after the
    // right button's up. The extra "move Button(10,10)" before the right press is the pointer
    // jumping back from (15,12). The last release is at (120,150) on the form, which is (100,120)
    // from the button's corner; being outside, it gives an up but no click.
    EXPECT_EQ(form->Trace, (std::vector<std::string>{
        "move Button(10,10)",
        "down Button L+shift(10,10)", "move Button(15,12)", "click Button", "up Button L(15,12)",
        "move Button(10,10)", "down Button R(10,10)", "up Button R(10,10)", "context Button(10,10)",
        "down Button L(10,10)", "move Button(100,120)", "up Button L(100,120)"}));
}

TEST_F(ShownSurface, AlignAndAnchorsPlaceTheControlsWhenTheClientAreaChangesSize)
{
    // The client area starts at 300 by 200, from Description. The figures below are all worked out
    // from that size.
    auto form = Show(Description("    Anchors = [akTop, akRight]\n", "  BorderStyle = bsSizeable\n"));
    auto* top = new TQLXImageButton(form.get());
    top->SetAutoSize(false);
    top->SetBounds(0, 0, 10, 15);
    top->SetAlign(alTop);
    top->SetParent(form.get());
    // This one is given its parent before the right-aligned control, yet it must still get only
    // what top and right leave over: alClient is placed last whatever the order of creation.
    auto* client = new TQLXImageButton(form.get());
    client->SetAutoSize(false);
    client->SetAlign(alClient);
    client->SetParent(form.get());
    auto* right = new TQLXImageButton(form.get());
    right->SetAutoSize(false);
    right->SetBounds(0, 0, 12, 10);
    right->SetAlign(alRight);
    right->SetParent(form.get());
    // Anchored to all four edges, a control stretches. When the form grows by 100 and 60, its size
    // goes from 40 by 20 to 140 by 80 while its corner stays at (200,30).
    form->Other->SetAnchors(akLeft | akTop | akRight | akBottom);
    // A control anchored on neither side keeps its place in proportion to the middle.
    auto* middle = new TQLXImageButton(form.get());
    middle->SetAutoSize(false);
    // The centre is at (150,100), the middle of the 300 by 200 client area. At 400 by 260 the
    // middle is (200,130), and half the control's size less gives (190,120).
    middle->SetBounds(140, 90, 20, 20);
    middle->SetAnchors(0);
    middle->SetParent(form.get());

    auto bounds = [](TControl* c) { return std::vector<int>{c->Left(), c->Top(), c->Width(), c->Height()}; };
    EXPECT_EQ(bounds(top), (std::vector<int>{0, 0, 300, 15}));
    // The top strip takes 15 rows first, so the right column starts at 15 and is 200 - 15 = 185
    // high. Its left edge is 300 - 12 = 288, which is also the width left for the client control.
    EXPECT_EQ(bounds(right), (std::vector<int>{288, 15, 12, 185}));
    EXPECT_EQ(bounds(client), (std::vector<int>{0, 15, 288, 185}));

    // The user drags the window's corner: the window changes size first, the form follows.
    WidgetOf(form.get())->resize(400, 260);
    TUser::Idle();
    // QWidget::resize sets the size without the window frame, so the form's client width must
    // equal the 400 asked for.
    EXPECT_EQ(form->ClientWidth(), 400);
    EXPECT_EQ(bounds(form->Button), (std::vector<int>{120, 30, 40, 20})) << "anchored top right";
    EXPECT_EQ(bounds(form->Other), (std::vector<int>{200, 30, 140, 80})) << "anchored on all four sides";
    EXPECT_EQ(bounds(middle), (std::vector<int>{190, 120, 20, 20}));
    EXPECT_EQ(bounds(top), (std::vector<int>{0, 0, 400, 15}));
    EXPECT_EQ(bounds(right), (std::vector<int>{388, 15, 12, 245}));
    EXPECT_EQ(bounds(client), (std::vector<int>{0, 15, 388, 245}));

    // In code, the same; and a control moved by hand is anchored where it now stands.
    form->Button->SetLeft(250);
    // The button was moved to 250 while the form was 400 wide. Narrowing by 20 takes it to 230;
    // had the anchor still been measured from its old place at 120, it would land at 100.
    form->SetClientWidth(380);
    EXPECT_EQ(form->Button->Left(), 230);
    EXPECT_EQ(bounds(client), (std::vector<int>{0, 15, 368, 245}));
    right->SetAlign(alNone);
    EXPECT_EQ(bounds(client), (std::vector<int>{0, 15, 380, 245})) << "the right column is free again";
}

TEST_F(ShownSurface, ARightClickOpensThePopupMenuAtThePointerAfterOnContextPopup)
{
    auto form = Show(Description("    PopupMenu = Menu\n    OnContextPopup = ButtonContextPopup\n"));
    TUser user(form.get());
    user.Press(Qt::RightButton, OnButton);
    user.Release(Qt::RightButton, OnButton);
    ASSERT_TRUE(form->Menu->IsOpen());
    EXPECT_EQ(form->Menu->PopupComponent(), form->Button);
    // The menu is a native popup, so it is found through QApplication and not through the form's
    // widgets.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->pos(), WidgetOf(form.get())->mapToGlobal(OnButton)) << "at the pointer";
    // Captions, separator, enabled and checked items, the submenu, as the description holds them.
    auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), QString::fromUtf8("열기"));
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_FALSE(actions[2]->isEnabled());
    EXPECT_TRUE(actions[3]->isChecked());
    ASSERT_NE(actions[3]->menu(), nullptr);
    EXPECT_EQ(actions[3]->menu()->actions().at(0)->text(), "Deeper");
    // Choosing an item runs its OnClick from the loop.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(actions[0]).center());
    // The choice is queued and handled on this turn of the loop, so neither the closed menu nor
    // the trace may be checked before it.
    TUser::Idle();
    EXPECT_FALSE(form->Menu->IsOpen());
    EXPECT_EQ(form->Trace, (std::vector<std::string>{"context Button(10,10)", "menu OpenItem"}));

    // A handler that takes the request keeps the menu shut.
    form->Trace.clear();
    form->HandleContextPopup = true;
    user.Press(Qt::RightButton, OnButton);
    user.Release(Qt::RightButton, OnButton);
    EXPECT_FALSE(form->Menu->IsOpen());
    EXPECT_EQ(form->Trace, (std::vector<std::string>{"context Button(10,10)"}));

    // A control without a menu of its own passes the request to its parent's.
    form->SetPopupMenu(form->Menu);
    user.Press(Qt::RightButton, OnOther);
    user.Release(Qt::RightButton, OnOther);
    EXPECT_TRUE(form->Menu->IsOpen());
    EXPECT_EQ(form->Menu->PopupComponent(), form.get());
    // An open popup holds the mouse and keyboard, so it is closed before the form and its menu are
    // destroyed.
    form->Menu->CloseMenu();
}

class DragSurface : public ShownSurface {
protected:
    void SetUp() override
    {
        ShownSurface::SetUp();
        Form = Show(Description("    DragCursor = crMultiDrag\n    OnStartDrag = ButtonStartDrag\n"
                                "    OnEndDrag = ButtonEndDrag\n    OnMouseDown = ButtonMouseDown\n"));
        // The description binds the source's events only, so Other's handlers are set in code and
        // passed on to the form's recording methods. They hold a plain pointer to the form, which
        // owns Other and so outlives them.
        Form->Other->SetOnDragOver(TDragOverEvent([f = Form.get()](TObject* s, TObject* src, int x, int y, TDragState st, bool& a) {
            f->ButtonDragOver(s, src, x, y, st, a);
        }));
        Form->Other->SetOnDragDrop([f = Form.get()](TObject* s, TObject* src, int x, int y) { f->ButtonDragDrop(s, src, x, y); });
        User = std::make_unique<TUser>(Form.get());
    }
    // During a drag the shape is an application-wide override, which hides the cursor of the
    // widget. With no override this gives BitmapCursor, a shape that none of the tests expects, so
    // a missing override cannot pass for a right one.
    Qt::CursorShape DragShape() const
    {
        return QGuiApplication::overrideCursor() ? QGuiApplication::overrideCursor()->shape() : Qt::BitmapCursor;
    }
    // Members are destroyed in reverse order, so User goes before the form it points to. Swapping
    // these two lines would turn that round.
    std::unique_ptr<TSurfaceForm> Form;
    std::unique_ptr<TUser> User;
};

TEST_F(DragSurface, AnAutomaticDragDropsOnAControlThatAccepts)
{
    // In automatic mode the press itself starts the drag, before any movement and without a
    // handler calling BeginDrag.
    Form->Button->SetDragMode(dmAutomatic);
    User->Move(OnButton);
    User->Press(Qt::LeftButton, OnButton);
    EXPECT_TRUE(Form->Button->Dragging());
    EXPECT_EQ(DragShape(), Qt::ForbiddenCursor) << "over itself, which takes nothing";
    User->Move(OnOther);
    EXPECT_EQ(DragShape(), Qt::DragCopyCursor) << "the DragCursor over a control that accepts";
    User->Move(OnOther + QPoint(3, 0));
    User->Release(Qt::LeftButton, OnOther + QPoint(3, 0));
    EXPECT_FALSE(Form->Button->Dragging());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // The positions are inside Other: (210,40) is (10,10) and three pixels further is (13,10). An
    // accepted drop goes straight from the last move to the drop with no leave in between, and the
    // end event comes last, naming the target.
    EXPECT_EQ(Form->Trace, (std::vector<std::string>{
        "start drag Button", "over Other enter from Button(10,10)", "over Other move from Button(13,10)",
        "dropped on Other from Button(13,10)", "end drag Button on Other(13,10)"})) << "no OnMouseDown for the press";
}

TEST_F(DragSurface, ARefusingControlShowsTheNoDropShapeAndGetsNoDrop)
{
    Form->AcceptDrop = false;
    Form->Button->SetDragMode(dmAutomatic);
    User->Press(Qt::LeftButton, OnButton);
    User->Move(OnOther);
    EXPECT_EQ(DragShape(), Qt::ForbiddenCursor);
    User->Release(Qt::LeftButton, OnOther);
    // A refused release sends the control a leave instead of a drop, and the drag ends with no
    // target at (0,0). The drag's source can use that null target to tell a failed drag from a
    // completed one.
    EXPECT_EQ(Form->Trace, (std::vector<std::string>{
        "start drag Button", "over Other enter from Button(10,10)", "over Other leave from Button(10,10)",
        "end drag Button on nil(0,0)"}));
}

TEST_F(DragSurface, EscapeCancelsADragBegunInCode)
{
    // BeginDrag from OnMouseDown, waiting for the pointer to move five pixels.
    Form->Button->SetOnMouseDown([b = Form->Button](TObject*, TMouseButton, TShiftState, int, int) { b->BeginDrag(false); });
    // The handler set above replaces the one bound by the description, so the press leaves no
    // "down" entry in the trace. It only arms the drag, and nothing is recorded until the pointer
    // has gone far enough.
    User->Press(Qt::LeftButton, OnButton);
    User->Move(OnButton + QPoint(3, 0));
    EXPECT_FALSE(Form->Button->Dragging()) << "not yet past the threshold";
    // This one move both passes the threshold and lands on Other, so it must start the drag and
    // enter the target in the same step.
    User->Move(OnOther);
    ASSERT_TRUE(Form->Button->Dragging());
    ASSERT_NE(DragObject(), nullptr);
    EXPECT_EQ(DragObject()->Control(), Form->Button);
    EXPECT_EQ(DragObject()->DragTarget(), Form->Other);
    QTest::keyClick(WidgetOf(Form.get()), Qt::Key_Escape);
    TUser::Idle();
    EXPECT_FALSE(Form->Button->Dragging());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // The button is still physically held after Escape, so a release is bound to follow. It must
    // find no drag left to finish.
    User->Release(Qt::LeftButton, OnOther);
    EXPECT_EQ(Form->Trace, (std::vector<std::string>{
        "start drag Button", "over Other enter from Button(10,10)", "over Other leave from Button(10,10)",
        "end drag Button on nil(0,0)"})) << "and the release drops nothing";
    EXPECT_EQ(Form->Other->Left(), 200);
}

TEST_F(DragSurface, AClickWithoutMovingIsNoDragAtAll)
{
    Form->Button->SetOnMouseDown([b = Form->Button](TObject*, TMouseButton, TShiftState, int, int) { b->BeginDrag(false); });
    // The drag armed by the press is given up on release, and the click then arrives as if
    // BeginDrag had never been called.
    Form->Button->SetOnClick([f = Form.get()](TObject*) { f->Note("click"); });
    User->Press(Qt::LeftButton, OnButton);
    User->Release(Qt::LeftButton, OnButton);
    EXPECT_FALSE(Form->Button->Dragging());
    EXPECT_EQ(Form->Trace, (std::vector<std::string>{"click"}));
}

TEST_F(DragSurface, ADockDragFloatsTheControlAndDocksItBack)
{
    Form->Button->SetDragKind(dkDock);
    Form->Button->SetDragMode(dmAutomatic);
    // The description used by SetUp binds only the drag events, so the dock events are attached
    // here. They reach the same trace.
    Form->Button->SetOnStartDock([f = Form.get()](TObject* s, TDragDockObject*& o) { f->ButtonStartDock(s, o); });
    Form->Button->SetOnEndDock([f = Form.get()](TObject* s, TObject* t, int x, int y) { f->ButtonEndDock(s, t, x, y); });
    // Screen position of the client area's corner. The places expected below are worked out from
    // it, so the test does not depend on where the window was put.
    QPoint origin = WidgetOf(Form.get())->mapToGlobal(QPoint(0, 0));
    // Off the form, which is no dock site: the control floats in a window of its own.
    User->Press(Qt::LeftButton, OnButton);
    User->Move(QPoint(500, 300));
    // Meanwhile an outline shows where it will go.
    QWidget* outline = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "DockOutline" && w->isVisible())
            outline = w;
    ASSERT_NE(outline, nullptr);
    // The outline keeps the grabbed point under the pointer: the press was at (10,10) inside the
    // button, so the corner is the pointer less (10,10), at the button's own size of 40 by 20.
    EXPECT_EQ(outline->geometry(), QRect(origin + QPoint(500, 300) - QPoint(10, 10), QSize(40, 20)));
    User->Release(Qt::LeftButton, QPoint(500, 300));
    // Kept in a variable because topLevelWidgets returns a new list on each call; begin and end
    // have to come from the same one. Looking the outline up by name again also avoids touching
    // the old pointer, which may no longer be valid.
    const QWidgetList windows = QApplication::topLevelWidgets();
    EXPECT_TRUE(std::none_of(windows.begin(), windows.end(),
                             [](QWidget* w) { return w->objectName() == "DockOutline" && w->isVisible(); }))
        << "and goes with the drop";
    TWinControl* floating = Form->Button->Parent();
    ASSERT_NE(floating, Form.get());
    ASSERT_NE(floating, nullptr);
    QWidget* window = WidgetOf(floating);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->windowTitle(), "Button");
    EXPECT_EQ(window->size(), QSize(40, 20));
    EXPECT_EQ(window->pos(), origin + QPoint(500, 300) - QPoint(10, 10)) << "where it was let go, held where it was grabbed";
    // The button now sits at the corner of its floating window, so its position no longer says
    // anything about the form.
    EXPECT_EQ(Form->Button->Left(), 0);

    // Back onto the form, now a dock site: docked where it is dropped.
    Form->SetDockSite(true);
    TUser floatUser(nullptr);
    QWindow* fw = window->windowHandle();
    QCursor::setPos(fw->mapToGlobal(QPoint(5, 5)));
    // The button is taken hold of at (5,5) this time, not (10,10). That offset decides where it
    // lands below.
    QTest::mousePress(fw, Qt::LeftButton, {}, QPoint(5, 5));
    TUser::Idle();
    // The events keep going to the floating window where the press took place, so a point over the
    // form has to be expressed in that window's coordinates.
    QPoint target = fw->mapFromGlobal(origin + QPoint(100, 100));
    QCursor::setPos(origin + QPoint(100, 100));
    QTest::mouseMove(fw, target);
    TUser::Idle();
    QTest::mouseRelease(fw, Qt::LeftButton, {}, target);
    TUser::Idle();
    QTest::qWait(10);
    TUser::Idle();
    EXPECT_EQ(Form->Button->Parent(), Form.get());
    // Dropped at (100,100) on the form and held at (5,5), so both coordinates come to 95.
    EXPECT_EQ(Form->Button->Left(), 95);
    EXPECT_EQ(Form->Button->Top(), 95);
    // Floating ends on no target, docking on the form by name; each drag gives exactly one start
    // and one end.
    EXPECT_EQ(Form->Trace, (std::vector<std::string>{"start dock Button", "end dock Button on nil",
                                                     "start dock Button", "end dock Button on SurfaceForm"}));
}

// ---- start-up and the quit question ------------------------------------------------------------

// A main form whose construction runs out of memory, as a machine with none to spare would.
class THungryForm : public TForm {
    QLX_DECLARE_CLASS_INFO
public:
    // Static, because CreateForm builds the form itself and leaves no way to pass the constructor
    // an extra argument. The test sets it before each run.
    static bool Real;
    explicit THungryForm(TComponent* owner) : TForm(owner, 0)
    {
        if (!Real)
            throw std::bad_alloc();
        // Far more than any machine has: the allocator itself refuses.
        FBuffer.resize(std::size_t(1) << 46);
    }
private:
    std::vector<char> FBuffer;
};
bool THungryForm::Real = false;
TClass THungryForm::StaticClass()
{
    static const TClassInfo info{"THungryForm", TForm::StaticClass()};
    return &info;
}
TClass THungryForm::ClassType() const { return StaticClass(); }

TEST_F(Surface, MemoryExhaustedAtStartUpShowsTheOutOfMemoryMessage)
{
    // The first round throws bad_alloc by hand and the second has the allocator throw it, to show
    // that the message does not depend on where the exception came from.
    std::vector<bool> ways = {false};
#if !defined(__SANITIZE_ADDRESS__)
    ways.push_back(true); // the sanitizer's allocator stops the program instead of refusing
#endif
    for (bool real : ways) {
        THungryForm::Real = real;
        // Declared inside the loop so each round starts with an empty record and the count of one
        // box holds for both.
        TBoxRecorder boxes;
        // The lambda below captures nothing, so it can use this variable only because it is
        // static. A static is initialised just once, which is why it is set to null separately in
        // each round.
        static THungryForm* ref;
        ref = nullptr;
        EXPECT_EQ(RunGuarded([] {
            Application->Initialize();
            Application->CreateForm(ref);
            Application->Run();
        }), 0);
        ASSERT_EQ(boxes.Boxes.size(), 1u) << real;
        EXPECT_EQ(boxes.Boxes[0].Text, "Out of memory.");
        EXPECT_EQ(boxes.Boxes[0].Caption, Application->Title());
        // The form never finished constructing, so neither the program's variable nor MainForm may
        // be left pointing at it.
        EXPECT_EQ(ref, nullptr);
        EXPECT_EQ(Application->MainForm(), nullptr);
    }
    // And in a handler while the loop runs: the same message, and the program goes on.
    TBoxRecorder boxes;
    // Hands the exception over directly, with no running loop, and must return to the caller after
    // showing its one box.
    Application->HandleException(std::make_exception_ptr(std::bad_alloc()));
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, "Out of memory.");
}

TEST_F(Surface, TheYesNoQuestionIgnoresEscapeAndItsCloseButton)
{
    // Timers and widgets need the application object, and this test shows no form that would have
    // created it.
    EnsureQtApplication();
    // Qt's own box, which this test answers, also where nobody else could.
    struct TRealBoxes {
        // The destructor puts the previous handler back however the test ends, so later tests do
        // not open real boxes.
        TMessageBoxHandler Old = SetMessageBoxHandler(&ShowDialogBox);
        ~TRealBoxes() { SetMessageBoxHandler(std::move(Old)); }
    } realBoxes;
    int answer = -1;
    std::vector<std::string> seen;
    // Must be queued before MessageBox is called, since that call blocks until the box is
    // answered. The callback runs inside the box's own loop and does all the work on it.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            seen.push_back("no box");
            return;
        }
        seen.push_back(box->windowFlags() & Qt::WindowCloseButtonHint ? "close button" : "no close button");
        QTest::keyClick(box, Qt::Key_Escape);
        seen.push_back(box->isVisible() ? "open after Escape" : "closed by Escape");
        box->close();
        seen.push_back(box->isVisible() ? "open after close" : "closed by close");
        // If the box is still open, as it should be, this click is what ends the blocking call.
        // Without it the test would hang.
        if (box->isVisible())
            box->button(QMessageBox::No)->click();
    });
    answer = MessageBox(nullptr, "감사합니다. 종료할까요???", " 확인하세요", MB_YESNO | MB_ICONINFORMATION);
    EXPECT_EQ(answer, IDNO);
    EXPECT_EQ(seen, (std::vector<std::string>{"no close button", "open after Escape", "open after close"}));

    // A box with a Cancel button still takes Escape for it.
    QTimer::singleShot(0, [] {
        if (auto* box = QApplication::activeModalWidget())
            QTest::keyClick(box, Qt::Key_Escape);
    });
    // The empty caption and the single question mark do not matter here; only the set of buttons
    // differs from the case above.
    EXPECT_EQ(MessageBox(nullptr, "?", "", MB_OKCANCEL), IDCANCEL);
}

TEST_F(ShownSurface, DockingInCodeFloatsAndDocksBack)
{
    auto form = Show(Description(""));
    TQLXImageButton* b = form->Button;
    b->ManualFloat({300, 200});
    ASSERT_TRUE(b->Floating());
    // The widget is remembered so that the second ManualFloat can be shown to move this window and
    // not make another.
    QWidget* window = WidgetOf(b->Parent());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->pos(), QPoint(300, 200));
    b->ManualFloat({320, 220});
    EXPECT_EQ(WidgetOf(b->Parent()), window) << "the same window moves";
    EXPECT_EQ(window->pos(), QPoint(320, 220));
    // The position is in the new parent's client coordinates, unlike ManualFloat, whose point is
    // on the screen.
    b->ManualDock(form.get(), 5, 6);
    EXPECT_FALSE(b->Floating());
    EXPECT_EQ(b->Parent(), form.get());
    EXPECT_EQ(b->Left(), 5);
    EXPECT_EQ(b->Top(), 6);
    TUser::Wait(10);
    // A control cannot be docked into itself, and a null target is refused as well; both raise an
    // exception instead of changing the parent.
    EXPECT_THROW(form->ManualDock(form.get()), EInvalidOperation);
    EXPECT_THROW(b->ManualDock(nullptr), EInvalidOperation);
    // A floating control goes with its owner, window and all.
    b->ManualFloat({300, 200});
    // The form owns the button although the floating window is its parent at this point, so
    // destroying the form takes both. From here on b is dangling.
    form.reset();
}

TEST_F(ShownSurface, ATextBoxKeepsItsTextBeamUnlessToldOtherwise)
{
    // The form is loaded but not shown: a widget's cursor can be read without a visible window.
    auto form = Load(Description(""));
    auto* edit = Create<TEdit>(form.get());
    edit->SetParent(form.get());
    auto* memo = Create<TMemo>(form.get());
    memo->SetParent(form.get());
    edit->SetCursor(crHandPoint);
    // Unlike the image button, a text box has its own widget, so the shape is read from there and
    // not from the form.
    EXPECT_EQ(WidgetOf(edit)->cursor().shape(), Qt::PointingHandCursor);
    edit->SetCursor(crDefault);
    // For a text box crDefault means the text beam, where the image button would have taken the
    // form's shape.
    EXPECT_EQ(WidgetOf(edit)->cursor().shape(), Qt::IBeamCursor);
    memo->SetCursor(crCross);
    // In a scroll area the pointer is over the viewport, a child widget with its own cursor.
    // Setting the shape on the outer widget alone would not be enough once the viewport has a text
    // beam of its own.
    auto* area = qobject_cast<QAbstractScrollArea*>(WidgetOf(memo));
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->viewport()->cursor().shape(), Qt::CrossCursor) << "over the text itself";
    memo->SetCursor(crDefault);
    EXPECT_EQ(area->viewport()->cursor().shape(), Qt::IBeamCursor);
}

} // namespace
