// The indexes behind names and places: an owner's names, the stored places of components and
// controls, and the grid of a windowed control's children. Each is checked against what a plain
// scan of the lists in order would answer, through random changes.
#include "TestSupport.h"
#include "controls_p.h"
#include "controlsurface.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace qlx;

namespace {

// ---- names and ownership ------------------------------------------------------------------------

// What a scan of the owned components in order finds.
TComponent* ScanFor(const TComponent& owner, const String& name)
{
    if (name.empty())
        return nullptr;
    for (int i = 0; i < owner.ComponentCount(); ++i)
        if (owner.Components(i)->Name() == name)
            return owner.Components(i);
    return nullptr;
}

TEST(NameIndex, RenameFreesTheOldNameAndTakesTheNew)
{
    TComponent owner(nullptr);
    auto* a = new TComponent(&owner);
    a->SetName("Edit1");
    a->SetName("Edit2");
    EXPECT_EQ(owner.FindComponent("Edit1"), nullptr);
    EXPECT_EQ(owner.FindComponent("Edit2"), a);
    auto* b = new TComponent(&owner);
    b->SetName("Edit1"); // free again
    EXPECT_EQ(owner.FindComponent("Edit1"), b);
    EXPECT_THROW(b->SetName("Edit2"), EComponentError);
    EXPECT_EQ(b->Name(), "Edit1") << "a refused name changes nothing";
    EXPECT_EQ(owner.FindComponent("edit2"), nullptr) << "names are compared exactly";
    a->SetName("");
    EXPECT_EQ(owner.FindComponent("Edit2"), nullptr);
    EXPECT_EQ(owner.FindComponent(""), nullptr);
}

TEST(NameIndex, RemovedAndFreedComponentsAreFoundNoMore)
{
    TComponent owner(nullptr), other(nullptr);
    auto* a = new TComponent(&owner);
    a->SetName("A");
    auto* b = new TComponent(&owner);
    b->SetName("B");
    owner.RemoveComponent(a);
    EXPECT_EQ(owner.FindComponent("A"), nullptr);
    EXPECT_EQ(a->Owner(), nullptr);
    other.InsertComponent(a);
    EXPECT_EQ(other.FindComponent("A"), a);
    auto* again = new TComponent(&owner);
    EXPECT_NO_THROW(again->SetName("A")) << "the name went with the component";
    delete b;
    EXPECT_EQ(owner.FindComponent("B"), nullptr);
    EXPECT_EQ(owner.ComponentCount(), 1);
    EXPECT_EQ(owner.Components(0), again);
}

// InsertComponent does not check names: a name two components share is found as a scan finds
// it, the earlier first, and the later once the earlier is gone.
TEST(NameIndex, ASharedNameIsFoundInInsertionOrder)
{
    TComponent owner(nullptr), elsewhere(nullptr);
    auto* first = new TComponent(&owner);
    first->SetName("Same");
    auto* second = new TComponent(&elsewhere);
    second->SetName("Same");
    owner.InsertComponent(second);
    EXPECT_EQ(owner.FindComponent("Same"), first);
    delete first;
    EXPECT_EQ(owner.FindComponent("Same"), second);
    second->SetName("Other");
    EXPECT_EQ(owner.FindComponent("Same"), nullptr);
    EXPECT_EQ(owner.FindComponent("Other"), second);
}

TEST(NameIndex, RandomChangesAnswerAsAScanWould)
{
    std::mt19937 random(25);
    TComponent owner(nullptr), elsewhere(nullptr);
    std::vector<TComponent*> live;
    auto name = [&] { return "N" + std::to_string(random() % 40); };
    for (int step = 0; step < 4000; ++step) {
        switch (random() % 6) {
        case 0:
        case 1: {
            auto* c = new TComponent(&owner);
            try {
                c->SetName(name());
            } catch (const EComponentError&) {
            }
            live.push_back(c);
            break;
        }
        case 2:
            if (!live.empty()) {
                std::size_t i = random() % live.size();
                delete live[i];
                live.erase(live.begin() + std::ptrdiff_t(i));
            }
            break;
        case 3:
            if (!live.empty()) {
                TComponent* c = live[random() % live.size()];
                String before = c->Name(), wanted = name();
                bool taken = ScanFor(owner, wanted) && wanted != before;
                if (taken)
                    EXPECT_THROW(c->SetName(wanted), EComponentError);
                else
                    c->SetName(wanted);
            }
            break;
        case 4:
            // Out to another owner and back, keeping its name even where that name is taken.
            if (!live.empty()) {
                TComponent* c = live[random() % live.size()];
                elsewhere.InsertComponent(c);
                owner.InsertComponent(c);
            }
            break;
        default:
            // Out of the middle and in again at the end.
            if (!live.empty()) {
                TComponent* c = live[random() % live.size()];
                owner.RemoveComponent(c);
                owner.InsertComponent(c);
            }
            break;
        }
        for (int k = 0; k < 40; ++k) {
            String n = "N" + std::to_string(k);
            ASSERT_EQ(owner.FindComponent(n), ScanFor(owner, n)) << n << " after step " << step;
        }
    }
    for (int i = 0; i < owner.ComponentCount(); ++i)
        EXPECT_EQ(owner.Components(i)->Owner(), &owner);
}

// The owner frees in reverse order of insertion, whatever was removed from the middle before.
struct TFreed : TComponent {
    TFreed(TComponent* owner, std::vector<int>& log, int id) : TComponent(owner), Log(log), Id(id) {}
    ~TFreed() override { Log.push_back(Id); }
    std::vector<int>& Log;
    int Id;
};

TEST(NameIndex, OwnerFreesInReverseOrderAfterRemovalsFromTheMiddle)
{
    std::vector<int> log;
    auto* owner = new TComponent(nullptr);
    std::vector<TFreed*> made;
    for (int i = 0; i < 8; ++i)
        made.push_back(new TFreed(owner, log, i));
    delete made[2];
    owner->RemoveComponent(made[5]);
    ASSERT_EQ(owner->ComponentCount(), 6);
    std::vector<TComponent*> order;
    for (int i = 0; i < owner->ComponentCount(); ++i)
        order.push_back(owner->Components(i));
    EXPECT_EQ(order, (std::vector<TComponent*>{made[0], made[1], made[3], made[4], made[6], made[7]}));
    log.clear();
    delete owner;
    EXPECT_EQ(log, (std::vector<int>{7, 6, 4, 3, 1, 0}));
    delete made[5];
}

// ---- the grid of children ----------------------------------------------------------------------

// A windowless control that fills its bounds with one colour.
class TBlock : public TGraphicControl {
public:
    using TGraphicControl::TGraphicControl;
    TColor Fill = clRed;
    void Paint() override
    {
        Canvas()->Brush()->SetColor(Fill);
        Canvas()->FillRect(0, 0, Width(), Height());
    }
};

// What the reversed walk over the children finds, as ControlAtPos did before any index.
TControl* ScanAt(const TWinControl* parent, int x, int y, bool allowDisabled)
{
    for (int i = parent->ControlCount() - 1; i >= 0; --i) {
        TControl* c = parent->Controls(i);
        if (c->Visible() && (allowDisabled || c->Enabled()) && c->ContainsPoint(x, y))
            return c;
    }
    return nullptr;
}

class ChildIndexTest : public TFreshApplication {
protected:
    void SetUp() override
    {
        TFreshApplication::SetUp();
        Form = new TForm(nullptr, 0);
        static_cast<TControl*>(Form)->SetColor(RGB(1, 2, 3));
        Form->SetBounds(0, 0, 420, 320);
    }
    void TearDown() override
    {
        delete Form;
        TFreshApplication::TearDown();
    }
    TBlock* AddBlock()
    {
        auto* b = new TBlock(Form);
        b->Fill = RGB(int(Random() % 250) + 5, int(Random() % 256), int(Random() % 256));
        PlaceAtRandom(b);
        b->SetParent(Form);
        Blocks.push_back(b);
        return b;
    }
    void PlaceAtRandom(TControl* c)
    {
        // Some far past the edge and above the origin, some large, some with no area.
        int w = int(Random() % 9 == 0 ? Random() % 900 : Random() % 90);
        int h = int(Random() % 9 == 0 ? Random() % 700 : Random() % 70);
        c->SetBounds(int(Random() % 520) - 60, int(Random() % 420) - 60, w, h);
    }
    void Mutate()
    {
        if (Blocks.empty())
            return void(AddBlock());
        TBlock* b = Blocks[Random() % Blocks.size()];
        switch (Random() % 8) {
        case 0: PlaceAtRandom(b); break;
        case 1: b->SetLeft(b->Left() + int(Random() % 41) - 20); break;
        case 2: b->SetVisible(!b->Visible()); break;
        case 3: b->SetEnabled(!b->Enabled()); break;
        case 4:
            // Off and back on: it goes to the top.
            b->SetParent(nullptr);
            b->SetParent(Form);
            break;
        case 5:
            Blocks.erase(std::find(Blocks.begin(), Blocks.end(), b));
            delete b;
            break;
        default: AddBlock(); break;
        }
    }
    void ExpectSameAsScan(int step)
    {
        for (int k = 0; k < 200; ++k) {
            int x = int(Random() % 540) - 70, y = int(Random() % 440) - 70;
            bool allowDisabled = Random() % 2;
            ASSERT_EQ(Form->ControlAtPos(x, y, allowDisabled), ScanAt(Form, x, y, allowDisabled))
                << "at (" << x << ", " << y << ") after step " << step;
        }
    }
    // The colour a fresh full paint must show at a point: the topmost visible block, or the form.
    TColor Expected(int x, int y) const
    {
        for (int i = Form->ControlCount() - 1; i >= 0; --i) {
            auto* b = static_cast<TBlock*>(Form->Controls(i));
            if (b->Visible() && b->ContainsPoint(x, y))
                return b->Fill;
        }
        return RGB(1, 2, 3);
    }
    std::uint32_t Random() { return FRandom(); }

