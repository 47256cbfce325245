// Lifetimes under hostile handlers: forms, menus and hints freed while something of theirs is
// still at work (the loop they keep going, a box they own, the menu being opened, the hint on
// screen), and the keys a hosted form has taken.
#include "QLXImageButton.h"
#include "QtFormHost.h"
#include "TestSupport.h"
#include "controls_p.h"
#include "menus.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <utility>

using namespace qlx;

namespace {

void Idle() { Application->ProcessMessages(); }

// A form of one image button, at (20, 20), 32 pixels square.
class TButtonForm : public TForm {
public:
    explicit TButtonForm(TComponent* owner) : TForm(owner, 0)
    {
        SetClientWidth(200);
        SetClientHeight(100);
        Button = new TQLXImageButton(this);
        Button->SetParent(this);
        Button->SetBounds(20, 20, 0, 0);
        TBitmap picture;
        std::vector<std::uint8_t> pixels(32 * 32 * 3, 0x80);
        picture.LoadFromPixels(32, 32, plRGB, pixels.data(), pixels.size());
        Button->SetGlyph(&picture);
    }
    TQLXImageButton* Button;
};

const QPoint OnButton(36, 36), OffButton(150, 80);

// The mouse as a person uses it, on the form's window.
void Click(TForm* form, QPoint at)
{
    QWindow* window = WidgetOf(form)->windowHandle();
    QTest::mouseMove(window, at);
    QTest::mousePress(window, Qt::LeftButton, {}, at);
    QTest::mouseRelease(window, Qt::LeftButton, {}, at);
}

class Lifetime : public TFreshApplication {};

// Run as the entry function runs it, with a way out should the loop never end.
struct TRunResult {
    bool Stuck = false;
};
TRunResult RunWithin(int ms)
{
    TRunResult result;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        result.Stuck = true;
        Application->Terminate();
    });
    guard.start(ms);
    Application->Run();
    return result;
}

TEST_F(Lifetime, FreeingTheMainFormEndsRun)
{
    struct TCase {
        const char* How;
        std::function<void(TButtonForm*)> Free; // from inside the loop
    };
    const std::vector<TCase> cases = {
        {"deleted by a timer", [](TButtonForm* f) { delete f; }},
        {"released by a timer", [](TButtonForm* f) { f->Release(); }},
        {"released by its button's OnClick", [](TButtonForm* f) {
             f->Button->SetOnClick([f](TObject*) { f->Release(); });
             Click(f, OnButton);
         }},
        {"deleted by its button's OnClick", [](TButtonForm* f) {
             f->Button->SetOnClick([f](TObject*) { delete f; });
             Click(f, OnButton);
         }},
        {"freed with the application's other components", [](TButtonForm*) { Application->DestroyComponents(); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.How);
        delete Application;
        Application = new TApplication(nullptr);
        TButtonForm* form = nullptr;
        Application->CreateForm(form);
        TComponentGuard freed(form);
        QTimer::singleShot(0, [&] { c.Free(form); });
        TRunResult run = RunWithin(5000);
        EXPECT_FALSE(run.Stuck) << "Run went on with its main form freed";
        EXPECT_TRUE(freed.Freed());
        EXPECT_EQ(Application->MainForm(), nullptr);
        EXPECT_TRUE(Application->Terminated());
    }
}

// The form's own box, Qt's real one, is up when a timer frees the form.
TEST_F(Lifetime, AFormFreedWhileItsOwnBoxIsUp)
{
    struct TCase {
        const char* How;
        bool Release;
        int Answer;             // what the box in OnClick answers
        bool FreedUnderHandler; // whether the handler finds its form gone after the box
    };
    const TCase cases[] = {
        // Release waits for the box and for the handler that showed it.
        {"Release", true, IDOK, false},
        // Freed at once, the form takes its box with it: the box failed.
        {"delete", false, 0, true},
    };
    TMessageBoxHandler old = SetMessageBoxHandler(&ShowDialogBox);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.How);
        auto* form = new TButtonForm(nullptr);
        form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(form)));
        TComponentGuard freed(form);
        struct TSeen {
            int Answer = -1;
            bool FreedUnderHandler = false, HandlerEnded = false;
        } seen;
        // Freeing the form frees this handler too: after the box it reads nothing of its own.
        form->Button->SetOnClick([&seen, &freed, form](TObject*) {
            TSeen* out = &seen;
            const TComponentGuard* guard = &freed;
            out->Answer = MessageBox(form, "Still here?", "Box", MB_OK);
            out->FreedUnderHandler = guard->Freed();
            out->HandlerEnded = true;
        });
        // The timer runs in the box's loop; the box is answered a little later.
        std::function<void()> whileUp = [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return QTimer::singleShot(5, whileUp);
            QPointer<QMessageBox> watched = box;
            if (c.Release)
                form->Release();
            else
                delete form;
            Idle();
            if (watched)
                watched->button(QMessageBox::Ok)->click();
        };
        QTimer::singleShot(0, whileUp);
        Click(form, OnButton);
        EXPECT_TRUE(seen.HandlerEnded);
        EXPECT_EQ(seen.Answer, c.Answer);
        EXPECT_EQ(seen.FreedUnderHandler, c.FreedUnderHandler);
        EXPECT_TRUE(QTest::qWaitFor([&] { return freed.Freed(); }, 2000));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    SetMessageBoxHandler(std::move(old));
}

