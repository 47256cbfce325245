// The class library's core, the application shell and the image button model.
#include "OneProcessor.h"
#include "Project1.h"
#include "QLXImageButton.h"
#include "Unit1.h"
#include "TestSupport.h"
#include "formstream.h"
#include "reader.h"
#include "resources.h"
#include "qtapp.h"
#include "graphics_p.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qlx;

namespace {

// ---- the error box's full-stop rule ------------------------------------------------------------

struct TFullStopCase { const char* Message; const char* Shown; };

class FullStopRule : public testing::TestWithParam<TFullStopCase> {};

// The rule looks at the last byte and compares it with the full stop, 0x2E. A space (0x20), '!'
// (0x21), ')' (0x29), ',' (0x2C) and '-' (0x2D) sort at or below it and leave the text alone,
// while '/' (0x2F), digits, ':' and '?' sort above it and get a stop. The Korean row ends in a
// UTF-8 byte of 0x80 or more, which has to count as high and not as a negative char. Empty text
// stays empty.
TEST_P(FullStopRule, AppendsAStopOnlyAfterCharactersThatSortAboveIt)
{
    EXPECT_EQ(ErrorBoxText(GetParam().Message), GetParam().Shown);
}

INSTANTIATE_TEST_SUITE_P(Texts, FullStopRule, testing::Values(
    TFullStopCase{"Resource TForm1 not found", "Resource TForm1 not found."},
    TFullStopCase{"Ends with a digit 7", "Ends with a digit 7."},
    TFullStopCase{"Already ends.", "Already ends."},
    TFullStopCase{"Exclaims!", "Exclaims!"},
    TFullStopCase{"Asks?", "Asks?."},
    TFullStopCase{"Colon:", "Colon:."},
    TFullStopCase{"Trailing space ", "Trailing space "},
    TFullStopCase{"Paren)", "Paren)"},
    TFullStopCase{"Comma,", "Comma,"},
    TFullStopCase{"Dash-", "Dash-"},
    TFullStopCase{"Slash/", "Slash/."},
    TFullStopCase{"한글", "한글."},
    TFullStopCase{"", ""}));

// Without the second argument the result is numeric, and true is "-1", not "1".
TEST(Rtl, BoolToStrGivesWordsOnlyWhenAsked)
{
    EXPECT_EQ(BoolToStr(true, true), "True");
    EXPECT_EQ(BoolToStr(false, true), "False");
    EXPECT_EQ(BoolToStr(true), "-1");
    EXPECT_EQ(BoolToStr(false), "0");
}

// ---- ownership ---------------------------------------------------------------------------------

std::vector<std::string>* gFreed = nullptr;

// Writes its label to the list behind gFreed when it is destroyed, so a test can compare the order
// in which a tree of components goes.
class TTracked : public TComponent {
public:
    TTracked(TComponent* owner, std::string label) : TComponent(owner), FLabel(std::move(label)) {}
    // With gFreed null nothing is recorded, so a tracked component may outlive the test's list as
    // long as the pointer was reset first.
    ~TTracked() override { if (gFreed) gFreed->push_back(FLabel); }
private:
    std::string FLabel;
};

TEST(Ownership, OwnerFreesWhatItOwnsLastInsertedFirstAndGrandchildrenWithTheirOwner)
{
    std::vector<std::string> freed;
    gFreed = &freed;
    auto* root = new TTracked(nullptr, "root");
    auto* a = new TTracked(root, "a");
    new TTracked(a, "a.1");
    new TTracked(root, "b");
    auto* c = new TTracked(root, "c");
    EXPECT_EQ(root->ComponentCount(), 3);
    delete c; // freed early: it leaves its owner's list
    EXPECT_EQ(root->ComponentCount(), 2);
    // Trace: root's own body records "root", then its owned components go from the end of the
    // list, b and then a. Destroying a records "a" before a frees "a.1". The early-deleted c is
    // already at the front of the record.
    delete root;
    // The list is a local of this test; a pointer left set would make a later TTracked destructor
    // write into a dead vector.
    gFreed = nullptr;
    // Each destructor's own body runs before its owned components go, last inserted first.
    EXPECT_EQ(freed, (std::vector<std::string>{"c", "root", "b", "a", "a.1"}));
}

TEST(Ownership, FormFreesItsControlsAndTheirBitmaps)
{
    std::vector<std::string> freed;
    gFreed = &freed;
    auto* form = Create<TForm>(nullptr);
    delete form; // nothing owned: nothing to free, and no crash
    // The deleted pointer is reused for a second form, this time one that owns a button and a
    // tracked component.
    form = new TForm(nullptr, 0);
    auto* button = new TQLXImageButton(form);
    // Parent and owner are separate links: the constructor argument made the form the owner, and
    // this call puts the button among the form's controls. The tracked component is owned by the
    // form but has no parent, hence a ControlCount of 1 below.
    button->SetParent(form);
    new TTracked(button, "owned by the button");
    new TTracked(form, "owned by the form");
    EXPECT_EQ(form->ControlCount(), 1);
    delete form;
    gFreed = nullptr;
    // The form's tracked component was inserted after the button, so it goes first; the button
    // follows and takes its own component with it.
    EXPECT_EQ(freed, (std::vector<std::string>{"owned by the form", "owned by the button"}));
}

TEST(Ownership, ComponentNamesAreCheckedAndUniqueWithinTheOwner)
{
    // The owner lives on the stack and frees a and b when the test ends, so neither is deleted by
    // hand.
    TComponent owner(nullptr);
    auto* a = new TComponent(&owner);
    a->SetName("Edit1");
    auto* b = new TComponent(&owner);
    // A name already held by a sibling is refused, and so is one that starts with a digit. After
    // both refusals b can still be given a valid name.
    EXPECT_THROW(b->SetName("Edit1"), EComponentError);
    EXPECT_THROW(b->SetName("1Edit"), EComponentError);
    b->SetName("Edit2");
    EXPECT_EQ(owner.FindComponent("Edit2"), b);
}

// ---- bitmaps -----------------------------------------------------------------------------------

TEST(Bitmap, AssignCopiesImageAndTransparencyAndNullEmpties)
{
    TBitmap source, target;
    LoadResourceBitmap(source, "QLXImageButton1.Glyph");
    source.SetTransparent(true);
    int changes = 0;
    target.OnChange = [&](TObject*) { ++changes; };
    target.Assign(&source);
    // Image and transparency both differ from the target's, yet the assignment reports one change,
    // not two.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(target.Width(), 69);
    EXPECT_EQ(target.Height(), 37);
    EXPECT_TRUE(target.Transparent());
    EXPECT_EQ(target.TransparentColor(), RGB(77, 77, 77));
    target.Assign(nullptr);
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(target.Empty());
    EXPECT_EQ(target.Width(), 0);
    // Assigning null dropped the image but kept the flag that was copied as true. Setting true is
    // therefore no change, and setting false below is the third one.
    target.SetTransparent(true);
    EXPECT_EQ(changes, 2) << "setting the flag it already has changes nothing";
    target.SetTransparent(false);
    EXPECT_EQ(changes, 3);
}

TEST(Bitmap, DataBlockIsAByteCountAndABitmapFile)
{
    auto file = ReadFileBytes(std::string(RESOURCES_DIR) + "/QLXImageButton8.Glyph.bmp");
    // The block starts with a four-byte count, low byte first: a file of 0x1234 bytes would give
    // 34 12 00 00. Just the two low bytes are filled in, so this works for files below 65536
    // bytes.
    std::vector<std::uint8_t> block = {std::uint8_t(file.size()), std::uint8_t(file.size() >> 8), 0, 0};
    block.insert(block.end(), file.begin(), file.end());
    TBitmap bitmap;
    int changes = 0;
    bitmap.OnChange = [&](TObject*) { ++changes; };
    bitmap.ReadData(block);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(bitmap.Width(), 40);
    EXPECT_EQ(bitmap.Pixel(0, 39), RGB(34, 5, 213));
}

// Spoil damages a valid block in place, Says is a piece of the expected error message and Why
// labels the case in a failure report.
struct TBadBlock { const char* Why; std::function<void(std::vector<std::uint8_t>&)> Spoil; const char* Says; };

TEST(Bitmap, InvalidDataBlocksRaiseTheInvalidGraphicError)
{
    auto file = ReadFileBytes(std::string(RESOURCES_DIR) + "/QLXImageButton3.Glyph.bmp");
    // Byte n of the bitmap file sits at 4 + n in the block, after the count. The width field at 18
    // becomes 00 00 00 40, low byte first, which is 0x40000000 = 1073741824. The truncated case
    // also rewrites the count to the shortened size; otherwise the count check would answer first
    // and the pixel check would not be reached.
    const TBadBlock cases[] = {
        // An empty block is an empty bitmap's (below); shorter than a count is still an error.
        {"block shorter than a byte count", [](auto& b) { b.resize(3); }, "byte count"},
        {"count too large", [](auto& b) { b[0] = 0xFF; b[1] = 0xFF; }, "does not match"},
        {"not BM", [](auto& b) { b[4] = 'X'; }, "\"BM\""},
        {"truncated pixels", [](auto& b) { b.erase(b.end() - 100, b.end()); std::uint32_t n = std::uint32_t(b.size() - 4); b[0] = std::uint8_t(n); b[1] = std::uint8_t(n >> 8); }, "past the end"},
        {"huge width", [](auto& b) { b[4 + 18] = 0; b[4 + 19] = 0; b[4 + 20] = 0; b[4 + 21] = 0x40; }, "Bitmap too large: 1073741824 x 30 pixels"},
        {"bit depth 7", [](auto& b) { b[4 + 28] = 7; }, "bit depth"},
        {"JPEG inside", [](auto& b) { b[4 + 30] = 4; }, "unsupported compression 4 (JPEG)"},
    };
    for (auto& c : cases) {
        // Rebuilt for each case, because Spoil changes the block and damage must not carry over to
        // the next case.
        std::vector<std::uint8_t> block = {std::uint8_t(file.size()), std::uint8_t(file.size() >> 8), 0, 0};
        block.insert(block.end(), file.begin(), file.end());
        c.Spoil(block);
        TBitmap bitmap;
        ExpectRaises<EInvalidGraphic>([&] { bitmap.ReadData(block); }, testing::HasSubstr(c.Says), c.Why);
        // A refused block must leave no half-read image behind.
        EXPECT_TRUE(bitmap.Empty()) << c.Why;
    }
}

// What a writer stores for an empty bitmap, "{}", reads back as one: a glyph can be cleared.
TEST(Bitmap, AnEmptyDataBlockEmptiesTheBitmap)
{
    auto file = ReadFileBytes(std::string(RESOURCES_DIR) + "/QLXImageButton3.Glyph.bmp");
    std::vector<std::uint8_t> block = {std::uint8_t(file.size()), std::uint8_t(file.size() >> 8), 0, 0};
    block.insert(block.end(), file.begin(), file.end());
    TBitmap bitmap;
    bitmap.ReadData(block);
    // Makes sure there was an image to lose; without it the check after the empty block would pass
    // on a bitmap that was never filled.
    ASSERT_FALSE(bitmap.Empty());
    bitmap.ReadData({});
    EXPECT_TRUE(bitmap.Empty());
    // Writing the emptied bitmap gives an empty block again, so the empty state survives a round
    // trip.
    EXPECT_TRUE(bitmap.WriteData().empty());
}

// ---- the image button model --------------------------------------------------------------------

// Counts repaint requests; everything else is the control as it is.
class TCountingButton : public TQLXImageButton {
public:
    using TQLXImageButton::TQLXImageButton;
    int Invalidations = 0;
    // The count works because the setters reach Invalidate through the virtual call. Passing the
    // call on keeps the control's own behaviour unchanged.
    void Invalidate() override
    {
        ++Invalidations;
        TQLXImageButton::Invalidate();
    }
};

TEST(ImageButtonModel, ConstructedInCodeHasTheDefaults)
{
    TQLXImageButton b(nullptr);
    EXPECT_FALSE(b.CheckBoxButton());
    EXPECT_FALSE(b.Checked());
    EXPECT_FALSE(b.Center());
    EXPECT_FALSE(b.Transparent());
    EXPECT_TRUE(b.AutoSize());
    // The qualified name picks the base class's accessor, since the button has an AutoSize of its
    // own that answers true here.
    EXPECT_FALSE(b.TControl::AutoSize()) << "the base's own auto-size flag stays off";
    EXPECT_EQ(b.DrawType(), dtUp);
    for (TBitmap* g : {b.Glyph(), b.GlyphDisable(), b.GlyphDown(), b.GlyphOver()})
        EXPECT_TRUE(g->Empty());
    EXPECT_EQ(b.Width(), 0);
    EXPECT_EQ(b.Height(), 0);
    // Pins the enumeration's size and its first and last ordinals, so reordering its values or
    // widening the type shows up here.
    EXPECT_EQ(sizeof(TDrawType), 1u);
    EXPECT_EQ(int(dtDisable), 0);
    EXPECT_EQ(int(dtUp), 3);
}

TEST(ImageButtonModel, PublishesItsNinePropertiesInOrder)
{
    // The button's own nine properties must come first in the table and in this order. Inherited
    // ones are looked up by name below, so their position does not matter.
    auto& props = TQLXImageButton::StaticClass()->Properties;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < 9; ++i)
        names.push_back(props.at(i).Name);
    EXPECT_EQ(names, (std::vector<std::string>{"CheckBoxButton", "Checked", "AutoSize", "Center", "Transparent",
                                               "Glyph", "GlyphDisable", "GlyphDown", "GlyphOver"}));
    for (const char* inherited : {"Left", "Top", "Width", "Height", "Enabled", "Visible", "OnClick", "DragMode", "Constraints"})
        EXPECT_NE(TQLXImageButton::StaticClass()->FindProperty(inherited), nullptr) << inherited;
}