    TForm* Form = nullptr;
    std::vector<TBlock*> Blocks;

private:
    std::mt19937 FRandom{2025};
};

TEST_F(ChildIndexTest, ControlAtPosAnswersAsTheWalkThroughChanges)
{
    for (int i = 0; i < 150; ++i)
        AddBlock();
    ASSERT_GE(std::size_t(Form->ControlCount()), TControlIndex::MinChildren) << "enough children for the grid";
    ExpectSameAsScan(-1);
    ASSERT_NE(ChildIndex(Form), nullptr);
    for (int step = 0; step < 600; ++step) {
        Mutate();
        ExpectSameAsScan(step);
        if (HasFatalFailure())
            return;
    }
}

TEST_F(ChildIndexTest, TheGridGivesWayWhenChildrenAreFew)
{
    for (int i = 0; i < 5; ++i)
        AddBlock();
    ExpectSameAsScan(0);
    EXPECT_EQ(ChildIndex(Form), nullptr) << "a handful of children is walked";
}

TEST_F(ChildIndexTest, PaintingManyChildrenShowsTheTopmostEverywhere)
{
    for (int i = 0; i < 120; ++i)
        AddBlock();
    auto check = [&](const char* when) {
        TBitmap shot;
        Form->PaintTo(shot);
        int wrong = 0;
        for (int y = 0; y < shot.Height(); y += 3)
            for (int x = 0; x < shot.Width(); x += 3)
                if (shot.Pixel(x, y) != Expected(x, y) && ++wrong <= 3)
                    ADD_FAILURE() << when << ": at (" << x << ", " << y << ")";
        EXPECT_EQ(wrong, 0) << when;
    };
    check("at first");
    for (int step = 0; step < 60; ++step)
        Mutate();
    check("after changes");
}

// Repaints of small areas, painted straight into the window's backing store, add up to what a
// fresh full paint shows.
TEST_F(ChildIndexTest, PartialRepaintsOfManyChildrenAddUpToAFullOne)
{
    for (int i = 0; i < 120; ++i)
        AddBlock();
    Form->Show();
    QWidget* window = WidgetOf(Form);
    for (int i = 0; i < 200 && !(window->windowHandle() && window->windowHandle()->isExposed()); ++i)
        QCoreApplication::processEvents();
    for (int round = 0; round < 5; ++round) {
        for (int step = 0; step < 30; ++step) {
            // Each change painted as input would paint it, at once after it.
            TPaintAfterInput paint;
            Mutate();
        }
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QImage screen = window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(screen.isNull());
        int wrong = 0;
        for (int y = 0; y < std::min(screen.height(), Form->ClientHeight()); ++y)
            for (int x = 0; x < std::min(screen.width(), Form->ClientWidth()); ++x) {
                QRgb p = screen.pixel(x, y);
                if (RGB(qRed(p), qGreen(p), qBlue(p)) != Expected(x, y) && ++wrong <= 3)
                    ADD_FAILURE() << "round " << round << ": at (" << x << ", " << y << ")";
            }
        EXPECT_EQ(wrong, 0) << "round " << round;
    }
}

} // namespace
