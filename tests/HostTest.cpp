// A form inside an ordinary Qt program: the program makes its QApplication first, as such a
// program does, and the library must fit in (its hooks on that object, no application-wide
// setting changed, both orders of destruction safe, forms freed while Qt is whole).
#include "QLXImageButton.h"
#include "menus.h"
#include "QtFormHost.h"
#include "TestSupport.h"
#include "controls_p.h"
#include "qtapp.h"
#include "stdctrls.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QPointer>
#include <QTest>

#include <cstdlib>
#include <optional>

using namespace qlx;

namespace {

// Owned by a form, it tells when the form frees what it owns.
class TSentinel : public TComponent {
public:
    // The flag is written through the pointer when the owner destroys this component, so it has to
    // outlive the form. The tests declare the bool before the host, and main keeps its own outside
    // the block that holds the QApplication.
    TSentinel(TComponent* owner, bool* freed) : TComponent(owner), FFreed(freed) {}
    ~TSentinel() override { *FFreed = true; }
private:
    bool* FFreed;
};

// With a null owner nobody owns the form yet, and a host that takes it will free it; with
// Application as owner the host only borrows it. The client size of 100 by 60 is what the size
// hint test starts from. The flag is not cleared here, so the caller sets it to false first.
TForm* MakeForm(TComponent* owner, bool* freed)
{
    auto* form = new TForm(owner, 0);
    form->SetClientWidth(100);
    form->SetClientHeight(60);
    new TSentinel(form, freed);
    return form;
}

// As an idle turn of the program's loop: the events, then the pointer tracking that runs when
// the loop would wait.
void Idle() { Application->ProcessMessages(); }

TEST(HostTest, TheProgramsQtApplicationKeepsItsSettings)
{
    // False because main constructs its QApplication before any form exists, so the library finds
    // one and makes none.
    EXPECT_FALSE(LibraryOwnsQtApplication());
    bool freed = false;
    QLXFormHost host(MakeForm(nullptr, &freed));
    // Qt's default: the program ends when its last window closes.
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
    EXPECT_TRUE(host.form()->Hosted());
    // Once hosted, the form's widget is a child of the host, so Qt no longer counts it as a
    // top-level window.
    EXPECT_FALSE(WidgetOf(host.form())->isWindow());
}

// Ownership decides each case. A host owns a form that came without an owner and deletes it with
// itself; a form that Application owns outlives its host and has to be deleted separately.
// Whichever goes first, the sentinel must have fired by the end of the case.
TEST(HostTest, EveryOrderOfDestructionFreesTheFormOnce)
{
    struct TCase {
        const char* Name;
        bool OwnedByApplication;
        bool HostFirst;
    };
    for (TCase c : {TCase{"unowned form, host deleted", false, true},
                    TCase{"unowned form, form deleted first", false, false},
                    TCase{"application's form, host deleted first", true, true},
                    TCase{"application's form, form deleted first", true, false}}) {
        SCOPED_TRACE(c.Name);
        bool freed = false;
        TForm* form = MakeForm(c.OwnedByApplication ? Application : nullptr, &freed);
        auto* window = new QWidget;
        auto* host = new QLXFormHost(form, window);
        EXPECT_EQ(host->ownsForm(), !c.OwnedByApplication);
        // A QPointer turns null when its widget is destroyed, so the widget's fate can still be
        // checked after the form is gone. A plain pointer would dangle there.
        QPointer<QWidget> formWindow = WidgetOf(form);
        EXPECT_EQ(formWindow->parentWidget(), host);
        if (c.HostFirst) {
            delete window; // Qt deletes the host with its parent
            // The unowned form goes with its host at once, so freed is true here; the
            // application's form must still be alive, so freed is false until the delete below.
            EXPECT_EQ(freed, !c.OwnedByApplication);
            if (c.OwnedByApplication) {
                // Handed back, out of the deleted widgets, still the form's own.
                ASSERT_TRUE(formWindow);
                EXPECT_FALSE(form->Hosted());
                EXPECT_TRUE(formWindow->isWindow());
                EXPECT_FALSE(formWindow->isVisible());
                delete form;
            }
        } else {
            delete form;
            EXPECT_TRUE(freed);
            // The host has to forget a form that is deleted under it; otherwise deleting the
            // window next would make the host free that form a second time.
            EXPECT_EQ(host->form(), nullptr);
            delete window;
        }
        EXPECT_TRUE(freed);
        EXPECT_FALSE(formWindow);
    }
}

TEST(HostTest, AFormWhoseWidgetQtDeletedIsNotDeletedTwice)
{
    bool freed = false;
    TForm* form = MakeForm(nullptr, &freed);
    auto* stranger = new QWidget;
    // The stranger is now the Qt parent, so deleting it destroys the form's widget while the TForm
    // object lives on. WidgetOf must then give null, and the form's destructor must cope with
    // having no widget left to delete.
    WidgetOf(form)->setParent(stranger); // a program that reparents it by hand
    delete stranger;
    EXPECT_EQ(WidgetOf(form), nullptr);
    delete form;
    EXPECT_TRUE(freed);
}

TEST(HostTest, RefusesWhatItCannotHold)
{
    EXPECT_THROW(QLXFormHost(nullptr), EInvalidOperation);
    bool freed = false;
    TForm* form = MakeForm(nullptr, &freed);
    form->SetName("Shared");
    QLXFormHost first(form);
    // The second host's constructor throws, so no second object comes to exist and none of its
    // destruction can touch the form. The check after it shows that the failed attempt left the
    // form under the first host.
    ExpectRaises<EInvalidOperation>([&] { QLXFormHost second(form); }, "Form Shared is already in a host",
                                    "a second host");
    EXPECT_EQ(WidgetOf(form)->parentWidget(), &first);
    // Without a name the message falls back on the class, so the text still says what was refused.
    form->SetName("");
    ExpectRaises<EInvalidOperation>([&] { QLXFormHost second(form); }, "A TForm without a name is already in a host",
                                    "a second host of an unnamed form");
}

TEST(HostTest, TheHostsSizeHintsFollowItsFormAndALayoutCutsNoControl)
{
    // A form as README's programs make one: sizeable unless told otherwise, a button at the left,
    // a label that moves with the right edge (so it need not hold the form wide).
    struct TCase {
        const char* Name;
        std::optional<TFormBorderStyle> Style; // set after the form is in its host
        // The sizeable form may shrink to the far corner of its button: 10 + 120 = 130 wide and 20
        // + 37 = 57 high. The label reaches 140 + 150 = 290 but is anchored to the right without
        // the left, so it does not count towards the width. The fixed styles cannot shrink, so
        // their least size is the full 160 by 80 set later.
        QSize Least;
    };
    for (TCase c : {TCase{"sizeable", std::nullopt, QSize(130, 57)}, TCase{"dialog", bsDialog, QSize(160, 80)},
                    TCase{"single", bsSingle, QSize(160, 80)}}) {
        SCOPED_TRACE(c.Name);
        bool freed = false;
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        auto* host = new QLXFormHost(MakeForm(nullptr, &freed), &window);
        TForm* form = host->form();
        auto* button = new TQLXImageButton(form);
        button->SetParent(form);
        button->SetBounds(10, 20, 120, 37);
        auto* label = new TLabel(form);
        label->SetParent(form);
        label->SetBounds(140, 4, 150, 13);
        label->SetAnchors(akTop | akRight);
        if (c.Style) {
            // The style changes after hosting, so the host has to answer from the form's present
            // state. The button already extends to x = 130, past the client width of 100, yet a
            // fixed form reports its own size and not the extent of its controls.
            form->SetBorderStyle(*c.Style);
            EXPECT_EQ(host->minimumSizeHint(), QSize(100, 60)) << "a fixed style keeps the size it has";
        }
        auto* neighbour = new QLineEdit(&window);
        neighbour->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        neighbour->setMinimumWidth(50);
        row->addWidget(host);
        row->addWidget(neighbour, 1);
        EXPECT_EQ(host->sizeHint(), QSize(100, 60));
        // The form changes its size once it is hosted: the hints follow.
        form->SetClientWidth(160);
        form->SetClientHeight(80);
        EXPECT_EQ(host->sizeHint(), QSize(160, 80));
        EXPECT_EQ(host->minimumSizeHint(), c.Least);
        // The size asked for is smaller than the host's least size alone, so the layout has to
        // hold the window open. If the host reported too small a minimum, the neighbour's 50
        // pixels would be made up by cutting the button.
        window.resize(60, 40);
        window.show();
        Idle();
        EXPECT_GE(host->width(), c.Least.width());
        EXPECT_GE(host->height(), c.Least.height());
    }
}

TEST(HostTest, HoverAndPressReachTheFormsControlsInAQtLayout)
{
    TBitmap normal, down, over;
    LoadResourceBitmap(normal, "QLXImageButton2.Glyph");
    LoadResourceBitmap(down, "QLXImageButton2.GlyphDown");
    LoadResourceBitmap(over, "QLXImageButton2.GlyphOver");
    bool freed = false;
    TForm* form = MakeForm(nullptr, &freed);
    form->SetClientWidth(120);
    form->SetClientHeight(80);
    auto* button = new TQLXImageButton(form);
    button->SetParent(form);
    // The button is given no area here. The point tested below lies 40 right and 30 down from its
    // corner, so the hover can only register if the glyph has since given the button a larger size
    // than that.
    button->SetBounds(20, 10, 0, 0);
    button->SetGlyph(&normal);
    button->SetGlyphDown(&down);
    button->SetGlyphOver(&over);
    int clicks = 0;
    button->SetOnClick([&](TObject*) { ++clicks; });

    QMainWindow window;
    auto* central = new QWidget;
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(8, 8, 8, 8);
    row->addWidget(new QLXFormHost(form));
    window.setCentralWidget(central);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QWindow* native = window.windowHandle();
    // The events go to the native window, so the point is translated from the form's coordinates
    // to the window's. Qt then routes them through the layout and the host as it would real input,
    // which is what the test is about.
    QPoint inside = WidgetOf(form)->mapTo(&window, QPoint(20 + 40, 10 + 30));

    QTest::mouseMove(native, inside);
    Idle();
    EXPECT_EQ(button->DrawType(), dtOver);
    QTest::mousePress(native, Qt::LeftButton, {}, inside);
    Idle();
    EXPECT_EQ(button->DrawType(), dtDown);
    QTest::mouseRelease(native, Qt::LeftButton, {}, inside);
    Idle();
    EXPECT_EQ(clicks, 1);
    // This point falls in the layout's margin of 8 pixels, outside the host. The form's controls
    // get no move of their own there, and the button must still drop its hover picture.
    QTest::mouseMove(native, QPoint(2, 2));
    Idle();
    EXPECT_EQ(button->DrawType(), dtUp);
}

// What a handler frees: the control whose handler it is, its form, the form's host, or the
// program's window that holds the host.
enum class TFreed { Control, Form, Host, Window };

// A program's window with a hosted form of two image buttons: Button, whose handlers free
// something, and Other beside it (a drag source or target, somewhere else to move to).
struct THostedButtons {
    // Window and Host are QPointers, so they read null once a handler has deleted them, directly
    // or through a parent. Form, Button and Other are plain pointers that dangle after they are
    // freed, which is why the tests ask FormFreed or a TComponentGuard instead. Form is declared
    // before the buttons because their initialisers use it as owner.
    QPointer<QMainWindow> Window = new QMainWindow;
    TForm* Form = new TForm(nullptr, 0);
    TQLXImageButton* Button = new TQLXImageButton(Form);
    TQLXImageButton* Other = new TQLXImageButton(Form);
    QPointer<QLXFormHost> Host;
    bool FormFreed = false;