TEST_F(Lifetime, AnOnPopupHandlerMayFreeItsMenuOrItsForm)
{
    struct TCase {
        const char* What;
        bool Form;
        bool ByRightClick;
    };
    const TCase cases[] = {
        {"the menu, opened in code", false, false},
        {"the menu, opened by a right click", false, true},
        {"the form that owns the menu, opened in code", true, false},
        {"the form that owns the menu, opened by a right click", true, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        auto* form = new TButtonForm(nullptr);
        form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(form)));
        auto* menu = new TPopupMenu(form);
        auto* item = new TMenuItem(menu);
        item->SetCaption("Item");
        menu->Items()->Add(item);
        form->Button->SetPopupMenu(menu);
        TComponentGuard menuFreed(menu), formFreed(form);
        menu->SetOnPopup([&](TObject*) {
            if (c.Form)
                delete form;
            else
                delete menu;
        });
        if (c.ByRightClick) {
            QWindow* window = WidgetOf(form)->windowHandle();
            QTest::mouseMove(window, OnButton);
            QTest::mouseClick(window, Qt::RightButton, {}, OnButton);
        } else {
            menu->Popup(10, 10);
        }
        Idle();
        EXPECT_TRUE(menuFreed.Freed());
        EXPECT_EQ(formFreed.Freed(), c.Form);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "no menu opened for what is gone";
        if (!c.Form) {
            EXPECT_EQ(form->Button->PopupMenu(), nullptr);
            delete form;
        }
    }
}

QLabel* HintWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("HintWindow"))
            return qobject_cast<QLabel*>(w);
    return nullptr;
}

TEST_F(Lifetime, AHintGoesWithItsControlOrItsForm)
{
    struct TCase {
        const char* Freed;
        bool Form;
        bool Shown; // freed with the hint up, or while it is still pending
    };
    const TCase cases[] = {
        {"the button, hint up", false, true},
        {"the form, hint up", true, true},
        {"the button, hint pending", false, false},
    };
    Application->SetHintPause(100);
    Application->SetHintHidePause(0);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Freed);
        auto* form = new TButtonForm(nullptr);
        form->Button->SetHint("Mine");
        form->Button->SetShowHint(true);
        form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(form)));
        QWindow* window = WidgetOf(form)->windowHandle();
        QCursor::setPos(window->mapToGlobal(OnButton));
        QTest::mouseMove(window, OnButton);
        Idle();
        if (c.Shown) {
            ASSERT_TRUE(QTest::qWaitFor([] { return Application->HintShowing(); }, 2000));
            ASSERT_NE(HintWindow(), nullptr);
            ASSERT_TRUE(HintWindow()->isVisible());
        }
        if (c.Form) {
            delete form;
        } else {
            delete form->Button;
        }
        EXPECT_FALSE(Application->HintShowing());
        EXPECT_EQ(Application->HintControl(), nullptr);
        QLabel* hint = HintWindow();
        EXPECT_TRUE(!hint || !hint->isVisible()) << "the hint stayed on screen";
        // A pending one never comes.
        QTest::qWait(250);
        EXPECT_FALSE(Application->HintShowing());
        if (!c.Form)
            delete form;
    }
}