// Moved in, not copied: each entry keeps its place and whatever its functions hold (here more
// than a std::function keeps inline), and the source array is left with nothing to call.
TEST(ClassTables, PublishedTableMovesEachEntryInPlaceWithItsFunctions)
{
    // The getter's lambda holds its own copy of the 40-character string, so calling it after the
    // move shows that the captured state arrived intact.
    auto entry = [](const char* name, std::string held) {
        TPropInfo info{name, TPropKind::String, [held](const TPersistent*) { return TPropValue(held); }, {}};
        info.Members = {held};
        return info;
    };
    TPropInfo entries[] = {entry("First", std::string(40, 'a')), entry("Second", std::string(40, 'b')),
                           entry("Third", std::string(40, 'c'))};
    // Moving the array passes it as an rvalue while its three elements stay in scope, which lets
    // the loop below inspect what is left of them.
    std::vector<TPropInfo> table = PublishedTable<TPropInfo>(std::move(entries));
    ASSERT_EQ(table.size(), 3u);
    const char* names[] = {"First", "Second", "Third"};
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].Name, names[i]);
        EXPECT_EQ(std::get<String>(table[i].Get(nullptr)), std::string(40, char('a' + i)));
        EXPECT_EQ(table[i].Members, std::vector<String>{std::string(40, char('a' + i))});
        EXPECT_FALSE(entries[i].Get) << "moved from, not copied";
    }
}