    THostedButtons()
    {
        Form->SetClientWidth(200);
        Form->SetClientHeight(80);
        // The sentinel writes into this struct, so the form must be gone before the struct is. The
        // destructor sees to that when it deletes the window.
        new TSentinel(Form, &FormFreed);
        TBitmap picture;
        std::vector<std::uint8_t> red(32 * 32 * 3, 0);
        for (std::size_t i = 0; i < red.size(); i += 3)
            red[i] = 200;
        picture.LoadFromPixels(32, 32, plRGB, red.data(), red.size());
        for (TQLXImageButton* b : {Button, Other}) {
            b->SetParent(Form);
            b->SetGlyph(&picture);
            b->SetGlyphDown(&picture);
        }
        Button->SetName("Button");
        Button->SetBounds(20, 20, 32, 32);
        Other->SetBounds(120, 20, 32, 32);
        auto* central = new QWidget;
        auto* row = new QHBoxLayout(central);
        Host = new QLXFormHost(Form);
        row->addWidget(Host);
        Window->setCentralWidget(central);
        Window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Window));
        Idle();
        // Found before anything is freed.
        OnButton = WidgetOf(Form)->mapTo(Window, QPoint(20 + 16, 20 + 16));
        // Both points are the centres of 32 by 32 buttons: 120 + 16 = 136 and 20 + 16 = 36 in the
        // form's coordinates, mapped to the window's.
        OnOther = WidgetOf(Form)->mapTo(Window, QPoint(120 + 16, 20 + 16));
    }
    // Deleting the window takes the host with it, and the host takes the unowned form, if they
    // still exist. When a handler has already deleted the window the pointer is null and this does
    // nothing.
    ~THostedButtons() { delete Window; }

    QWindow* Native() const { return Window->windowHandle(); }
    QPoint OnButton, OnOther;

    // Runs from inside a handler of one of these objects. Freeing the host or the window frees the
    // form and its buttons too; freeing the form leaves an empty host in the window; freeing the
    // control leaves the rest as it was.
    void Free(TFreed what)
    {
        switch (what) {
        case TFreed::Control: delete Button; break;
        case TFreed::Form: delete Form; break;
        case TFreed::Host: delete Host; break;
        case TFreed::Window: delete Window; break;
        }
    }
};