// A hosted form's Default button takes Return; one whose OnClick raises has taken it too, and
// the dialog around the form must not press its own default button as well.
TEST_F(Lifetime, ReturnTakenByADefaultButtonGoesNoFurtherEvenWhenItsHandlerRaises)
{
    struct TCase {
        const char* Handler;
        bool Raises;
    };
    const TCase cases[] = {{"that returns", false}, {"that raises", true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Handler);
        TBoxRecorder boxes;
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        auto* form = new TButtonForm(nullptr);
        int clicks = 0;
        form->Button->SetDefault(true);
        form->Button->SetOnClick([&](TObject*) {
            ++clicks;
            if (c.Raises)
                throw Exception("Refused");
        });
        auto* host = new QLXFormHost(form);
        layout->addWidget(host);
        auto* ok = new QPushButton("OK");
        ok->setDefault(true);
        layout->addWidget(ok);
        int dialogDefaults = 0;
        QObject::connect(ok, &QPushButton::clicked, [&] { ++dialogDefaults; });
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        WidgetOf(form)->setFocus(Qt::OtherFocusReason);
        Idle();
        ASSERT_TRUE(WidgetOf(form)->hasFocus());
        QTest::keyClick(WidgetOf(form), Qt::Key_Return);
        Idle();
        EXPECT_EQ(clicks, 1);
        EXPECT_EQ(dialogDefaults, 0) << "the dialog's default button fired too";
        EXPECT_EQ(boxes.Boxes.size(), c.Raises ? 1u : 0u);
        if (c.Raises && !boxes.Boxes.empty()) {
            EXPECT_EQ(boxes.Boxes[0].Text, "Refused.");
        }
    }
}

// A handler's own captures outlive what it frees or replaces until it returns, as a Qt slot's
// do: a lambda that frees its button, or its form, and then reads what it captured. The state
// it looks at is global, since reading a capture that is gone would itself be the fault.
std::weak_ptr<int> gCaptured;
bool gCapturedInside = false;
int gCallsIn = 0;

TEST_F(Lifetime, AHandlerKeepsItsCapturesUntilItReturns)
{
    struct TCase {
        const char* Handler;
        std::function<void(TButtonForm*&, TObject* sender)> Act; // what the handler does first
        bool FormFreed;
        bool Raises;
    };
    const TCase cases[] = {
        {"frees its button", [](TButtonForm*&, TObject* sender) { delete sender; }, false, false},
        {"frees its form", [](TButtonForm*& form, TObject*) { delete std::exchange(form, nullptr); }, true, false},
        {"clears its own event", [](TButtonForm*& form, TObject*) { form->Button->SetOnClick(nullptr); }, false, false},
        {"puts another handler in its place",
         [](TButtonForm*& form, TObject*) { form->Button->SetOnClick([](TObject*) {}); }, false, false},
        {"frees its button, then raises", [](TButtonForm*&, TObject* sender) { delete sender; }, false, true},
        {"runs itself again, which frees its button",
         [](TButtonForm*&, TObject* sender) {
             if (gCallsIn++ == 0)
                 static_cast<TControl*>(sender)->OnClick()(sender);
             else
                 delete sender;
         },
         false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Handler);
        TBoxRecorder boxes;
        auto* form = new TButtonForm(nullptr);
        form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(form)));
        auto token = std::make_shared<int>(1);
        gCaptured = token;
        gCapturedInside = false;
        gCallsIn = 0;
        TComponentGuard button(form->Button);
        form->Button->SetOnClick([&form, &c, token = std::move(token)](TObject* sender) {
            TButtonForm*& f = form; // copied out first: the reference is a capture too
            const TCase& what = c;
            what.Act(f, sender);
            gCapturedInside = !gCaptured.expired();
            if (what.Raises)
                throw Exception("Refused");
        });
        QWindow* window = WidgetOf(form)->windowHandle();
        Click(form, OnButton);
        Idle();
        EXPECT_TRUE(gCapturedInside) << "the handler's captures went while it ran";
        EXPECT_TRUE(gCaptured.expired()) << "the handler let go is kept after it returned";
        EXPECT_EQ(boxes.Boxes.size(), c.Raises ? 1u : 0u);
        EXPECT_EQ(form == nullptr, c.FormFreed);
        // The program goes on: the form, where it is left, takes another click.
        if (form) {
            QTest::mouseMove(window, OffButton);
            Click(form, OnButton);
            Idle();
            EXPECT_EQ(boxes.Boxes.size(), c.Raises ? 1u : 0u) << "a handler let go ran again";
            delete form;
        }
        EXPECT_TRUE(button.Freed());
    }
}

} // namespace