// One row per setter call: what it does to the size, the repaint requests and the flags.
struct TSetterCase {
    const char* What;
    bool AutoSize;              // before the call
    std::function<void(TCountingButton&, const TBitmap&)> Call;
    int Width, Height;          // after the call (the control starts at 10 x 20)
    bool Repaints;
};

TEST(ImageButtonModel, SettersSizeAndRepaintAsTheirTableSays)
{
    TBitmap glyph, zeroWide;
    LoadResourceBitmap(glyph, "QLXImageButton1.Glyph"); // 69 x 37
    // Of the four bitmaps, Glyph alone sizes the control and asks for a repaint; the other three
    // do neither. An empty or null Glyph repaints but keeps 10 x 20, since there is no image to
    // size to. The last four rows set a value the control already has and still expect a repaint,
    // so an early return on equal values would break them.
    const TSetterCase cases[] = {
        {"AutoSize true, Glyph empty", true, [](auto& b, auto&) { b.SetAutoSize(true); }, 10, 20, true},
        {"AutoSize false", true, [](auto& b, auto&) { b.SetAutoSize(false); }, 10, 20, false},
        {"Glyph with AutoSize", true, [](auto& b, auto& g) { b.SetGlyph(&g); }, 69, 37, true},
        {"Glyph without AutoSize", false, [](auto& b, auto& g) { b.SetGlyph(&g); }, 10, 20, true},
        {"null Glyph", true, [](auto& b, auto&) { b.SetGlyph(nullptr); }, 10, 20, true},
        {"GlyphDown", true, [](auto& b, auto& g) { b.SetGlyphDown(&g); }, 10, 20, false},
        {"GlyphOver", true, [](auto& b, auto& g) { b.SetGlyphOver(&g); }, 10, 20, false},
        {"GlyphDisable", true, [](auto& b, auto& g) { b.SetGlyphDisable(&g); }, 10, 20, false},
        {"CheckBoxButton same value", true, [](auto& b, auto&) { b.SetCheckBox(false); }, 10, 20, true},
        {"Checked same value", true, [](auto& b, auto&) { b.SetCheck(false); }, 10, 20, true},
        {"Center same value", true, [](auto& b, auto&) { b.SetCenter(false); }, 10, 20, true},
        {"Transparent same value", true, [](auto& b, auto&) { b.SetTransparent(false); }, 10, 20, true},
    };
    for (auto& c : cases) {
        TCountingButton b(nullptr);
        b.SetBounds(5, 6, 10, 20);
        // AutoSize is on after construction, so just the rows that need it off change it.
        if (!c.AutoSize)
            b.SetAutoSize(false);
        // Cleared after the set-up, whose own repaint requests would otherwise be counted for the
        // call under test.
        b.Invalidations = 0;
        c.Call(b, glyph);
        EXPECT_EQ(b.Width(), c.Width) << c.What;
        EXPECT_EQ(b.Height(), c.Height) << c.What;
        EXPECT_EQ(b.Left(), 5) << c.What;
        EXPECT_EQ(b.Top(), 6) << c.What;
        // Checks whether a repaint was requested, not how often: a setter that also resizes may
        // ask more than once.
        EXPECT_EQ(b.Invalidations > 0, c.Repaints) << c.What;
    }
}