// The pointer actions that run one kind of handler, as a person makes them.
// Once the window is gone there is nothing left to act on.
void Press(THostedButtons& p, QPoint at, Qt::MouseButton b = Qt::LeftButton)
{
    // An earlier step of the same gesture may have deleted the window, and Native would then go
    // through a null pointer. The idle turn still runs, so work left over from the handler happens
    // under the test's eye.
    if (p.Window)
        QTest::mousePress(p.Native(), b, {}, at);
    Idle();
}
void Release(THostedButtons& p, QPoint at, Qt::MouseButton b = Qt::LeftButton)
{
    if (p.Window)
        QTest::mouseRelease(p.Native(), b, {}, at);
    Idle();
}
void MoveTo(THostedButtons& p, QPoint at)
{
    if (p.Window)
        QTest::mouseMove(p.Native(), at);
    Idle();
}

// A key as the focused widget gets it; the handler may free that widget.
void Key(THostedButtons& p, QEvent::Type type, int key)
{
    // Looked up afresh for each key, since an earlier one may have moved the focus or freed the
    // widget that had it. After sendEvent the target may be gone, so it is not used again.
    QWidget* target = QApplication::focusWidget();
    if (p.Window && target) {
        QKeyEvent event(type, key, {}, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
        QApplication::sendEvent(target, &event);
    }
    Idle();
}
// Tab from the form's window onto its first image button.
void TabOntoTheButton(THostedButtons& p)
{
    p.Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(p.Window));
    // Starting from the form's own window makes the first Tab land on the first control in order,
    // which is Button because it was created before Other.
    WidgetOf(p.Form)->setFocus(Qt::OtherFocusReason);
    Key(p, QEvent::KeyPress, Qt::Key_Tab);
    ASSERT_TRUE(p.Button->Focused()) << "Tab did not reach the button";
}

