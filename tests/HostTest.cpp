// A form inside an ordinary Qt program: the program makes its QApplication first, as such a
// program does, and the library must fit in (its hooks on that object, no application-wide
// setting changed, both orders of destruction safe, forms freed while Qt is whole).
#include "QLXImageButton.h"
#include "QtFormHost.h"
#include "TestSupport.h"
#include "controls_p.h"
#include "qtapp.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QPointer>
#include <QTest>

#include <cstdlib>

namespace {

// Owned by a form, it tells when the form frees what it owns.
class TSentinel : public TComponent {
public:
    TSentinel(TComponent* owner, bool* freed) : TComponent(owner), FFreed(freed) {}
    ~TSentinel() override { *FFreed = true; }
private:
    bool* FFreed;
};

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
    EXPECT_FALSE(LibraryOwnsQtApplication());
    bool freed = false;
    QLXFormHost host(MakeForm(nullptr, &freed));
    // Qt's default: the program ends when its last window closes.
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
    EXPECT_TRUE(host.form()->Hosted());
    EXPECT_FALSE(WidgetOf(host.form())->isWindow());
}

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
        QPointer<QWidget> formWindow = WidgetOf(form);
        EXPECT_EQ(formWindow->parentWidget(), host);
        if (c.HostFirst) {
            delete window; // Qt deletes the host with its parent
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
    ExpectRaises<EInvalidOperation>([&] { QLXFormHost second(form); }, "Form Shared is already in a host",
                                    "a second host");
    EXPECT_EQ(WidgetOf(form)->parentWidget(), &first);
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
    QTest::mouseMove(native, QPoint(2, 2));
    Idle();
    EXPECT_EQ(button->DrawType(), dtUp);
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    bool applicationFormFreed = false;
    int result;
    {
        QApplication app(argc, argv); // the program's own, before any form
        testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
        // A form the application object owns, left for the end as programs do, in the program's
        // window, which goes before its QApplication.
        TForm* left = MakeForm(Application, &applicationFormFreed);
        QWidget window;
        new QLXFormHost(left, &window);
    }
    // The forms went while the QApplication was still whole, not after it.
    if (!applicationFormFreed) {
        std::fprintf(stderr, "HostTest: the application's form was not freed with the QApplication\n");
        return 1;
    }
    return result;
}