TEST(ImageButtonModel, AutoSizeTrueAgainSizesToGlyphAtOnce)
{
    TBitmap glyph;
    LoadResourceBitmap(glyph, "QLXImageButton2.Glyph"); // 80 x 60
    TCountingButton b(nullptr);
    // Off before the glyph is set, so the assignment does not size the control. The 10 x 10 given
    // next is then still there when AutoSize comes back on and has to become 80 x 60 within that
    // call, with no draw in between.
    b.SetAutoSize(false);
    b.SetGlyph(&glyph);
    b.SetBounds(0, 0, 10, 10);
    b.Invalidations = 0;
    b.SetAutoSize(true);
    EXPECT_EQ(b.Width(), 80);
    EXPECT_EQ(b.Height(), 60);
    EXPECT_GT(b.Invalidations, 0);
}

TEST(ImageButtonModel, ConstraintsApplyWhenSizingToGlyph)
{
    TBitmap glyph;
    LoadResourceBitmap(glyph, "QLXImageButton2.Glyph");
    TQLXImageButton b(nullptr);
    b.Constraints()->SetMaxWidth(50);
    b.SetGlyph(&glyph);
    // The 80 x 60 glyph is cut to the maximum width of 50 while the height stays 60: the limits
    // act on each side separately and do not keep the proportions.
    EXPECT_EQ(b.Width(), 50);
    EXPECT_EQ(b.Height(), 60);
}