// Each handler is tried with each of the four things freed, on a fresh window each time. The
// library must finish handling the event without touching what the handler destroyed, although its
// own calls are still on the stack.
TEST(HostTest, AHandlerMayFreeItsControlItsFormItsHostOrTheWindow)
{
    struct THandler {
        const char* Name;
        // Sets the handler (which calls free), then acts as the user does.
        std::function<void(THostedButtons&, std::function<void()> free)> Run;
    };
    const std::vector<THandler> handlers = {
        {"OnClick", [](THostedButtons& p, auto free) {
             // The handler stays stored in the button after this lambda returns, so it takes its
             // own copy of free and not a reference to the parameter.
             p.Button->SetOnClick([free](TObject*) { free(); });
             MoveTo(p, p.OnButton);
             Press(p, p.OnButton);
             Release(p, p.OnButton);
         }},
        {"OnClick by the Space key", [](THostedButtons& p, auto free) {
             p.Button->SetOnClick([free](TObject*) { free(); });
             TabOntoTheButton(p);
             Key(p, QEvent::KeyPress, Qt::Key_Space);
             Key(p, QEvent::KeyRelease, Qt::Key_Space);
         }},
        {"OnClick of the default button by Return", [](THostedButtons& p, auto free) {
             p.Button->SetDefault(true);
             p.Button->SetOnClick([free](TObject*) { free(); });
             TabOntoTheButton(p);
             Key(p, QEvent::KeyPress, Qt::Key_Return);
             Key(p, QEvent::KeyRelease, Qt::Key_Return);
         }},
        {"OnDblClick", [](THostedButtons& p, auto free) {
             p.Button->SetOnDblClick([free](TObject*) { free(); });
             MoveTo(p, p.OnButton);
             QTest::mouseDClick(p.Native(), Qt::LeftButton, {}, p.OnButton);
             Idle();
         }},
        {"OnMouseDown", [](THostedButtons& p, auto free) {
             p.Button->SetOnMouseDown([free](TObject*, TMouseButton, TShiftState, int, int) { free(); });
             MoveTo(p, p.OnButton);
             Press(p, p.OnButton);
             // When the press has already freed something, this release reaches whatever remains
             // under the pointer, with no partner for the press. That is part of the case.
             Release(p, p.OnButton);
         }},
        {"OnMouseUp", [](THostedButtons& p, auto free) {
             p.Button->SetOnMouseUp([free](TObject*, TMouseButton, TShiftState, int, int) { free(); });
             MoveTo(p, p.OnButton);
             Press(p, p.OnButton);
             Release(p, p.OnButton);
         }},
        {"OnMouseUp of the right button", [](THostedButtons& p, auto free) {
             p.Button->SetOnMouseUp([free](TObject*, TMouseButton, TShiftState, int, int) { free(); });
             Press(p, p.OnButton, Qt::RightButton);
             Release(p, p.OnButton, Qt::RightButton);
         }},
        {"OnMouseMove", [](THostedButtons& p, auto free) {
             p.Button->SetOnMouseMove([free](TObject*, TShiftState, int, int) { free(); });
             MoveTo(p, p.OnButton);
             MoveTo(p, p.OnButton + QPoint(2, 2));
         }},
        {"OnContextPopup", [](THostedButtons& p, auto free) {
             p.Button->SetOnContextPopup([free](TObject*, TPoint, bool&) { free(); });
             Press(p, p.OnButton, Qt::RightButton);
             Release(p, p.OnButton, Qt::RightButton);
         }},
        {"a popup menu item's OnClick", [](THostedButtons& p, auto free) {
             // The form owns both menu and item, so freeing the form destroys the menu whose item
             // is still running its handler.
             auto* menu = new TPopupMenu(p.Form);
             auto* item = new TMenuItem(p.Form);
             item->SetCaption("Close");
             item->SetOnClick([free](TObject*) { free(); });
             menu->Items()->Add(item);
             p.Button->SetPopupMenu(menu);
             Press(p, p.OnButton, Qt::RightButton);
             Release(p, p.OnButton, Qt::RightButton);
             // The menu is looked up after the right click has returned, so showing it must not
             // block. The click then goes to the centre of its one item.
             auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
             ASSERT_NE(shown, nullptr);
             QTest::mouseClick(shown, Qt::LeftButton, {}, shown->actionGeometry(shown->actions().at(0)).center());
             Idle();
         }},
        {"OnStartDrag", [](THostedButtons& p, auto free) {
             p.Button->SetDragMode(dmAutomatic);
             p.Button->SetOnStartDrag([free](TObject*, TDragObject*&) { free(); });
             Press(p, p.OnButton);
             MoveTo(p, p.OnOther);
             Release(p, p.OnOther);
         }},
        {"OnEndDrag", [](THostedButtons& p, auto free) {
             p.Button->SetDragMode(dmAutomatic);
             p.Button->SetOnEndDrag([free](TObject*, TObject*, int, int) { free(); });
             Press(p, p.OnButton);
             MoveTo(p, p.OnOther);
             Release(p, p.OnOther);
         }},
        {"OnDragOver of the target", [](THostedButtons& p, auto free) {
             // The roles are swapped for the target's handlers: Other is dragged onto Button, so
             // what gets freed is the target and not the source of the drag.
             p.Other->SetDragMode(dmAutomatic);
             p.Button->SetOnDragOver([free](TObject*, TObject*, int, int, TDragState, bool&) { free(); });
             Press(p, p.OnOther);
             MoveTo(p, p.OnButton);
             MoveTo(p, p.OnButton + QPoint(3, 3));
             Release(p, p.OnButton);
         }},
        {"OnDragDrop of the target", [](THostedButtons& p, auto free) {
             p.Other->SetDragMode(dmAutomatic);
             // The target has to accept the drag first; without this handler the drop would not be
             // delivered and OnDragDrop would never run.
             p.Button->SetOnDragOver([](TObject*, TObject*, int, int, TDragState, bool& accept) { accept = true; });
             p.Button->SetOnDragDrop([free](TObject*, TObject*, int, int) { free(); });
             Press(p, p.OnOther);
             MoveTo(p, p.OnButton);
             Release(p, p.OnButton);
         }},
        {"OnStartDock", [](THostedButtons& p, auto free) {
             p.Button->SetDragMode(dmAutomatic);
             p.Button->SetDragKind(dkDock);
             p.Button->SetOnStartDock([free](TObject*, TDragDockObject*&) { free(); });
             Press(p, p.OnButton);
             MoveTo(p, p.OnOther);
             Release(p, p.OnOther);
         }},
        {"OnEndDock", [](THostedButtons& p, auto free) {
             p.Form->SetDockSite(true);
             p.Button->SetDragMode(dmAutomatic);
             p.Button->SetDragKind(dkDock);
             p.Button->SetOnEndDock([free](TObject*, TObject*, int, int) { free(); });
             Press(p, p.OnButton);
             // The drop has to land on the form itself and not on Other. Other ends at 152, 52 in
             // the form's coordinates, and this point is 136 + 20 = 156, 36 + 20 = 56, still
             // inside the form's 200 by 80.
             MoveTo(p, p.OnOther + QPoint(20, 20));
             Release(p, p.OnOther + QPoint(20, 20));
         }},
        {"OnDockDrop of the site", [](THostedButtons& p, auto free) {
             p.Form->SetDockSite(true);
             // This handler belongs to the form, not to the button being docked. When the control
             // is freed the handler therefore outlives it, while the docking code still holds the
             // control it was about to place.
             p.Form->SetOnDockDrop([free](TObject*, TObject*, int, int) { free(); });
             p.Button->SetDragMode(dmAutomatic);
             p.Button->SetDragKind(dkDock);
             Press(p, p.OnButton);
             MoveTo(p, p.OnOther + QPoint(20, 20));
             Release(p, p.OnOther + QPoint(20, 20));
         }},
    };
    for (const THandler& h : handlers)
        for (TFreed what : {TFreed::Control, TFreed::Form, TFreed::Host, TFreed::Window}) {
            static const char* const names[] = {"the control", "its form", "the host", "the window"};
            SCOPED_TRACE(std::string(h.Name) + " frees " + names[int(what)]);
            THostedButtons p;
            bool ran = false;
            // Made before the handler runs, as p.Button may not be read once it has been freed.
            TComponentGuard button(p.Button);
            // Freeing the control frees the handler that runs too: nothing of it is read after.
            h.Run(p, [&p, &ran, what] {
                // The flag is set before anything is freed, because the captures may be destroyed
                // along with the handler. It also stops a second free when a handler runs again,
                // as OnMouseMove or OnDragOver can on the next move.
                if (std::exchange(ran, true))
                    return;
                p.Free(what);
            });
            ASSERT_TRUE(ran) << "the handler did not run";
            // True in each of the four cases: the form owns the button, and freeing the host or
            // the window frees the form.
            EXPECT_TRUE(button.Freed());
            EXPECT_EQ(p.FormFreed, what != TFreed::Control);
            EXPECT_EQ(!p.Host, what == TFreed::Host || what == TFreed::Window);
            EXPECT_EQ(!p.Window, what == TFreed::Window);
            // The program goes on: the pointer over what is left, a press and a release.
            if (p.Window) {
                QTest::mouseMove(p.Native(), QPoint(5, 5));
                QTest::mousePress(p.Native(), Qt::LeftButton, {}, QPoint(5, 5));
                QTest::mouseRelease(p.Native(), Qt::LeftButton, {}, QPoint(5, 5));
            }
            Idle();
        }
}

TEST(HostTest, TabPassesThroughAHostedFormAndOnToTheHostsWidgets)
{
    // A program's line edit, the hosted form (an edit box and two image buttons), a push button:
    // made in that order, as a program lays them out, so Qt's own Tab chain has them so.
    QMainWindow window;
    auto* central = new QWidget;
    auto* row = new QHBoxLayout(central);
    auto* before = new QLineEdit;
    row->addWidget(before);
    bool freed = false;
    TForm* form = MakeForm(nullptr, &freed);
    form->SetClientWidth(200);
    auto* edit = new TEdit(form);
    edit->SetParent(form);
    edit->SetBounds(4, 4, 40, 16);
    TBitmap picture;
    std::vector<std::uint8_t> grey(16 * 16 * 3, 128);
    picture.LoadFromPixels(16, 16, plRGB, grey.data(), grey.size());
    TQLXImageButton* buttons[2];
    for (int i = 0; i < 2; ++i) {
        buttons[i] = new TQLXImageButton(form);
        buttons[i]->SetParent(form);
        buttons[i]->SetGlyph(&picture);
        buttons[i]->SetBounds(60 + 30 * i, 20, 16, 16);
    }
    row->addWidget(new QLXFormHost(form));
    auto* after = new QPushButton("After");
    row->addWidget(after);
    window.setCentralWidget(central);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    before->setFocus(Qt::OtherFocusReason);
    Idle();
    // The buttons are asked through Focused first. After that the Qt focus widget is compared with
    // the three known ones, so any other widget, the form's own among them, reads as "the form
    // itself" and makes the lists below differ.
    auto focus = [&]() -> std::string {
        for (int i = 0; i < 2; ++i)
            if (buttons[i]->Focused())
                return "button " + std::to_string(i + 1);
        QWidget* w = QApplication::focusWidget();
        if (w == before) return "before";
        if (w == after) return "after";
        if (w && w == WidgetOf(edit)) return "edit";
        return w ? "the form itself" : "nothing";
    };
    auto press = [](int key) {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        // Shift+Tab arrives from Qt as Key_Backtab with the Shift modifier, so the event is built
        // the same way.
        QKeyEvent event(QEvent::KeyPress, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        QApplication::sendEvent(target, &event);
        Idle();
    };
    std::vector<std::string> forward, back;
    for (int i = 0; i < 4; ++i) {
        press(Qt::Key_Tab);
        forward.push_back(focus());
    }
    EXPECT_EQ(forward, (std::vector<std::string>{"edit", "button 1", "button 2", "after"}));
    for (int i = 0; i < 4; ++i) {
        press(Qt::Key_Backtab);
        back.push_back(focus());
    }
    // The walk back begins on "after", where the fourth Tab ended, so that name is not in the list
    // and the fourth step leaves the form for the line edit before it.
    EXPECT_EQ(back, (std::vector<std::string>{"button 2", "button 1", "edit", "before"}));
}

// With the host as the window's one place for the focus, Tab and Shift+Tab go round the form.
TEST(HostTest, TabGoesRoundAHostedFormThatIsTheWindowsOnlyFocusStop)
{
    QMainWindow window;
    bool freed = false;
    TForm* form = MakeForm(nullptr, &freed);
    TBitmap picture;
    std::vector<std::uint8_t> grey(16 * 16 * 3, 128);
    picture.LoadFromPixels(16, 16, plRGB, grey.data(), grey.size());
    TQLXImageButton* buttons[2];
    for (int i = 0; i < 2; ++i) {
        buttons[i] = new TQLXImageButton(form);
        buttons[i]->SetParent(form);
        buttons[i]->SetName(i == 0 ? "A" : "B");
        buttons[i]->SetGlyph(&picture);
        buttons[i]->SetBounds(10 + 30 * i, 10, 16, 16);
    }
    window.setCentralWidget(new QLXFormHost(form));
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto focus = [&]() -> std::string {
        for (TQLXImageButton* b : buttons)
            if (b->Focused())
                return b->Name();
        return QApplication::focusWidget() ? "elsewhere" : "nothing";
    };
    auto keys = [&](int key, int times) {
        std::string seen;
        for (int i = 0; i < times; ++i) {
            // If nothing has the focus, the window gets the key, so a lost focus shows up in the
            // result as "nothing" or "elsewhere" and does not crash the test.
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
            QKeyEvent event(QEvent::KeyPress, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
            QApplication::sendEvent(target, &event);
            Idle();
            seen += (seen.empty() ? "" : " ") + focus();
        }
        return seen;
    };
    ASSERT_EQ(focus(), "elsewhere") << "the form's window has the focus, none of its buttons";
    EXPECT_EQ(keys(Qt::Key_Tab, 4), "A B A B");
    // The Tabs ended on B, so going back gives A first and then wraps round to B. The string
    // equals the forward one although the direction is reversed.
    EXPECT_EQ(keys(Qt::Key_Backtab, 4), "A B A B");
}

TEST(HostTest, ReleaseFreesTheFormOnceTheMessageIsHandled)
{
    THostedButtons p;
    TComponentGuard form(p.Form);
    // Starts as true so that the check below also fails if the handler never ran.
    bool freedDuringTheHandler = true;
    int upsAfterTheClick = 0;
    p.Button->SetOnClick([&](TObject*) {
        p.Form->Release();
        Idle(); // a loop the handler runs, as a box's does, frees nothing
        freedDuringTheHandler = form.Freed();
    });
    // Counts only while the form is alive. The same mouse release runs OnClick and then OnMouseUp,
    // so a count of 1 shows that a form released in the first was still there for the second.
    p.Button->SetOnMouseUp([&](TObject*, TMouseButton, TShiftState, int, int) { upsAfterTheClick += !form.Freed(); });
    MoveTo(p, p.OnButton);
    QTest::mousePress(p.Native(), Qt::LeftButton, {}, p.OnButton);
    QTest::mouseRelease(p.Native(), Qt::LeftButton, {}, p.OnButton);
    EXPECT_FALSE(freedDuringTheHandler);
    EXPECT_EQ(upsAfterTheClick, 1) << "the release is handled to its end first";
    // The free is deferred to a later turn of the event loop, so the test runs the loop until it
    // happens, for two seconds at most. The host survives and reports no form.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.Freed(); }, 2000));
    EXPECT_TRUE(p.FormFreed);
    EXPECT_EQ(p.Host->form(), nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    // Set before the QApplication, which reads it when it is constructed. The last argument of 0
    // leaves a platform already chosen in the environment as it is.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Lives outside the block because the sentinel writes to it while the QApplication is being
    // destroyed.
    bool applicationFormFreed = false;
    int result;
    {
        QApplication app(argc, argv); // the program's own, before any form
        testing::InitGoogleTest(&argc, argv);
        // Kept and not returned at once, since the check after the block can only be made when the
        // QApplication is gone.
        result = RUN_ALL_TESTS();
        // A form the application object owns, left for the end as programs do, in the program's
        // window, which goes before its QApplication.
        TForm* left = MakeForm(Application, &applicationFormFreed);
        QWidget window;
        // Locals go in reverse order, so the window and this host are destroyed before app. The
        // host hands the form back because Application owns it, and the form must then be freed as
        // the QApplication ends.
        new QLXFormHost(left, &window);
    }
    // The forms went while the QApplication was still whole, not after it.
    if (!applicationFormFreed) {
        // This failure overrides the result of the tests: the program returns 1 even if they
        // passed.
        std::fprintf(stderr, "HostTest: the application's form was not freed with the QApplication\n");
        return 1;
    }
    return result;
}