// A control with no area is never drawn, so the first draw cannot size it: it takes the glyph's
// size when the glyph gets its image, however it comes. A stored size stays until the first draw.
TEST(ImageButtonModel, AutoSizeWithoutAreaTakesTheGlyphsSizeWhenTheGlyphGetsAnImage)
{
    auto bytes = ReadFileBytes(std::string(RESOURCES_DIR) + "/QLXImageButton1.Glyph.bmp");
    TQLXImageButton inCode(nullptr);
    // Loading straight into the owned bitmap bypasses SetGlyph, so the size can only come from the
    // button reacting to its glyph's change.
    inCode.Glyph()->LoadFromBmp(bytes.data(), bytes.size());
    EXPECT_EQ(inCode.Width(), 69);
    EXPECT_EQ(inCode.Height(), 37);

    TQLXImageButton notSizing(nullptr);
    notSizing.SetAutoSize(false);
    notSizing.Glyph()->LoadFromBmp(bytes.data(), bytes.size());
    EXPECT_EQ(notSizing.Width(), 0);

    TQLXImageButton stored(nullptr);
    stored.SetBounds(0, 0, 10, 12);
    stored.Glyph()->LoadFromBmp(bytes.data(), bytes.size());
    EXPECT_EQ(stored.Width(), 10) << "a stored size stays until the first draw";
    EXPECT_EQ(stored.Height(), 12);

    // From a description: QLXImageButton1 with its Glyph.Data and no stored Width or Height.
    TResourceData data = FindResource("TFORM1");
    TFormObject tree = ReadFormStream(data.data(), data.size());
    auto& props = tree.Children.front().Properties;
    // Confirms that the first child is the intended button before its stored size is removed.
    ASSERT_EQ(tree.Children.front().Name, "QLXImageButton1");
    // Without these two entries the reader has no size to apply, and the button is still without
    // area when its glyph data arrives.
    std::erase_if(props, [](const TFormProperty& p) { return p.Name == "Width" || p.Name == "Height"; });
    auto stream = WriteFormStream(tree);
    TForm1 form(nullptr, 0);
    ReadComponentData(&form, stream.data(), stream.size());
    EXPECT_EQ(form.QLXImageButton1->Width(), 69);
    EXPECT_EQ(form.QLXImageButton1->Height(), 37);
    // The button lies at 118, 194 on the form, and 30, 20 is a point inside its 69 x 37 area. Had
    // it kept a zero size, no point would hit it. The same point is compared with the glyph's own
    // pixel after painting.
    EXPECT_EQ(form.ControlAtPos(118 + 30, 194 + 20), form.QLXImageButton1) << "it can be clicked";
    TBitmap shot, glyph;
    form.PaintTo(shot);
    glyph.LoadFromBmp(bytes.data(), bytes.size());
    EXPECT_EQ(shot.Pixel(118 + 30, 194 + 20), glyph.Pixel(30, 20)) << "it is painted";
}

TEST(ImageButtonModel, OwnedBitmapsTakeTheControlsTransparentFlagOnAssignmentOnly)
{
    TBitmap opaque, seeThrough;
    LoadResourceBitmap(opaque, "QLXImageButton8.Glyph");
    LoadResourceBitmap(seeThrough, "QLXImageButton8.GlyphDown");
    seeThrough.SetTransparent(true);
    TQLXImageButton b(nullptr);
    // Remembered before any setter runs and compared at the end: the button must keep the same
    // four bitmap objects, since callers may hold pointers to them.
    TBitmap* before[] = {b.Glyph(), b.GlyphDisable(), b.GlyphDown(), b.GlyphOver()};
    b.SetGlyph(&seeThrough);
    b.SetGlyphDown(&seeThrough);
    b.SetGlyphOver(&seeThrough);
    b.SetGlyphDisable(&seeThrough);
    for (TBitmap* g : {b.Glyph(), b.GlyphDisable(), b.GlyphDown(), b.GlyphOver()})
        EXPECT_FALSE(g->Transparent()) << "the control's false wins over the source's true";
    b.SetTransparent(true);
    EXPECT_FALSE(b.GlyphDown()->Transparent()) << "kept until the next assignment or draw";
    // The source is opaque and the control is now transparent, so the copy takes true: the reverse
    // of the four assignments above.
    b.SetGlyphDown(&opaque);
    EXPECT_TRUE(b.GlyphDown()->Transparent());
    TBitmap* after[] = {b.Glyph(), b.GlyphDisable(), b.GlyphDown(), b.GlyphOver()};
    EXPECT_TRUE(std::equal(std::begin(before), std::end(before), std::begin(after))) << "setters copy, never replace";
}

TEST(ImageButtonModel, GlyphChangeNotifiesButTheOtherBitmapsDoNot)
{
    TBitmap glyph;
    LoadResourceBitmap(glyph, "QLXImageButton3.Glyph");
    TCountingButton b(nullptr);
    // With AutoSize off, a change of size cannot add repaint requests to the exact counts below.
    b.SetAutoSize(false);
    b.Invalidations = 0;
    b.Glyph()->Assign(&glyph); // directly on the owned bitmap, as the form reader does
    EXPECT_EQ(b.Invalidations, 1);
    b.Glyph()->SetTransparent(true);
    EXPECT_EQ(b.Invalidations, 2);
    b.GlyphDown()->Assign(&glyph);
    b.GlyphDown()->SetTransparent(true);
    // Still 2: neither the new image nor the new flag on GlyphDown asked for a repaint.
    EXPECT_EQ(b.Invalidations, 2);
}

TEST(ImageButtonModel, CheckedWithoutCheckBoxButtonIsStoredAndFiresNothing)
{
    TCountingButton b(nullptr);
    int clicks = 0;
    b.SetOnClick([&](TObject*) { ++clicks; });
    b.SetCheck(true);
    EXPECT_TRUE(b.Checked());
    EXPECT_EQ(clicks, 0);
    // The new state is stored and one repaint is requested, without going through the click
    // handler.
    EXPECT_EQ(b.Invalidations, 1);
    b.SetCheckBox(true);
    EXPECT_TRUE(b.Checked()) << "turning check-box mode on keeps the state";
    // A checked button that has just entered check-box mode still reports dtUp; neither setter
    // moves the draw type.
    EXPECT_EQ(b.DrawType(), dtUp);
}

TEST(ImageButtonModel, LoadedRequestsARepaint)
{
    TCountingButton b(nullptr);
    b.SetLoading(true);
    b.Invalidations = 0;
    // Loaded both ends the loading state and requests the repaint, once.
    b.Loaded();
    EXPECT_EQ(b.Invalidations, 1);
    EXPECT_FALSE(b.IsLoading());
}

// ---- the application shell ---------------------------------------------------------------------

class Shell : public TFreshApplication {};

// Looks at Qt's top-level widgets and not at the library's form list, so a window left on screen
// is found even if no form refers to it.
bool AnyVisibleWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            return true;
    return false;
}

TEST_F(Shell, MissingFormDescriptionShowsOneErrorBoxAndExitsWithZero)
{
    TBoxRecorder boxes;
    // Hides the description for the length of this test, so creating the main form fails while the
    // rest of the start-up runs as usual.
    TResourceHider hide("TFORM1");
    EXPECT_EQ(ProjectMain(), 0);
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    // The message ends in 'd', which sorts above the full stop, so the box adds one.
    EXPECT_EQ(boxes.Boxes[0].Text, "Resource TForm1 not found.");
    EXPECT_EQ(boxes.Boxes[0].Caption, Application->Title());
    EXPECT_EQ(boxes.Boxes[0].Style, unsigned(MB_OK | MB_ICONERROR));
    EXPECT_EQ(Form1, nullptr);
    EXPECT_EQ(Application->MainForm(), nullptr);
    EXPECT_FALSE(AnyVisibleWindow());
}

TEST_F(Shell, ObjectOutsideTheExceptionFamilyGivesAnEmptyBox)
{
    TBoxRecorder boxes;
    // An int carries no message, so the box text is empty, and the full-stop rule leaves empty
    // text empty. The guarded run still returns 0.
    EXPECT_EQ(RunGuarded([] { throw 42; }), 0);
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, "");
    EXPECT_EQ(boxes.Boxes[0].Caption, Application->Title());
    EXPECT_EQ(boxes.Boxes[0].Style, unsigned(MB_ICONERROR));
}

TEST_F(Shell, TitleIsTheExecutablesName)
{
    // The title carries no directory, and this check depends on the test program keeping its file
    // name.
    EXPECT_EQ(Application->Title(), "FoundationTest");
}

// The reference is set before the constructor runs and set back to null when it raises.
class TProbeForm : public TForm {
    QLX_DECLARE_CLASS_INFO
public:
    // These are static because the constructor has to compare itself with the reference while
    // CreateForm is still running, and because the result must survive a form whose constructor
    // failed.
    static TProbeForm* Ref;
    static bool SawItself;
    static bool Fail;
    explicit TProbeForm(TComponent* owner) : TForm(owner, 0)
    {
        // Recorded before the possible throw, so the failing case can also show that the reference
        // was already set.
        SawItself = Ref == this;
        if (Fail)
            throw EInvalidOperation("Probe failed");
    }
};
TProbeForm* TProbeForm::Ref = nullptr;
bool TProbeForm::SawItself = false;
// Kept for the life of the process, so each test that creates a probe form sets it first.
bool TProbeForm::Fail = false;
TClass TProbeForm::StaticClass()
{
    // Built on the first call and kept, so each call returns the same address for the class.
    static const TClassInfo info{"TProbeForm", TForm::StaticClass()};
    return &info;
}
TClass TProbeForm::ClassType() const { return StaticClass(); }

TEST_F(Shell, CreateFormSetsTheReferenceFirstAndClearsItOnFailure)
{
    TProbeForm::Fail = false;
    Application->CreateForm(TProbeForm::Ref);
    EXPECT_TRUE(TProbeForm::SawItself);
    EXPECT_EQ(Application->MainForm(), TProbeForm::Ref);
    // The second CreateForm overwrites Ref, so the first form's address is kept here for the
    // comparison with MainForm.
    TProbeForm* first = TProbeForm::Ref;
    Application->CreateForm(TProbeForm::Ref);
    EXPECT_EQ(Application->MainForm(), first) << "only the first form becomes the main form";

    TProbeForm::Fail = true;
    TProbeForm::SawItself = false;
    EXPECT_THROW(Application->CreateForm(TProbeForm::Ref), EInvalidOperation);
    EXPECT_TRUE(TProbeForm::SawItself);
    EXPECT_EQ(TProbeForm::Ref, nullptr);
    // Two forms were created and the third raised: a count of 3 would mean the failed one was
    // still owned by the application.
    EXPECT_EQ(Application->ComponentCount(), 2) << "the failed form is not left with the application";
    TProbeForm::Fail = false;
}

TEST_F(Shell, ExceptionInAnEventHandlerIsShownAndTheLoopGoesOn)
{
    TBoxRecorder boxes;
    TProbeForm::Fail = false;
    Application->CreateForm(TProbeForm::Ref);
    TProbeForm* form = TProbeForm::Ref;
    auto* button = new TQLXImageButton(form);
    button->SetParent(form);
    button->SetBounds(10, 10, 50, 30);
    button->SetOnClick([](TObject*) { throw EConvertError("Handler failed"); });
    int ups = 0;
    button->SetOnMouseUp([&](TObject*, TMouseButton, TShiftState, int, int) { ++ups; });
    bool stillRunning = false;
    // A zero timer fires once the event loop is running, so the press and release happen inside
    // Run. The later timer then shows that the loop outlived the exception.
    QTimer::singleShot(0, [&] {
        button->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakePointParam(5, 5));
        // The handler raises inside the release; the library's message handling reports it.
        try {
            // Perform hands the handler's exception straight back to this lambda. It has to be
            // caught here, because Qt does not support exceptions passing through its event loop.
            button->Perform(WM_LBUTTONUP, 0, MakePointParam(5, 5));
        } catch (...) {
            Application->HandleException(std::current_exception());
        }
    });
    QTimer::singleShot(20, [&] {
        // Sampled before Terminate is called; after Run returns, Terminated would be true in any
        // case.
        stillRunning = form->Visible() && !Application->Terminated();
        Application->Terminate();
    });
    Application->Run();
    EXPECT_TRUE(stillRunning);
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, "Handler failed.");
    EXPECT_EQ(boxes.Boxes[0].Style, unsigned(MB_ICONERROR));
    EXPECT_EQ(ups, 0) << "the release's MouseUp never ran";
    EXPECT_EQ(button->DrawType(), dtUp) << "yet the press is over, not left drawn behind the box";
}

TEST_F(Shell, AbortIsDroppedSilently)
{
    TBoxRecorder boxes;
    // EAbort is the exception that ends an operation without telling the user, so its text must
    // not reach a box.
    Application->HandleException(std::make_exception_ptr(EAbort("quiet")));
    EXPECT_TRUE(boxes.Boxes.empty());
}

TEST_F(Shell, RunWithoutAMainFormSaysSoAndReturns)
{
    // Before any form, and after the main form was freed: either way the loop has nothing to end it.
    for (bool freedFirst : {false, true}) {
        SCOPED_TRACE(freedFirst);
        if (freedFirst) {
            TProbeForm::Fail = false;
            Application->CreateForm(TProbeForm::Ref);
            delete TProbeForm::Ref;
            // Deleting the form does not touch this reference. The application's own MainForm is
            // the one that must have become null, as the assertion below checks.
            TProbeForm::Ref = nullptr;
        }
        ASSERT_EQ(Application->MainForm(), nullptr);
        // A bounded wait: a loop that did start ends here instead of hanging the suite.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { Application->Terminate(); });
        guard.start(2000);
        ExpectRaises<EInvalidOperation>([] { Application->Run(); },
                                        testing::HasSubstr("create one with Application->CreateForm before Run"));
        // A single-shot timer turns inactive when it fires, so an active one proves that Run
        // raised before the two seconds were up.
        EXPECT_TRUE(guard.isActive()) << "Run waited before it said so";
    }
}

TEST(ShellDeathTest, AProgramsQApplicationAfterTheLibrarysIsRefusedWithAClearMessage)
{
    // The library made the Qt application object for the first form, as for a program that makes
    // its own QApplication only afterwards.
    ASSERT_TRUE(LibraryOwnsQtApplication());
    // This style starts the test program afresh for the child instead of continuing from a bare
    // fork, which is unreliable once the process has other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto makeSecond = [] {
        // QApplication keeps references to argc and argv, so they must outlive it; static storage
        // ensures that.
        static int argc = 1;
        static char name[] = "program";
        static char* argv[] = {name, nullptr};
        QApplication second(argc, argv);
        // Reached if the second application object was accepted. Exit code 0 then fails the
        // expected code of 1, and leaving this way runs no destructors.
        std::_Exit(0);
    };
    EXPECT_EXIT(makeSecond(), testing::ExitedWithCode(1), "make the program's QApplication before its first form");
}

TEST_F(Shell, ClosingTheMainFormTerminatesTheApplication)
{
    TProbeForm::Fail = false;
    Application->CreateForm(TProbeForm::Ref);
    // Close is called from within the running loop; Run returning at all shows that closing the
    // main form ended it.
    QTimer::singleShot(0, [] { TProbeForm::Ref->Close(); });
    Application->Run();
    EXPECT_TRUE(Application->Terminated());
    // The form is hidden but not freed by closing, so the reference can still be used here.
    EXPECT_FALSE(TProbeForm::Ref->Visible());
}

// Started with the application object on a machine of several processors; in a process
// allowed only one, not at all. The second half runs this same test in such a process.
TEST(Fonts, TheFontThreadStartsOnlyWhereThereIsASecondProcessor)
{
    // Set in the child process: it checks the one-processor case and returns, which also keeps it
    // from starting a child of its own.
    if (std::getenv("QLX_TEST_ONE_PROCESSOR")) {
        EXPECT_FALSE(FontConfigurationThreadStarted());
        return;
    }
    // The affinity mask counts the processors this process may use, which can be fewer than the
    // machine has.
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    if (CPU_COUNT(&allowed) < 2)
        GTEST_SKIP() << "this machine lets the test use one processor";
    EXPECT_TRUE(FontConfigurationThreadStarted());

    // The string has to match this test's suite and name, so renaming the test means changing it
    // here too.
    const int status = RunTestOnOneProcessor(allowed, "Fonts.TheFontThreadStartsOnlyWhereThereIsASecondProcessor");
    ASSERT_NE(status, -1);
    // An exit status can be read only from a child that ended normally; one killed by a signal
    // fails here instead of giving a meaningless code.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "in a process pinned to one processor the font thread was started";
}

} // namespace
