// Painting: which bitmap an image button draws, where and how, the canvas operations beneath it,
// and the form's paint cycle that calls it. Pixels are read back from the rendered form.
#include "QLXImageButton.h"
#include "Unit1.h"
#include "BmpBuilder.h"
#include "TestSupport.h"
#include "stdctrls.h"
#include "controls_p.h"
#include "controlsurface.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// ---- counting heap allocations ------------------------------------------------------------------

// glibc lets a program provide malloc itself; these forward to glibc's own and count while asked
// to. Sanitizers bring their own allocator, so the count is left out under them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PAINT_TEST_COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
// Clang reports its sanitizers through __has_feature. The query sits in an #if of its own because
// a compiler without __has_feature could not parse the call in the same line as the defined()
// check.
#define PAINT_TEST_COUNTS_ALLOCATIONS 0
#endif
#endif
#ifndef PAINT_TEST_COUNTS_ALLOCATIONS
// Reached when neither branch above has defined the macro. It is then 1 and otherwise 0, so tests
// can also use it in an ordinary if, as PaintAllocations does, and not just in #if.
#define PAINT_TEST_COUNTS_ALLOCATIONS 1
#endif

using namespace qlx;

namespace {
// Constant-initialised, so a malloc made before any constructor has run already reads false. The
// counting Paint overrides below switch it on around the inherited Paint and off again straight
// after.
bool gCountAllocations = false;
// A running total that nothing sets back to zero. Whoever measures takes the value before and
// after and keeps the difference.
int gAllocations = 0;
} // namespace

#if PAINT_TEST_COUNTS_ALLOCATIONS
extern "C" {
// glibc's own entry points, declared by hand because no public header offers them. The
// replacements below must call these: calling malloc from inside malloc would recurse without end.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);

// Being defined in the program, this takes the place of the library's malloc for Qt and the C++
// runtime too, so an ordinary operator new is counted as well. There is no replacement for free:
// the blocks still come from glibc's allocator and go back to it as usual.
void* malloc(std::size_t size) noexcept
{
    // Nothing here may allocate or print, since that would come back into this function. A flag
    // test and an integer increment are enough.
    if (gCountAllocations)
        ++gAllocations;
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept
{
    if (gCountAllocations)
        ++gAllocations;
    return __libc_calloc(count, size);
}
// A realloc counts as one allocation whether the block moves, grows in place or shrinks. A test
// that expects zero therefore also rules out buffers that are merely resized.
void* realloc(void* block, std::size_t size) noexcept
{
    if (gCountAllocations)
        ++gAllocations;
    return __libc_realloc(block, size);
}
// Counted separately because an over-aligned buffer need not pass through malloc above.
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
{
    if (gCountAllocations)
        ++gAllocations;
    return __libc_memalign(alignment, size);
}
}
#endif

namespace {

// ---- bitmaps made for a test ------------------------------------------------------------------

using TPixelFn = std::function<TColor(int x, int y)>;

// A 24-bit Windows bitmap file, stored bottom-up as they usually are.
std::vector<std::uint8_t> MakeBmp(int width, int height, const TPixelFn& color)
{
    // TColor holds red in its low byte, while a 24-bit bitmap stores blue first, so the channels
    // swap places here. Red, RGB(200, 0, 0), becomes 0xC80000.
    return bmp::Uncompressed(width, height, 24, [&](int x, int y) {
        const TColor c = color(x, y);
        return std::uint32_t(GetBValue(c) | (GetGValue(c) << 8) | (GetRValue(c) << 16));
    });
}

// Loads through the bitmap's own file reader into the object it is given. Called on a button's
// Glyph() it changes that bitmap in place and does not pass through SetGlyph, so the bitmap keeps
// its own Transparent flag. The transparency and repaint tests depend on that difference.
void Load(TBitmap& bitmap, int width, int height, const TPixelFn& color)
{
    auto bytes = MakeBmp(width, height, color);
    bitmap.LoadFromBmp(bytes.data(), bytes.size());
}

void Fill(TBitmap& bitmap, int width, int height, TColor color)
{
    Load(bitmap, width, height, [color](int, int) { return color; });
}

// Every pixel of its own colour, so a shifted or cropped drawing shows where it went.
TColor Gradient(int x, int y) { return RGB(10 + x * 7, 10 + y * 11, 99); }

// Colours are compared as text so that a failure prints the three channels and not one packed
// integer. The numbers are decimal.
std::string Hex(TColor c)
{
    // The longest text, "(255, 255, 255)", has 15 characters, so 16 bytes just hold it with its
    // terminator.
    char text[16];
    std::snprintf(text, sizeof text, "(%d, %d, %d)", GetRValue(c), GetGValue(c), GetBValue(c));
    return text;
}

// Differs from every other colour the tests draw, so a pixel let through can be told from a
// painted one. Gradient cannot produce it either: its blue is 99 throughout and this one's is 60.
// No channel is 0 or 255, so the raster operations leave visible traces on it.
constexpr TColor Background = RGB(200, 120, 60);
constexpr TColor Red = RGB(200, 0, 0), Green = RGB(0, 200, 0), Blue = RGB(0, 0, 200), Yellow = RGB(200, 200, 0);

// ---- a bare form to paint on --------------------------------------------------------------------

class TPaintCounter : public TQLXImageButton {
public:
    using TQLXImageButton::TQLXImageButton;
    // Counts calls since the test last set it to zero. Tests reset it after the form has been
    // shown, since the first showing paints an unstated number of times.
    int Paints = 0;
    int Allocations = 0;
    // The arguments of each SetBounds call in order, as asked for and not as they turned out. A
    // call that changes nothing is listed too, and so is the one AddButton makes, so a test clears
    // the list before the step it examines.
    std::vector<std::array<int, 4>> Bounds;
    void SetBounds(int left, int top, int width, int height) override
    {
        // Recorded before the inherited call, so a further resize set off by that call would be
        // listed after its cause.
        Bounds.push_back({left, top, width, height});
        TQLXImageButton::SetBounds(left, top, width, height);
    }
    void Paint() override
    {
        ++Paints;
        int before = gAllocations;
        // Counting covers the inherited Paint alone. What the form, the window system or the test
        // itself allocates around it stays out of the figure.
        gCountAllocations = true;
        TQLXImageButton::Paint();
        gCountAllocations = false;
        // Adds up over several paints until a test sets it to zero, so one check can cover a whole
        // series of repaints.
        Allocations += gAllocations - before;
    }
};

// A windowless control whose painting the test supplies.
class TProbe : public TGraphicControl {
public:
    using TGraphicControl::TGraphicControl;
    // May be left empty: the probe then draws nothing and just counts its paints, which is all the
    // invalidation test needs.
    std::function<void(TCanvas&)> OnPaint;
    int Paints = 0;
    void Paint() override
    {
        // Counted before the painter runs, so a painter that throws has still been counted.
        ++Paints;
        if (OnPaint)
            OnPaint(*Canvas());
    }
};

// Fixture for everything painted on a bare form. Tests about pixels call Render, which draws the
// whole form into a bitmap without showing it. Tests about when repaints happen must call
// ShowAndSettle first, because Render paints regardless of what has been invalidated.
class PaintSurface : public TFreshApplication {
protected:
    void SetUp() override
    {
        // The application object comes first and the form second; TearDown undoes them in the
        // reverse order, so the form never outlives the application it was made under.
        TFreshApplication::SetUp();
        Form = new TForm(nullptr, 0);
        static_cast<TControl*>(Form)->SetColor(Background); // the form keeps SetColor protected
        Form->SetBounds(0, 0, 200, 150);
    }
    void TearDown() override
    {
        // The buttons and probes were created with the form as their owner and go with it, so
        // tests do not delete them.
        delete Form;
        TFreshApplication::TearDown();
    }

    // Makes a counting button unless told otherwise. StraightCopyTarget asks for TQLXImageButton
    // itself, because a class that overrides Paint is not eligible for the straight copy it
    // examines.
    template <class T = TPaintCounter>
    T* AddButton(int left, int top, int width, int height)
    {
        auto* b = new T(Form);
        b->SetParent(Form);
        b->SetBounds(left, top, width, height);
        return b;
    }

    // The painter is called later, from Render or Settle. One that captures a test's locals by
    // reference is fine as long as the painting takes place before the test returns.
    TProbe* AddProbe(int left, int top, int width, int height, std::function<void(TCanvas&)> paint = {})
    {
        auto* p = new TProbe(Form);
        p->SetParent(Form);
        p->SetBounds(left, top, width, height);
        p->OnPaint = std::move(paint);
        return p;
    }

    // Returns a reference to the one Shot, which the next Render overwrites. Read a picture before
    // rendering again, or paint into a bitmap of your own as CaptionPixels does when it compares
    // two.
    TBitmap& Render()
    {
        Form->PaintTo(Shot);
        return Shot;
    }

    // After this the window is on screen and its first paints are done, so counts can be set to
    // zero and later repaints put down to the step under test.
    void ShowAndSettle()
    {
        Form->Show();
        Settle();
    }

    // Lets every pending repaint happen.
    void Settle()
    {
        // One round is not enough, because a paint may itself ask for another, for instance when
        // it changes Glyph's transparent flag. The number is fixed so that a control that kept
        // asking would show up as a wrong count and not as a test that hangs.
        for (int i = 0; i < 10; ++i)
            Application->ProcessMessages();
    }

    TForm* Form = nullptr;
    TBitmap Shot;
};

// ---- which bitmap a state selects ----------------------------------------------------------------

enum TEmpty : unsigned { eNone = 0, eGlyph = 1, eDown = 2, eOver = 4, eDisable = 8 };

// One row of the selection rule. The same rows are tried on the bare function and, where they can
// be reached, on a real button.
struct TSelectionCase {
    const char* Name;
    bool Designing, Enabled, CheckBox, Checked;
    TDrawType State;
    // TEmpty bits of the bitmaps left empty. Zero means all four have a picture.
    unsigned Empty;
    // The bitmap the rule settles on, which may itself be empty. The control then shows the form's
    // background.
    TGlyphRole Chosen;
};

// GoogleTest finds PrintTo by the type of its argument and uses it in failure messages; without it
// a row would be shown as raw bytes. The other case types below have one for the same reason.
void PrintTo(const TSelectionCase& c, std::ostream* os) { *os << c.Name; }

class GlyphSelection : public PaintSurface, public testing::WithParamInterface<TSelectionCase> {};
// A type of its own, so that it can be instantiated with fewer rows than the plain rule.
class RenderedGlyphSelection : public GlyphSelection {};

// Words for the four boolean columns below. Design and Run fill the first, On and Off the other
// three.
constexpr bool Design = true, Run = false, On = true, Off = false;
using R = TGlyphRole;

// Two rows show where the fallback stops. A hovered push button with an empty GlyphOver shows
// Glyph, but a pressed one with an empty GlyphDown stays with GlyphDown and so draws nothing.
const TSelectionCase SelectionTable[] = {
    // In the form designer only the check-box state counts.
    TSelectionCase{"DesignCheckedCheckBox", Design, On, On, On, dtUp, eNone, R::GlyphDown},
    TSelectionCase{"DesignCheckedCheckBoxDisabled", Design, Off, On, On, dtUp, eNone, R::GlyphDown},
    TSelectionCase{"DesignCheckedCheckBoxEmptyDown", Design, On, On, On, dtUp, eDown, R::GlyphDown},
    TSelectionCase{"DesignUncheckedCheckBoxHovered", Design, On, On, Off, dtOver, eNone, R::Glyph},
    TSelectionCase{"DesignPushPressed", Design, On, Off, Off, dtDown, eNone, R::Glyph},
    TSelectionCase{"DesignPushHovered", Design, On, Off, Off, dtOver, eNone, R::Glyph},
    TSelectionCase{"DesignPushDisabled", Design, Off, Off, Off, dtUp, eNone, R::Glyph},
    TSelectionCase{"DesignPushChecked", Design, On, Off, On, dtUp, eNone, R::Glyph},
    // Running and enabled: a check box follows Checked whatever the pointer does.
    TSelectionCase{"CheckedCheckBoxAtRest", Run, On, On, On, dtUp, eNone, R::GlyphDown},
    TSelectionCase{"CheckedCheckBoxHovered", Run, On, On, On, dtOver, eNone, R::GlyphDown},
    TSelectionCase{"CheckedCheckBoxPressed", Run, On, On, On, dtDown, eNone, R::GlyphDown},
    TSelectionCase{"CheckedCheckBoxEmptyDown", Run, On, On, On, dtUp, eDown, R::GlyphDown},
    TSelectionCase{"UncheckedCheckBoxPressed", Run, On, On, Off, dtDown, eNone, R::Glyph},
    TSelectionCase{"UncheckedCheckBoxHovered", Run, On, On, Off, dtOver, eNone, R::Glyph},
    // A push button follows the draw state; only GlyphOver falls back to Glyph.
    TSelectionCase{"PushPressed", Run, On, Off, Off, dtDown, eNone, R::GlyphDown},
    TSelectionCase{"PushPressedEmptyDown", Run, On, Off, Off, dtDown, eDown, R::GlyphDown},
    TSelectionCase{"PushPressedChecked", Run, On, Off, On, dtDown, eNone, R::GlyphDown},
    TSelectionCase{"PushHovered", Run, On, Off, Off, dtOver, eNone, R::GlyphOver},
    TSelectionCase{"PushHoveredEmptyOver", Run, On, Off, Off, dtOver, eOver, R::Glyph},
    TSelectionCase{"PushAtRest", Run, On, Off, Off, dtUp, eNone, R::Glyph},
    TSelectionCase{"PushAtRestChecked", Run, On, Off, On, dtUp, eNone, R::Glyph},
    TSelectionCase{"PushAtRestEmptyGlyph", Run, On, Off, Off, dtUp, eGlyph, R::Glyph},
    TSelectionCase{"PushDisableState", Run, On, Off, Off, dtDisable, eNone, R::Glyph},
    // Running and disabled: GlyphDisable, else Glyph, whatever else holds.
    TSelectionCase{"DisabledPush", Run, Off, Off, Off, dtUp, eNone, R::GlyphDisable},
    TSelectionCase{"DisabledPushEmptyDisable", Run, Off, Off, Off, dtUp, eDisable, R::Glyph},
    TSelectionCase{"DisabledPushPressed", Run, Off, Off, Off, dtDown, eDisable, R::Glyph},
    TSelectionCase{"DisabledPushHovered", Run, Off, Off, Off, dtOver, eDisable, R::Glyph},
    TSelectionCase{"DisabledCheckedCheckBox", Run, Off, On, On, dtUp, eDisable, R::Glyph},
    TSelectionCase{"DisabledCheckedCheckBoxWithDisable", Run, Off, On, On, dtUp, eNone, R::GlyphDisable},
    TSelectionCase{"DisabledEmptyGlyphAndDisable", Run, Off, Off, Off, dtUp, eGlyph | eDisable, R::Glyph}};

// GoogleTest builds the test's name from this, so the rows' names must be unique and made of
// letters and digits, without spaces.
std::string SelectionName(const testing::TestParamInfo<TSelectionCase>& info) { return info.param.Name; }

// No operation of the control assigns dtDisable, so those rows cannot be driven on a real control.
std::vector<TSelectionCase> DrivableRows()
{
    std::vector<TSelectionCase> rows;
    // Just one row, PushDisableState, is left out here; GlyphSelection still covers it through the
    // bare function.
    for (const auto& c : SelectionTable)
        if (c.State != dtDisable)
            rows.push_back(c);
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Table, GlyphSelection, testing::ValuesIn(SelectionTable), SelectionName);
INSTANTIATE_TEST_SUITE_P(Table, RenderedGlyphSelection, testing::ValuesIn(DrivableRows()), SelectionName);

TEST_P(GlyphSelection, PureRuleChoosesTheRow)
{
    const TSelectionCase& c = GetParam();
    // Emptiness is passed for GlyphOver and GlyphDisable alone, the two that have something to
    // fall back to. An empty Glyph or GlyphDown does not alter the choice.
    EXPECT_EQ(SelectGlyph(c.Designing, c.Enabled, c.CheckBox, c.Checked, c.State, c.Empty & eOver, c.Empty & eDisable),
              c.Chosen);
}

// The same row through a real control on a rendered form: each bitmap has a colour of its own,
// and an empty chosen bitmap lets the form's background through.
TEST_P(RenderedGlyphSelection, ControlShowsTheChosenBitmap)
{
    const TSelectionCase& c = GetParam();
    auto* b = AddButton(20, 30, 16, 16);
    // Ties each bitmap to its bit in Empty and to a colour no other has, so the colour read back
    // names the bitmap that was drawn.
    struct { TBitmap* Bitmap; unsigned Flag; TColor Color; } bitmaps[] = {
        {b->Glyph(), eGlyph, Red}, {b->GlyphDown(), eDown, Green},
        {b->GlyphOver(), eOver, Blue}, {b->GlyphDisable(), eDisable, Yellow}};
    // A bitmap whose bit is set is simply not filled: it stays empty, as the button created it.
    for (auto& m : bitmaps)
        if (!(c.Empty & m.Flag))
            Fill(*m.Bitmap, 16, 16, m.Color);
    b->SetCheckBox(c.CheckBox);
    b->SetCheck(c.Checked);
    // The state is reached by the messages a pointer would cause, while the control is still
    // enabled and running. Disabling and designing come afterwards, so a row such as
    // DisabledPushPressed can combine a pressed state with a disabled control.
    if (c.State == dtOver)
        b->Perform(CM_MOUSEENTER);
    if (c.State == dtDown)
        b->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakePointParam(3, 3));
    // Stops the row if the messages did not produce the intended state; the colours below would
    // otherwise be checked against the wrong row.
    ASSERT_EQ(b->DrawType(), c.State);
    b->SetEnabled(c.Enabled);
    if (c.Designing)
        b->SetDesigning(true);

    // Stays the background when the chosen bitmap is empty. In DesignCheckedCheckBoxEmptyDown the
    // choice is GlyphDown with its bit set, so the form must show through although Glyph is filled
    // red.
    TColor expected = Background;
    for (auto& m : bitmaps)
        if ((c.Chosen == R::Glyph && m.Flag == eGlyph) || (c.Chosen == R::GlyphDown && m.Flag == eDown) ||
            (c.Chosen == R::GlyphOver && m.Flag == eOver) || (c.Chosen == R::GlyphDisable && m.Flag == eDisable))
            expected = c.Empty & m.Flag ? Background : m.Color;
    TBitmap& shot = Render();
    // The control's corner is at (20, 30), so the two samples are its pixels (8, 8) and (1, 1).
    // Both keep off the outermost pixels, where the designer draws its frame.
    EXPECT_EQ(Hex(shot.Pixel(28, 38)), Hex(expected));
    EXPECT_EQ(Hex(shot.Pixel(21, 31)), Hex(expected));
    EXPECT_EQ(b->Width(), 16);
    EXPECT_EQ(b->Height(), 16);
}

// ---- where a bitmap goes ------------------------------------------------------------------------

struct TOriginCase {
    // Expected origin of a bitmap within a control. Negative values mean the bitmap starts to the
    // left of or above the control and is cropped there.
    bool Center;
    int ControlWidth, ControlHeight, BitmapWidth, BitmapHeight;
    int X, Y;
};

void PrintTo(const TOriginCase& c, std::ostream* os)
{
    *os << (c.Center ? "centred " : "at the corner ") << c.BitmapWidth << "x" << c.BitmapHeight << " in "
        << c.ControlWidth << "x" << c.ControlHeight;
}

class GlyphPlacement : public PaintSurface, public testing::WithParamInterface<TOriginCase> {};

// Centred, each axis is (control - bitmap) / 2 truncated toward zero: 27x5 in 20x10 gives -7 / 2 =
// -3 and 5 / 2 = 2. Uncentred, the origin is (0, 0) whatever the sizes.
INSTANTIATE_TEST_SUITE_P(Table, GlyphPlacement, testing::Values(
    TOriginCase{true, 20, 10, 23, 13, -1, -1},  // 3 wider: one column lost on the left, two on the right
    TOriginCase{true, 20, 10, 17, 7, 1, 1},     // 3 narrower
    TOriginCase{true, 20, 10, 21, 11, 0, 0},    // -1 div 2 is 0, not -1
    TOriginCase{true, 20, 10, 24, 14, -2, -2},
    TOriginCase{true, 20, 10, 12, 4, 4, 3},
    TOriginCase{true, 20, 10, 20, 10, 0, 0},
    TOriginCase{true, 20, 10, 27, 5, -3, 2},
    TOriginCase{false, 20, 10, 23, 13, 0, 0},
    TOriginCase{false, 20, 10, 12, 4, 0, 0}));

TEST_P(GlyphPlacement, PureRuleTruncatesTowardZero)
{
    const TOriginCase& c = GetParam();
    // Rounding down would differ for odd negative remainders alone: -3 / 2 must give -1 here,
    // where rounding down would give -2.
    TGlyphOrigin at = GlyphOrigin(c.Center, c.ControlWidth, c.ControlHeight, c.BitmapWidth, c.BitmapHeight);
    EXPECT_EQ(at.X, c.X);
    EXPECT_EQ(at.Y, c.Y);
}

// Every pixel of the control and of a ring around it: the bitmap shifted by the origin inside
// the bounds, the background everywhere else.
TEST_P(GlyphPlacement, RenderedBitmapIsShiftedAndCroppedToTheBounds)
{
    const TOriginCase& c = GetParam();
    constexpr int Left = 30, Top = 40;
    auto* b = AddButton(Left, Top, c.ControlWidth, c.ControlHeight);
    // With AutoSize on, the button would take the bitmap's size and there would be nothing left to
    // centre or crop.
    b->SetAutoSize(false);
    b->SetCenter(c.Center);
    Load(*b->Glyph(), c.BitmapWidth, c.BitmapHeight, Gradient);
    TBitmap& shot = Render();
    // Makes sure painting has not resized the control, since the loops below take the size from
    // the row.
    ASSERT_EQ(b->Width(), c.ControlWidth);
    int wrong = 0;
    // Starts two pixels outside the control and ends two beyond it, so drawing that spills over an
    // edge is caught as well.
    for (int y = -2; y < c.ControlHeight + 2; ++y)
        for (int x = -2; x < c.ControlWidth + 2; ++x) {
            // Turns a pixel of the control into the pixel of the bitmap lying there. With an
            // origin of -1, column 0 shows bitmap column 1 and column 19 shows column 20, which
            // leaves columns 21 and 22 of a 23-wide bitmap out.
            int bx = x - c.X, by = y - c.Y;
            bool inside = x >= 0 && y >= 0 && x < c.ControlWidth && y < c.ControlHeight;
            bool onBitmap = bx >= 0 && by >= 0 && bx < c.BitmapWidth && by < c.BitmapHeight;
            TColor expected = inside && onBitmap ? Gradient(bx, by) : Background;
            // ++wrong is reached for a mismatch alone. The first five are reported one by one and
            // the rest only counted, so a wholly wrong picture does not flood the log.
            if (shot.Pixel(Left + x, Top + y) != expected && ++wrong <= 5)
                ADD_FAILURE() << "at (" << x << ", " << y << ") of the control: " << Hex(shot.Pixel(Left + x, Top + y))
                              << ", expected " << Hex(expected);
        }
    EXPECT_EQ(wrong, 0);
}

// Under AutoSize the centring uses the size the control has just taken, so the offset is 0.
TEST_F(PaintSurface, CentringUnderAutoSizeUsesTheNewSize)
{
    auto* b = AddButton(30, 40, 20, 10);
    b->SetCenter(true);
    // Centred by the old size, 20x10, this 24x14 bitmap would start at (-2, -2) and the control's
    // corner would show Gradient(2, 2).
    Load(*b->Glyph(), 24, 14, Gradient);
    TBitmap& first = Render();
    EXPECT_EQ(b->Width(), 24);
    EXPECT_EQ(b->Height(), 14);
    EXPECT_EQ(Hex(first.Pixel(30, 40)), Hex(Gradient(0, 0)));
    // Pixel (19, 9) of the control is the last one inside the bounds this paint began with; the
    // area gained by the resize is not drawn until a later paint.
    EXPECT_EQ(Hex(first.Pixel(49, 49)), Hex(Gradient(19, 9)));
}

// ---- transparency --------------------------------------------------------------------------------

constexpr TColor Key = RGB(34, 5, 213), Other = RGB(0, 255, 0);

// A frame of the key colour round a body; the bottom-left pixel is the key, one body pixel is Other.
TColor Framed(int x, int y)
{
    // The frame is one pixel wide and holds every pixel of the key colour. Elsewhere Gradient's
    // blue of 99 cannot match the key's 213, so nothing in the body drops out by accident.
    if (x == 0 || y == 0 || x == 9 || y == 9)
        return Key;
    // The single pixel of this colour. When Other is the colour left out, this is the one pixel
    // that shows the background, and the whole frame is drawn.
    if (x == 4 && y == 4)
        return Other;
    return Gradient(x, y);
}

struct TTransparencyCase {
    const char* Name;
    bool Transparent;
    TColor SetColor;    // clDefault: the bitmap's bottom-left pixel decides
    TColor SeeThrough;  // clNone: every pixel drawn
};

void PrintTo(const TTransparencyCase& c, std::ostream* os) { *os << c.Name; }

class TransparentDrawing : public PaintSurface, public testing::WithParamInterface<TTransparencyCase> {};

// The last row sets a colour on a bitmap that is drawn opaque. The colour must then have no
// effect, and pixel (4, 4) is drawn like the rest.
INSTANTIATE_TEST_SUITE_P(Table, TransparentDrawing, testing::Values(
    TTransparencyCase{"OpaqueDrawsTheKeyColour", false, clDefault, clNone},
    TTransparencyCase{"BottomLeftColourLeftOut", true, clDefault, Key},
    TTransparencyCase{"ColourSetOnTheBitmapLeftOut", true, Other, Other},
    TTransparencyCase{"SetColourIgnoredWhenOpaque", false, Other, clNone}),
    [](const testing::TestParamInfo<TTransparencyCase>& info) { return std::string(info.param.Name); });

// The source goes through SetGlyph, so a colour set on it comes along with the copy.
TEST_P(TransparentDrawing, LeavesOutExactlyTheTransparentColour)
{
    const TTransparencyCase& c = GetParam();
    auto* b = AddButton(50, 20, 10, 10);
    b->SetTransparent(c.Transparent);
    TBitmap source;
    Load(source, 10, 10, Framed);
    // Setting a colour overrides the bottom-left rule, so the default is left untouched rather
    // than assigned.
    if (c.SetColor != clDefault)
        source.SetTransparentColor(c.SetColor);
    b->SetGlyph(&source);
    for (int pass = 0; pass < 2; ++pass) { // the second draws from the kept mask
        TBitmap& shot = Render();
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) {
                // clNone equals no colour that Framed returns, so the opaque rows expect every
                // pixel to be drawn.
                TColor expected = Framed(x, y) == c.SeeThrough ? Background : Framed(x, y);
                ASSERT_EQ(Hex(shot.Pixel(50 + x, 20 + y)), Hex(expected)) << "pass " << pass << " at (" << x << ", " << y << ")";
            }
    }
}

// A 1-bit bitmap file: black and white, each row padded to 32 bits.
std::vector<std::uint8_t> MakeMonochromeBmp(int width, int height, bool (*white)(int x, int y))
{
    // Each pixel is an index into a palette of two: 0 is black and 1 is white.
    return bmp::Uncompressed(width, height, 1, [white](int x, int y) { return white(x, y) ? 1u : 0u; },
                             [](std::uint32_t i) { return i == 0 ? 0x000000u : 0xFFFFFFu; });
}

// A monochrome bitmap leaves out white, even with a black bottom-left pixel.
TEST_F(PaintSurface, MonochromeBitmapLeavesOutWhite)
{
    auto* b = AddButton(50, 20, 8, 8);
    // A chequerboard whose bottom-left pixel, (0, 7), is black. A drawing that took its key from
    // that pixel would leave out black and draw white, the reverse of what is checked.
    auto white = [](int x, int y) { return (x + y) % 2 == 0 && !(x == 0 && y == 7); };
    auto bytes = MakeMonochromeBmp(8, 8, white);
    b->Glyph()->LoadFromBmp(bytes.data(), bytes.size());
    b->SetTransparent(true);
    TBitmap& shot = Render();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(Hex(shot.Pixel(50 + x, 20 + y)), Hex(white(x, y) ? Background : clBlack)) << "at (" << x << ", " << y << ")";
}

// The mask is kept for speed; a new image must not be drawn through the old one.
TEST_F(PaintSurface, NewImageGetsANewMask)
{
    auto* b = AddButton(50, 20, 10, 10);
    b->SetTransparent(true);
    Load(*b->Glyph(), 10, 10, Framed);
    // This draw builds the mask for the first image; without it there would be no old mask to go
    // wrong.
    Render();
    // Differs from the first image in the bottom-left pixel alone. The key colour becomes Other,
    // so (0, 9) and (4, 4) must now be left out and the frame drawn.
    Load(*b->Glyph(), 10, 10, [](int x, int y) { return x == 0 && y == 9 ? Other : Framed(x, y); });
    TBitmap& shot = Render();
    EXPECT_EQ(Hex(shot.Pixel(50, 29)), Hex(Background)) << "the new bottom-left colour is left out";
    EXPECT_EQ(Hex(shot.Pixel(54, 24)), Hex(Background));
    EXPECT_EQ(Hex(shot.Pixel(50, 20)), Hex(Key)) << "the old key colour is drawn now";
}

// Transparent is applied to the drawn bitmap on every draw, not only when it is assigned.
TEST_F(PaintSurface, DrawnBitmapFollowsTheTransparentPropertyAtEachDraw)
{
    auto* b = AddButton(50, 20, 10, 10);
    // A checked check box draws GlyphDown, so Glyph is not drawn in this test. That makes it
    // possible to see that the flag reaches one bitmap and not the other.
    b->SetCheckBox(true);
    b->SetCheck(true);
    Load(*b->GlyphDown(), 10, 10, Framed);
    b->SetTransparent(true);
    EXPECT_FALSE(b->GlyphDown()->Transparent()) << "loaded in place, the bitmap keeps its own flag until drawn";
    // The button's top-left pixel belongs to the frame, so it shows the background when the key
    // colour is left out and Key when it is drawn.
    EXPECT_EQ(Hex(Render().Pixel(50, 20)), Hex(Background));
    EXPECT_TRUE(b->GlyphDown()->Transparent());
    EXPECT_FALSE(b->Glyph()->Transparent()) << "only the drawn bitmap takes the flag";
    b->SetTransparent(false);
    EXPECT_EQ(Hex(Render().Pixel(50, 20)), Hex(Key));
    EXPECT_FALSE(b->GlyphDown()->Transparent());
}

TEST_F(PaintSurface, EmptyDrawnBitmapTakesTheFlagToo)
{
    // Glyph is filled but not selected; the selected GlyphDown stays empty. The paint must still
    // hand it the flag, draw nothing and leave the size alone.
    auto* b = AddButton(50, 20, 10, 10);
    Fill(*b->Glyph(), 10, 10, Red);
    b->SetCheckBox(true);
    b->SetCheck(true);
    b->SetTransparent(true);
    ASSERT_TRUE(b->GlyphDown()->Empty());
    EXPECT_EQ(Hex(Render().Pixel(55, 25)), Hex(Background));
    EXPECT_TRUE(b->GlyphDown()->Transparent());
    EXPECT_EQ(b->Width(), 10) << "an empty bitmap sizes nothing";
}

// ---- the main form at start ------------------------------------------------------------------------

struct TStartCase {
    const char* Button;
    // A pointer to member, because the table is built before any form exists. The test applies it
    // to Form1 once the form has been created.
    TQLXImageButton* TForm1::*Field;
    // The resource that holds the expected picture, which says which of the button's bitmaps
    // should be on show. Button 8 is the one row that expects GlyphDown.
    const char* Bitmap;
    bool Transparent;
};

void PrintTo(const TStartCase& c, std::ostream* os) { *os << c.Button << " shows " << c.Bitmap; }

class MainFormAtStart : public TFreshApplication, public testing::WithParamInterface<TStartCase> {};

INSTANTIATE_TEST_SUITE_P(Buttons, MainFormAtStart, testing::Values(
    TStartCase{"QLXImageButton1", &TForm1::QLXImageButton1, "QLXImageButton1.Glyph", false},
    TStartCase{"QLXImageButton2", &TForm1::QLXImageButton2, "QLXImageButton2.Glyph", false},
    TStartCase{"QLXImageButton3", &TForm1::QLXImageButton3, "QLXImageButton3.Glyph", false},
    TStartCase{"QLXImageButton8", &TForm1::QLXImageButton8, "QLXImageButton8.GlyphDown", false},
    TStartCase{"QLXImageButton9", &TForm1::QLXImageButton9, "QLXImageButton9.Glyph", true}),
    [](const testing::TestParamInfo<TStartCase>& info) { return std::string(info.param.Button); });

// The first rendering of the form as loaded, compared pixel by pixel with the committed bitmap.
TEST_P(MainFormAtStart, ButtonShowsItsBitmapPixelForPixel)
{
    const TStartCase& c = GetParam();
    Application->CreateForm(Form1);
    TQLXImageButton* b = Form1->*c.Field;
    ASSERT_NE(b, nullptr);
    TBitmap expected;
    LoadResourceBitmap(expected, c.Bitmap);
    // Both sizes are checked before the loops, which use the bitmap's size to address pixels of
    // the form.
    ASSERT_EQ(b->Width(), expected.Width());
    ASSERT_EQ(b->Height(), expected.Height());
    TBitmap shot;
    Form1->PaintTo(shot);
    // The form's colour may be a system colour, which is not an RGB value until ColorToRGB has
    // resolved it; pixels read back are plain RGB.
    TColor face = ColorToRGB(Form1->Color());
    // By the same rule as elsewhere, the bottom-left pixel of the bitmap names the colour left
    // out.
    TColor key = expected.Pixel(0, expected.Height() - 1);
    int wrong = 0, seeThrough = 0;
    for (int y = 0; y < expected.Height(); ++y)
        for (int x = 0; x < expected.Width(); ++x) {
            TColor want = expected.Pixel(x, y);
            if (c.Transparent && want == key) {
                want = face;
                // Counted so that the transparent row cannot pass on a bitmap in which no pixel
                // was left out.
                ++seeThrough;
            }
            TColor got = shot.Pixel(b->Left() + x, b->Top() + y);
            if (c.Transparent) {
                EXPECT_NE(got, Key) << "the blue backdrop shows at (" << x << ", " << y << ")";
            }
            if (got != want && ++wrong <= 5)
                ADD_FAILURE() << "at (" << x << ", " << y << "): " << Hex(got) << ", expected " << Hex(want);
        }
    EXPECT_EQ(wrong, 0);
    if (c.Transparent) {
        EXPECT_GT(seeThrough, 0);
    }
}

TEST_F(TFreshApplication, MainFormBackdropsAreAsDrawn)
{
    Application->CreateForm(Form1);
    TBitmap shot;
    Form1->PaintTo(shot);
    // Button 8 is checked and opaque: its blue backdrop is on screen; button 9 is see-through.
    EXPECT_EQ(Hex(shot.Pixel(176, 64 + 39)), Hex(Key));
    EXPECT_EQ(Hex(shot.Pixel(232, 64 + 39)), Hex(ColorToRGB(clBtnFace)));
}

// ---- size follows the drawn bitmap -----------------------------------------------------------------

struct TGrowCase {
    const char* Name;
    // Size of GlyphDown. Glyph is 20x10 in each row.
    int DownWidth, DownHeight; // 0: empty
    // The size expected while the button is held down. With an empty GlyphDown it stays 20x10,
    // since an empty bitmap sizes nothing.
    int PressedWidth, PressedHeight;
};

void PrintTo(const TGrowCase& c, std::ostream* os) { *os << c.Name; }

class AutoSizeWhilePressed : public PaintSurface, public testing::WithParamInterface<TGrowCase> {};

INSTANTIATE_TEST_SUITE_P(Table, AutoSizeWhilePressed, testing::Values(
    TGrowCase{"LargerDownGrows", 30, 16, 30, 16},
    TGrowCase{"NarrowerDownShrinks", 12, 10, 12, 10},
    TGrowCase{"TallerOnlyChangesHeight", 20, 14, 20, 14},
    TGrowCase{"EmptyDownKeepsTheSize", 0, 0, 20, 10}),
    [](const testing::TestParamInfo<TGrowCase>& info) { return std::string(info.param.Name); });

// A push button pressed and released on a shown form: the size follows whichever bitmap is
// drawn, Left and Top stay, and the areas it leaves are repainted with the background.
TEST_P(AutoSizeWhilePressed, SizeFollowsTheBitmapOnScreen)
{
    const TGrowCase& c = GetParam();
    auto* b = AddButton(50, 60, 20, 10);
    Fill(*b->Glyph(), 20, 10, Red);
    if (c.DownWidth)
        Fill(*b->GlyphDown(), c.DownWidth, c.DownHeight, Green);
    ShowAndSettle();
    ASSERT_EQ(b->Width(), 20);

    using TBounds = std::vector<std::array<int, 4>>;
    bool resizes = c.PressedWidth != 20 || c.PressedHeight != 10;
    // Drops the entries left by AddButton, so the list holds just what the press causes.
    b->Bounds.clear();
    b->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakePointParam(2, 2));
    Settle();
    // Both are set whenever either differs, Width first.
    TBounds growing = {{50, 60, c.PressedWidth, 10}, {50, 60, c.PressedWidth, c.PressedHeight}};
    // LargerDownGrows expects (30, 10) and then (30, 16). TallerOnlyChangesHeight expects (20, 10)
    // and then (20, 14): the width is assigned although it does not change. Where the size is
    // already right, no call may be made at all.
    EXPECT_EQ(b->Bounds, resizes ? growing : TBounds{});
    EXPECT_EQ(b->Left(), 50);
    EXPECT_EQ(b->Top(), 60);
    EXPECT_EQ(b->Width(), c.PressedWidth);
    EXPECT_EQ(b->Height(), c.PressedHeight);
    TBitmap& pressed = Render();
    TColor down = c.DownWidth ? Green : Background;
    EXPECT_EQ(Hex(pressed.Pixel(50, 60)), Hex(down));
    // The last pixel of the new size shows that the bitmap reaches the far corner, and the check
    // after it that nothing is drawn one column beyond.
    EXPECT_EQ(Hex(pressed.Pixel(50 + c.PressedWidth - 1, 60 + c.PressedHeight - 1)), Hex(down));
    EXPECT_EQ(Hex(pressed.Pixel(50 + c.PressedWidth, 60)), Hex(Background));

    b->Bounds.clear();
    b->Perform(WM_LBUTTONUP, 0, MakePointParam(2, 2));
    Settle();
    // Width goes back first while the height is still the pressed one, so a 30x16 button passes
    // through 20x16 on its way to 20x10.
    TBounds shrinking = {{50, 60, 20, c.PressedHeight}, {50, 60, 20, 10}};
    EXPECT_EQ(b->Bounds, resizes ? shrinking : TBounds{});
    EXPECT_EQ(b->Width(), 20);
    EXPECT_EQ(b->Height(), 10);
    TBitmap& released = Render();
    // (69, 69) is the last pixel of the 20x10 button at (50, 60). The two checks that follow look
    // at the first column to its right and the first row below it.
    EXPECT_EQ(Hex(released.Pixel(69, 69)), Hex(Red));
    EXPECT_EQ(Hex(released.Pixel(70, 60)), Hex(Background));
    EXPECT_EQ(Hex(released.Pixel(50, 70)), Hex(Background));
}

// Constraints win over the bitmap's size; the size that cannot be reached asks for no repaint,
// so painting does not go round in circles.
TEST_F(PaintSurface, ConstraintsLimitTheAutoSizeWithoutEndlessRepaints)
{
    auto* b = AddButton(50, 60, 10, 10);
    // Caps the 20-wide bitmap at 15, so each paint finds the control narrower than its bitmap. The
    // height is free and becomes 12.
    b->Constraints()->SetMaxWidth(15);
    Fill(*b->Glyph(), 20, 12, Red);
    ShowAndSettle();
    EXPECT_EQ(b->Width(), 15);
    EXPECT_EQ(b->Height(), 12);
    b->Paints = 0;
    b->Invalidate();
    Settle();
    // One request must give exactly one paint. If the attempt to reach width 20 asked for a
    // repaint each time, Settle's rounds would push this count up.
    EXPECT_EQ(b->Paints, 1);
    // Column 64 is the fifteenth and last of the control; column 65 must show the background
    // although the bitmap is wider.
    EXPECT_EQ(Hex(Render().Pixel(64, 71)), Hex(Red));
    EXPECT_EQ(Hex(Render().Pixel(65, 71)), Hex(Background));
}

// The paint that resizes still draws, clipped to the bounds it started with.
TEST_F(PaintSurface, ResizingPaintDrawsWithinTheOldBounds)
{
    auto* b = AddButton(50, 60, 20, 10);
    Fill(*b->Glyph(), 30, 16, Green);
    TBitmap& first = Render();
    // The size has already changed when the first Render returns, but the picture that Render made
    // is still cut to 20x10, as the pixel checks below show.
    EXPECT_EQ(b->Width(), 30);
    EXPECT_EQ(b->Height(), 16);
    EXPECT_EQ(Hex(first.Pixel(69, 69)), Hex(Green));
    EXPECT_EQ(Hex(first.Pixel(70, 60)), Hex(Background));
    EXPECT_EQ(Hex(first.Pixel(50, 70)), Hex(Background));
    // The second paint starts with the new bounds and reaches the last pixel of the 30x16 bitmap,
    // (79, 75).
    EXPECT_EQ(Hex(Render().Pixel(79, 75)), Hex(Green));
}

// ---- repaints ---------------------------------------------------------------------------------------

struct TRepaintCase {
    const char* Name;
    bool Transparent, CheckedCheckBox;
    // Assigning Transparent accounts for one paint, in the opaque row too. The second comes from
    // Glyph, whose flag changes during the first; GlyphDown has no handler that would ask for it.
    int FirstPaints; // after Transparent is set on a shown form
};

void PrintTo(const TRepaintCase& c, std::ostream* os) { *os << c.Name; }

class TransparentRepaint : public PaintSurface, public testing::WithParamInterface<TRepaintCase> {};

INSTANTIATE_TEST_SUITE_P(Table, TransparentRepaint, testing::Values(
    TRepaintCase{"GlyphTurnedTransparentPaintsOnceMore", true, false, 2},
    TRepaintCase{"OpaqueGlyphPaintsOnce", false, false, 1},
    TRepaintCase{"GlyphDownHasNoChangeNotification", true, true, 1}),
    [](const testing::TestParamInfo<TRepaintCase>& info) { return std::string(info.param.Name); });

// Bitmaps loaded in place, as the form reader loads them, keep their own flag until drawn; when
// drawing changes Glyph's flag, Glyph's change handler asks for one more paint, and only once.
TEST_P(TransparentRepaint, FirstTransparentDrawOfGlyphCausesOneMorePaint)
{
    const TRepaintCase& c = GetParam();
    auto* b = AddButton(30, 30, 10, 10);
    // Both bitmaps are loaded, so whichever the row draws has a picture, and both start with a
    // flag the button has not yet changed.
    Load(*b->Glyph(), 10, 10, Framed);
    Load(*b->GlyphDown(), 10, 10, Framed);
    b->SetCheckBox(c.CheckedCheckBox);
    b->SetCheck(c.CheckedCheckBox);
    ShowAndSettle();
    ASSERT_GT(b->Paints, 0);

    // The paints made while the form was being shown are not part of the count.
    b->Paints = 0;
    b->SetTransparent(c.Transparent);
    Settle();
    EXPECT_EQ(b->Paints, c.FirstPaints);
    // By now the bitmap's flag agrees with the button, so drawing changes nothing and each request
    // gives one paint. This would fail if the flag were set afresh, with a notification, at every
    // draw.
    for (int again = 0; again < 2; ++again) {
        b->Paints = 0;
        b->Invalidate();
        Settle();
        EXPECT_EQ(b->Paints, 1);
    }
}

// ---- the design-time frame --------------------------------------------------------------------------

struct TFrameCase {
    const char* Name;
    int GlyphSize; // square; 0: empty
    bool Center, Transparent;
    // False where the glyph hides the frame completely. The glyph is drawn after the frame, so a
    // covering one leaves no dash visible.
    bool FrameShows;
};

void PrintTo(const TFrameCase& c, std::ostream* os) { *os << c.Name; }

class DesignFrame : public PaintSurface, public testing::WithParamInterface<TFrameCase> {};

INSTANTIATE_TEST_SUITE_P(Table, DesignFrame, testing::Values(
    TFrameCase{"EmptyGlyph", 0, false, false, true},
    TFrameCase{"SmallerGlyphAtTheCorner", 10, false, false, true},
    TFrameCase{"OffCentreGlyph", 10, true, false, true},
    TFrameCase{"TransparentGlyphShowsTheFrameUnderItsKeyColour", 10, false, true, true},
    TFrameCase{"GlyphAsLargeAsTheControlCoversIt", 40, false, false, false}),
    [](const testing::TestParamInfo<TFrameCase>& info) { return std::string(info.param.Name); });

// The frame is drawn with the pen's mode set to the raster AND over a coloured background: black
// dashes on the outermost pixels, gaps and the white fill leaving the pixels beneath unchanged.
TEST_P(DesignFrame, BlackDashesOnTheOutermostPixelsOnly)
{
    const TFrameCase& c = GetParam();
    constexpr int Left = 20, Top = 30, W = 40, H = 40;
    auto* b = AddButton(Left, Top, W, H);
    // AutoSize would shrink the button to its glyph, and the uncovered frame that most rows look
    // at would not exist.
    b->SetAutoSize(false);
    b->SetCenter(c.Center);
    b->SetTransparent(c.Transparent);
    if (c.GlyphSize)
        Load(*b->Glyph(), c.GlyphSize, c.GlyphSize, Framed);
    b->SetDesigning(true);
    TBitmap& shot = Render();
    // A 10-pixel glyph centred in 40 starts at 15 and ends at 24, well inside the frame.
    int gx = c.Center ? (W - c.GlyphSize) / 2 : 0, gy = c.Center ? (H - c.GlyphSize) / 2 : 0;
    int dashes = 0, gaps = 0;
    // Goes one pixel beyond the control on every side, to show that the frame stays inside the
    // bounds.
    for (int y = -1; y <= H; ++y)
        for (int x = -1; x <= W; ++x) {
            TColor got = shot.Pixel(Left + x, Top + y);
            bool inside = x >= 0 && y >= 0 && x < W && y < H;
            bool onGlyph = x >= gx && y >= gy && x < gx + c.GlyphSize && y < gy + c.GlyphSize;
            // A key-coloured pixel of a transparent glyph counts as not covered and falls through
            // to the branches below: at (0, 0) the frame may show through it, while at (9, 5) the
            // background must.
            if (inside && onGlyph && !(c.Transparent && Framed(x - gx, y - gy) == Key)) {
                ASSERT_EQ(Hex(got), Hex(Framed(x - gx, y - gy))) << "the glyph is drawn over the frame at (" << x << ", " << y << ")";
            } else if (inside && (x == 0 || y == 0 || x == W - 1 || y == H - 1)) {
                // Accepts a dash or a gap without saying which belongs where, so the exact dash
                // pattern is left open; the counts below then ask for enough of each.
                ASSERT_TRUE(got == clBlack || got == Background) << Hex(got) << " on the frame at (" << x << ", " << y << ")";
                (got == clBlack ? dashes : gaps)++;
            } else {
                ASSERT_EQ(Hex(got), Hex(Background)) << "at (" << x << ", " << y << ")";
            }
        }
    if (c.FrameShows) {
        EXPECT_GT(dashes, 10);
        EXPECT_GT(gaps, 5) << "a dashed pen leaves gaps";
    } else {
        // No pixel of the outline was reached uncovered, so neither count has moved.
        EXPECT_EQ(dashes + gaps, 0);
    }
    if (c.GlyphSize == 0) {
        EXPECT_EQ(Hex(shot.Pixel(Left, Top)), Hex(clBlack)) << "the dash pattern starts at the top-left corner";
    }
}

// The designer sets the pen's style, then its mode, then its width, and the settings stay on the
// canvas from one paint to the next; a running control leaves the pen alone.
TEST_F(PaintSurface, DesignerLeavesThePenDashedAndMasking)
{
    auto* b = AddButton(20, 30, 40, 40);
    TPen* pen = b->Canvas()->Pen();
    // A width other than the 1 the designer sets, so that its change is visible in the record and
    // a running paint can be shown to leave it alone.
    pen->SetWidth(3);
    Render();
    EXPECT_EQ(pen->Style(), psSolid);
    EXPECT_EQ(pen->Mode(), pmCopy);
    EXPECT_EQ(pen->Width(), 3);

    // The pen's settings just after a change. Keeping all three in each entry reveals the order:
    // the first must still show the old mode and width.
    struct TPenState {
        TPenStyle Style;
        TPenMode Mode;
        int Width;
        bool operator==(const TPenState&) const = default;
    };
    std::vector<TPenState> changes;
    // Fills the list from inside the paint, once for each change the pen reports.
    pen->OnChange = [&](TObject*) { changes.push_back({pen->Style(), pen->Mode(), pen->Width()}); };
    b->SetDesigning(true);
    Render();
    // Exactly three changes. Any other pen setting altered with a notification would add an entry
    // and fail the comparison.
    std::vector<TPenState> expected = {{psDash, pmCopy, 3}, {psDash, pmMask, 3}, {psDash, pmMask, 1}};
    EXPECT_TRUE(changes == expected) << changes.size() << " changes";
    // The handler refers to locals of this test, while the button and its pen live until TearDown,
    // so it has to be taken off before the test returns.
    pen->OnChange = nullptr;
    EXPECT_EQ(b->Canvas()->Pen()->Style(), psDash);
    EXPECT_EQ(b->Canvas()->Pen()->Mode(), pmMask);
    EXPECT_EQ(b->Canvas()->Pen()->Width(), 1);
    EXPECT_EQ(b->Canvas()->Pen()->Color(), clBlack);
    EXPECT_EQ(b->Canvas()->Brush()->Color(), clWhite);
}

// ---- the canvas --------------------------------------------------------------------------------------

struct TRectangleCase {
    const char* Name;
    TPenMode Mode;
    TPenStyle Style;
    int Width;
    TColor Pen, Brush;
    TBrushStyle BrushStyle;
    // The colours left on the form after the pen's mode has combined pen or brush with the
    // background.
    TColor Outline, Fill; // expected over Background
};

void PrintTo(const TRectangleCase& c, std::ostream* os) { *os << c.Name; }

class CanvasRectangle : public PaintSurface, public testing::WithParamInterface<TRectangleCase> {};

// Bit patterns chosen so that an AND with the background differs from both operands in at least
// one channel.
constexpr TColor PenBits = RGB(0x0F, 0xF0, 0xFF), BrushBits = RGB(0xF0, 0x0F, 0x3C);
// The hexadecimal results in the mask row were worked out from this background, so a change to
// Background stops the build here instead of giving puzzling failures.
static_assert(Background == RGB(0xC8, 0x78, 0x3C));

// The mask row ANDs channel by channel with the background C8, 78, 3C. The pen 0F, F0, FF gives
// 08, 70, 3C and the brush F0, 0F, 3C gives C0, 08, 3C.
INSTANTIATE_TEST_SUITE_P(Table, CanvasRectangle, testing::Values(
    TRectangleCase{"CopyPaintsPenAndBrush", pmCopy, psSolid, 1, Red, Blue, bsSolid, Red, Blue},
    TRectangleCase{"MaskAndsPenAndBrushWithThePixels", pmMask, psSolid, 1, PenBits, BrushBits, bsSolid,
                   RGB(0x08, 0x70, 0x3C), RGB(0xC0, 0x08, 0x3C)},
    TRectangleCase{"MaskWithWhiteBrushKeepsTheInside", pmMask, psSolid, 1, clBlack, clWhite, bsSolid, clBlack, Background},
    TRectangleCase{"ClearBrushKeepsTheInside", pmCopy, psSolid, 1, Red, Blue, bsClear, Red, Background},
    TRectangleCase{"InsideFramePenKeepsItsWidthInsideTheBounds", pmCopy, psInsideFrame, 2, Red, Blue, bsSolid, Red, Blue},
    TRectangleCase{"DashedWithWidthTwoIsSolid", pmCopy, psDash, 2, Red, Blue, bsSolid, Red, Blue}),
    [](const testing::TestParamInfo<TRectangleCase>& info) { return std::string(info.param.Name); });

TEST_P(CanvasRectangle, OutlinesAndFillsThroughThePenMode)
{
    const TRectangleCase& c = GetParam();
    // The canvas starts at the probe's corner, so the rectangle's (2, 3) is the form's (102, 53).
    // The lambda holds the row by reference and runs inside the Render below.
    AddProbe(100, 50, 30, 30, [&](TCanvas& canvas) {
        canvas.Pen()->SetMode(c.Mode);
        canvas.Pen()->SetStyle(c.Style);
        canvas.Pen()->SetWidth(c.Width);
        canvas.Pen()->SetColor(c.Pen);
        canvas.Brush()->SetColor(c.Brush);
        canvas.Brush()->SetStyle(c.BrushStyle);
        canvas.Rectangle(2, 3, 14, 11); // right and bottom edges exclusive
    });
    TBitmap& shot = Render();
    auto at = [&](int x, int y) { return Hex(shot.Pixel(100 + x, 50 + y)); };
    int w = c.Width;
    // One round per pixel of pen width, moving inward from the edge. For width 2 the corners
    // checked are (2, 3) and (3, 4), then (13, 10) and (12, 9), so the outline must grow inward
    // and not outward.
    for (int i = 0; i < w; ++i) {
        EXPECT_EQ(at(2 + i, 3 + i), Hex(c.Outline)) << "top-left, ring " << i;
        EXPECT_EQ(at(13 - i, 10 - i), Hex(c.Outline)) << "bottom-right, ring " << i;
        EXPECT_EQ(at(8, 3 + i), Hex(c.Outline));
        EXPECT_EQ(at(2 + i, 7), Hex(c.Outline));
    }
    // The first pixel inside the outline. For width 1 that is (3, 4), for width 2 it is (4, 5).
    EXPECT_EQ(at(2 + w, 3 + w), Hex(c.Fill));
    EXPECT_EQ(at(8, 7), Hex(c.Fill));
    EXPECT_EQ(at(13 - w, 10 - w), Hex(c.Fill));
    EXPECT_EQ(at(14, 7), Hex(Background)) << "the right edge is exclusive";
    EXPECT_EQ(at(8, 11), Hex(Background)) << "the bottom edge is exclusive";
    EXPECT_EQ(at(1, 7), Hex(Background));
    EXPECT_EQ(at(8, 2), Hex(Background));
}

// A clear pen draws no outline, and the fill leaves out the right column and the bottom row.
TEST_F(PaintSurface, RectangleWithAClearPenFillsOnePixelShort)
{
    AddProbe(100, 50, 30, 30, [](TCanvas& canvas) {
        canvas.Pen()->SetStyle(psClear);
        canvas.Brush()->SetColor(Blue);
        canvas.Rectangle(2, 3, 14, 11);
    });
    TBitmap& shot = Render();
    for (int y = 2; y <= 11; ++y)
        for (int x = 1; x <= 14; ++x) {
            // From (2, 3, 14, 11) the fill covers columns 2 to 12 and rows 3 to 9. With a visible
            // pen the outline would also take column 13 and row 10.
            bool filled = x >= 2 && x < 13 && y >= 3 && y < 10;
            ASSERT_EQ(Hex(shot.Pixel(100 + x, 50 + y)), Hex(filled ? Blue : Background)) << "at (" << x << ", " << y << ")";
        }
}

// Every binary raster operation of the pen, outline and fill alike, against its bitwise meaning.
struct TModeCase {
    const char* Name;
    TPenMode Mode;
    // Works on one channel, with source for pen or brush and dest for the pixel beneath. The
    // complements give negative integers, so the caller keeps the low eight bits.
    int (*Combine)(int source, int dest);
};

void PrintTo(const TModeCase& c, std::ostream* os) { *os << c.Name; }

class PenModes : public PaintSurface, public testing::WithParamInterface<TModeCase> {};

INSTANTIATE_TEST_SUITE_P(Table, PenModes, testing::Values(
    TModeCase{"pmBlack", pmBlack, [](int, int) { return 0; }},
    TModeCase{"pmWhite", pmWhite, [](int, int) { return 0xFF; }},
    TModeCase{"pmNop", pmNop, [](int, int d) { return d; }},
    TModeCase{"pmNot", pmNot, [](int, int d) { return ~d; }},
    TModeCase{"pmCopy", pmCopy, [](int s, int) { return s; }},
    TModeCase{"pmNotCopy", pmNotCopy, [](int s, int) { return ~s; }},
    TModeCase{"pmMergePenNot", pmMergePenNot, [](int s, int d) { return s | ~d; }},
    TModeCase{"pmMaskPenNot", pmMaskPenNot, [](int s, int d) { return s & ~d; }},
    TModeCase{"pmMergeNotPen", pmMergeNotPen, [](int s, int d) { return ~s | d; }},
    TModeCase{"pmMaskNotPen", pmMaskNotPen, [](int s, int d) { return ~s & d; }},
    TModeCase{"pmMerge", pmMerge, [](int s, int d) { return s | d; }},
    TModeCase{"pmNotMerge", pmNotMerge, [](int s, int d) { return ~(s | d); }},
    TModeCase{"pmMask", pmMask, [](int s, int d) { return s & d; }},
    TModeCase{"pmNotMask", pmNotMask, [](int s, int d) { return ~(s & d); }},
    TModeCase{"pmXor", pmXor, [](int s, int d) { return s ^ d; }},
    TModeCase{"pmNotXor", pmNotXor, [](int s, int d) { return ~(s ^ d); }}),
    [](const testing::TestParamInfo<TModeCase>& info) { return std::string(info.param.Name); });

TEST_P(PenModes, CombineWithThePixelsBitByBit)
{
    const TModeCase& c = GetParam();
    // Combining channel by channel equals combining the whole colour, because bitwise operations
    // carry nothing from one bit to the next. For pmNot the background's red, 0xC8, becomes 0x37
    // once masked.
    auto combined = [&](TColor source) {
        return RGB(c.Combine(GetRValue(source), GetRValue(Background)) & 0xFF,
                   c.Combine(GetGValue(source), GetGValue(Background)) & 0xFF,
                   c.Combine(GetBValue(source), GetBValue(Background)) & 0xFF);
    };
    AddProbe(100, 50, 30, 30, [&](TCanvas& canvas) {
        canvas.Pen()->SetMode(c.Mode);
        canvas.Pen()->SetColor(PenBits);
        canvas.Brush()->SetColor(BrushBits);
        canvas.Rectangle(0, 0, 10, 10);
    });
    TBitmap& shot = Render();
    // Two opposite corners stand for the outline and the centre for the fill; both must go through
    // the same mode, each with its own source colour.
    EXPECT_EQ(Hex(shot.Pixel(100, 50)), Hex(combined(PenBits)));
    EXPECT_EQ(Hex(shot.Pixel(109, 59)), Hex(combined(PenBits)));
    EXPECT_EQ(Hex(shot.Pixel(105, 55)), Hex(combined(BrushBits)));
    EXPECT_EQ(Hex(shot.Pixel(110, 55)), Hex(Background));
}

// ---- the form's paint cycle ----------------------------------------------------------------------------

auto FillWith(TColor color)
{
    // Holds the colour by value, so the painter stays valid after FillWith has returned.
    return [color](TCanvas& canvas) {
        canvas.Brush()->SetColor(color);
        // Far larger than any probe, so what ends up coloured is decided by the clipping and not
        // by the call.
        canvas.FillRect(-1000, -1000, 1000, 1000);
    };
}

// Each control draws from its own top-left corner and only inside its bounds.
TEST_F(PaintSurface, EachControlDrawsAtItsOriginClippedToItsBounds)
{
    AddProbe(40, 30, 10, 8, [](TCanvas& canvas) {
        FillWith(Red)(canvas);
        canvas.Brush()->SetColor(Green);
        // A single pixel at (2, 3) of the control, which must appear at (42, 33) on the form. It
        // shows the origin, while the red fill shows the clipping.
        canvas.FillRect(2, 3, 3, 4);
    });
    TBitmap& shot = Render();
    for (int y = 28; y < 40; ++y)
        for (int x = 38; x < 52; ++x) {
            bool inside = x >= 40 && x < 50 && y >= 30 && y < 38;
            TColor expected = x == 42 && y == 33 ? Green : inside ? Red : Background;
            ASSERT_EQ(Hex(shot.Pixel(x, y)), Hex(expected)) << "at (" << x << ", " << y << ")";
        }
}

TEST_F(PaintSurface, LaterCreatedControlsPaintOverEarlierOnes)
{
    AddProbe(10, 10, 30, 30, FillWith(Red));
    AddProbe(20, 20, 30, 30, FillWith(Green));
    AddProbe(30, 30, 30, 30, FillWith(Blue));
    TBitmap& shot = Render();
    EXPECT_EQ(Hex(shot.Pixel(15, 15)), Hex(Red));
    EXPECT_EQ(Hex(shot.Pixel(25, 25)), Hex(Green));
    EXPECT_EQ(Hex(shot.Pixel(35, 35)), Hex(Blue));
    // Inside the green square but above the blue one, so green must still be there: the later
    // control covers its own area and no more.
    EXPECT_EQ(Hex(shot.Pixel(45, 25)), Hex(Green));
}

TEST_F(PaintSurface, WindowedControlsStayAboveWindowlessOnes)
{
    // The edit box is created before the probe and overlapped by it. By creation order alone the
    // probe would cover it, but a control with a window of its own must stay on top.
    auto* edit = new TEdit(Form);
    edit->SetParent(Form);
    edit->SetBounds(60, 60, 50, 20);
    AddProbe(50, 50, 80, 40, FillWith(Red));
    TBitmap& shot = Render();
    // Inside the probe and outside the edit box, which proves that the probe was painted at all.
    EXPECT_EQ(Hex(shot.Pixel(55, 55)), Hex(Red));
    EXPECT_NE(Hex(shot.Pixel(85, 70)), Hex(Red));
    EXPECT_NE(Hex(shot.Pixel(61, 61)), Hex(Red));
}

TEST_F(PaintSurface, HiddenAndEmptyControlsAreNotPainted)
{
    auto* hidden = AddProbe(10, 10, 20, 20, FillWith(Red));
    hidden->SetVisible(false);
    // Visible but zero pixels wide, so there is no area in which its Paint could draw.
    auto* empty = AddProbe(40, 10, 0, 20, FillWith(Red));
    TBitmap& shot = Render();
    EXPECT_EQ(hidden->Paints, 0);
    EXPECT_EQ(empty->Paints, 0);
    EXPECT_EQ(Hex(shot.Pixel(15, 15)), Hex(Background));
}

// An exception from one control's painting reaches the application's report; the rest still paint.
TEST_F(PaintSurface, ExceptionFromPaintIsReportedAndTheCycleGoesOn)
{
    // Collects the message boxes the application would show, so the report can be read by the test
    // and does not wait for an answer.
    TBoxRecorder boxes;
    AddProbe(10, 10, 20, 20, [](TCanvas&) { throw Exception("Canvas failed"); });
    AddProbe(40, 10, 20, 20, FillWith(Green));
    TBitmap& shot = Render();
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    // Looks for the text within the message, because the report may add to it; a full stop, for
    // instance, would not matter.
    EXPECT_NE(boxes.Boxes[0].Text.find("Canvas failed"), std::string::npos);
    EXPECT_EQ(Hex(shot.Pixel(45, 15)), Hex(Green));
}

// Repaint requests cover only the control's own area: controls elsewhere are not painted again.
TEST_F(PaintSurface, InvalidateRepaintsOnlyTheControlsArea)
{
    auto* a = AddProbe(10, 10, 20, 20);
    // Shares the square from (25, 25) to (29, 29) with the first probe. A repaint of that probe
    // must therefore paint this one too, or the shared part would be lost.
    auto* overlapping = AddProbe(25, 25, 20, 20);
    auto* apart = AddProbe(120, 10, 20, 20);
    auto* atNewPlace = AddProbe(120, 90, 20, 20);
    // Needs the real window, since rendering into a bitmap paints every control whatever was
    // invalidated.
    ShowAndSettle();
    ASSERT_GT(apart->Paints, 0);
    auto reset = [&] { a->Paints = overlapping->Paints = apart->Paints = atNewPlace->Paints = 0; };

    reset();
    a->Invalidate();
    Settle();
    EXPECT_EQ(a->Paints, 1);
    EXPECT_EQ(overlapping->Paints, 1);
    EXPECT_EQ(apart->Paints, 0);
    EXPECT_EQ(atNewPlace->Paints, 0);

    // Moving repaints the area left and the area taken.
    reset();
    a->SetBounds(125, 95, 20, 20);
    Settle();
    // One paint, although two separate areas have been invalidated: both are dealt with in the
    // same cycle.
    EXPECT_EQ(a->Paints, 1);
    EXPECT_EQ(overlapping->Paints, 1);
    EXPECT_EQ(atNewPlace->Paints, 1);
    EXPECT_EQ(apart->Paints, 0);

    reset();
    // The same bounds again: the comparison has to happen before a repaint is requested, not
    // after.
    a->SetBounds(125, 95, 20, 20);
    Settle();
    EXPECT_EQ(a->Paints + overlapping->Paints + atNewPlace->Paints, 0) << "unchanged bounds repaint nothing";
}

// ---- captions ------------------------------------------------------------------------------------

class TCountingLabel : public TLabel {
public:
    using TLabel::TLabel;
    int Paints = 0;
    // Gathered as in TPaintCounter, around the inherited Paint alone.
    int Allocations = 0;
    void Paint() override
    {
        ++Paints;
        int before = gAllocations;
        gCountAllocations = true;
        TLabel::Paint();
        gCountAllocations = false;
        Allocations += gAllocations - before;
    }
};

struct TCaptionCase {
    const char* Name;
    const char* FontName;
    // Negative, as in Windows fonts: the height of the characters themselves, without the internal
    // leading that a positive value includes.
    int Height;
    TFontStyles Style;
    TColor Color;
    bool Transparent;
    const char* Caption;
    const char* Then; // a second caption, once the first has been painted
};

void PrintTo(const TCaptionCase& c, std::ostream* os) { *os << c.Name; }

// Checks the label's own painting against a simple drawing of the same caption on the same form.
// The second picture serves as the reference, so no expected pixels have to be stored for any
// font.
class CaptionPixels : public PaintSurface, public testing::WithParamInterface<TCaptionCase> {
protected:
    // The caption drawn the plain way, by the canvas laying the text out there and then.
    static void PaintDirectly(TCanvas& c, const TLabel& l)
    {
        // An opaque label covers its whole rectangle first; a see-through one leaves the form
        // beneath.
        if (!l.Transparent()) {
            c.Brush()->SetStyle(bsSolid);
            c.Brush()->SetColor(l.Color());
            c.FillRect(0, 0, l.Width(), l.Height());
        }
        // With a clear brush, TextOut sets the characters without filling the box behind them,
        // which a see-through label needs.
        c.Brush()->SetStyle(bsClear);
        c.Font()->Assign(l.Font());
        String text;
        const String& caption = l.Caption();
        for (std::size_t i = 0; i < caption.size(); ++i) {
            // An ampersand is dropped and the character after it taken as it stands: "&Save" gives
            // "Save" and "&&Done" gives "&Done". One at the very end has nothing to mark and is
            // kept.
            if (caption[i] == '&' && i + 1 < caption.size())
                ++i;
            text += caption[i];
        }
        c.TextOut(0, 0, text);
    }
    // Differing pixels between the label's own paint and the plain way, over the whole form.
    int Differences(TCountingLabel* label)
    {
        // A bitmap of its own, because Render below overwrites Shot with the second picture.
        TBitmap cached;
        Form->PaintTo(cached);
        // The label is hidden for the second picture; otherwise both texts would be drawn in the
        // same place and a see-through label would hide its own errors.
        label->SetVisible(false);
        // Takes the label's exact rectangle, so a caption too long for it is clipped at the same
        // pixel in both pictures.
        TProbe* plain = AddProbe(label->Left(), label->Top(), label->Width(), label->Height(),
                                 [label](TCanvas& c) { PaintDirectly(c, *label); });
        TBitmap& direct = Render();
        int wrong = 0;
        for (int y = 0; y < direct.Height(); ++y)
            for (int x = 0; x < direct.Width(); ++x)
                wrong += cached.Pixel(x, y) != direct.Pixel(x, y);
        // Removed at once, or it would go on painting over the label in the comparisons that
        // follow.
        delete plain;
        label->SetVisible(true);
        return wrong;
    }
};

INSTANTIATE_TEST_SUITE_P(Table, CaptionPixels, testing::Values(
    TCaptionCase{"Label1", "굴림", -16, fsBold, clWindowText, false, "CheckBox                      투명  ", "투명 CheckBox"},
    TCaptionCase{"Label2", "굴림", -16, fsBold, clWindowText, false, "ImageButton   2-Image,  3-Image", "3-Image"},
    TCaptionCase{"RegularSeeThrough", "굴림", -12, 0, RGB(0, 0, 160), true, "가나다 abc &Save", "&&Done 끝"},
    TCaptionCase{"AbsentFaceDecorated", "Tahoma", -11, fsItalic | fsUnderline, clWindowText, false, "Underlined && 밑줄", "x"},
    TCaptionCase{"BoldStruckSeeThrough", "굴림", -16, fsBold | fsStrikeOut | fsUnderline, Red, true, "굵게  두 칸", "One  two"}),
    [](const testing::TestParamInfo<TCaptionCase>& info) { return std::string(info.param.Name); });

// A caption paints exactly the pixels the canvas would lay out on the spot, before and after a
// change of caption or font; after its first paint it allocates nothing, unless underlined or
// struck out.
TEST_P(CaptionPixels, AsTheCanvasWouldSetThemAndWithoutAllocating)
{
    const TCaptionCase& c = GetParam();
    auto* label = new TCountingLabel(Form);
    label->SetParent(Form);
    label->SetLeft(7);
    label->SetTop(20);
    // Detaches the label from the form's font, so that the row's font settings are the ones that
    // count.
    label->SetParentFont(false);
    label->Font()->SetName(c.FontName);
    label->Font()->SetHeight(c.Height);
    label->Font()->SetStyle(c.Style);
    label->Font()->SetColor(c.Color);
    label->SetTransparent(c.Transparent);
    label->SetCaption(c.Caption);
    // A label without width would make both pictures empty and let every comparison pass.
    ASSERT_GT(label->Width(), 0);
    EXPECT_EQ(Differences(label), 0) << "first caption";
    int before = label->Paints;
    // The comparison above has already painted the label once, so whatever it prepares for later
    // paints exists by now and is not counted.
    label->Allocations = 0;
    for (int i = 0; i < 3; ++i)
        Render();
    // Without this a label that was not painted at all would also report zero allocations.
    EXPECT_EQ(label->Paints, before + 3);
    if (PAINT_TEST_COUNTS_ALLOCATIONS && !(c.Style & (fsUnderline | fsStrikeOut))) {
        EXPECT_EQ(label->Allocations, 0);
    }
    label->SetCaption(c.Then);
    EXPECT_EQ(Differences(label), 0) << "second caption";
    // Flips the bold bit: bold rows become regular and regular ones bold. Either way anything kept
    // for the old weight has to be given up.
    label->Font()->SetStyle(c.Style ^ fsBold);
    EXPECT_EQ(Differences(label), 0) << "another weight";
    // AutoSize goes off first, since it would otherwise set the width back to fit the caption.
    label->SetAutoSize(false);
    label->SetWidth(label->Width() / 2);
    EXPECT_EQ(Differences(label), 0) << "cut short";
}

// What the window's backing store holds now, read back through the screen.
QImage WindowContents()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            return w->screen()->grabWindow(w->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    return {};
}

// Repaints of parts of the window, after moves, resizes and state changes, leave it exactly as
// painting the whole window afresh would.
TEST_F(PaintSurface, PartialRepaintsAddUpToAFullOne)
{
    // Pressed, this button grows from 20x10 to 34x22 and reaches beneath the blue probe, so its
    // resize and the probe's move touch the same area.
    auto* a = AddButton(10, 10, 20, 10);
    Fill(*a->Glyph(), 20, 10, Red);
    Fill(*a->GlyphDown(), 34, 22, Green);
    auto* b = AddButton(60, 20, 10, 10);
    b->SetTransparent(true);
    Load(*b->Glyph(), 10, 10, Framed);
    auto* c = AddProbe(25, 15, 30, 30, FillWith(Blue));
    ShowAndSettle();
    a->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakePointParam(2, 2));
    Settle();
    // Both moves happen before the next Settle, so several separate areas are pending at the same
    // time.
    b->SetLeft(90);
    c->SetBounds(40, 50, 12, 12);
    Settle();
    a->Perform(WM_LBUTTONUP, 0, MakePointParam(2, 2));
    Settle();
    QImage screen = WindowContents();
    ASSERT_FALSE(screen.isNull());
    TBitmap& full = Render();
    ASSERT_EQ(screen.width(), full.Width());
    int wrong = 0;
    for (int y = 0; y < full.Height(); ++y)
        for (int x = 0; x < full.Width(); ++x) {
            // Taken apart and put together again, because QRgb and TColor keep red and blue in
            // opposite places.
            QRgb p = screen.pixel(x, y);
            TColor got = RGB(qRed(p), qGreen(p), qBlue(p));
            if (got != full.Pixel(x, y) && ++wrong <= 5)
                ADD_FAILURE() << "at (" << x << ", " << y << "): " << Hex(got) << " on screen, " << Hex(full.Pixel(x, y))
                              << " when painted afresh";
        }
    EXPECT_EQ(wrong, 0);
    // This pixel lay under both the grown button and the probe's first position. Both have left,
    // and neither may leave a trace.
    EXPECT_EQ(Hex(full.Pixel(40, 25)), Hex(Background)) << "the area the grown button left";
}

// ---- nothing allocated while painting ---------------------------------------------------------------

struct TAllocationCase {
    const char* Name;
    // OnScreen repaints through the window; otherwise the form is painted into a bitmap.
    bool Transparent, Center, Designing, OnScreen;
};

void PrintTo(const TAllocationCase& c, std::ostream* os) { *os << c.Name; }

class PaintAllocations : public PaintSurface, public testing::WithParamInterface<TAllocationCase> {};

INSTANTIATE_TEST_SUITE_P(Table, PaintAllocations, testing::Values(
    TAllocationCase{"OpaqueIntoAnImage", false, false, false, false},
    TAllocationCase{"TransparentIntoAnImage", true, false, false, false},
    TAllocationCase{"CentredIntoAnImage", false, true, false, false},
    TAllocationCase{"DesignFrameIntoAnImage", true, true, true, false},
    TAllocationCase{"OpaqueOnScreen", false, false, false, true},
    TAllocationCase{"TransparentOnScreen", true, false, false, true},
    TAllocationCase{"DesignFrameOnScreen", true, true, true, true}),
    [](const testing::TestParamInfo<TAllocationCase>& info) { return std::string(info.param.Name); });

// After the first draw has converted the bitmap and built its mask, painting allocates nothing.
TEST_P(PaintAllocations, NoneAfterTheFirstDraw)
{
    // An ordinary if works because the macro is defined either way; under a sanitizer the count
    // would stay at zero and prove nothing.
    if (!PAINT_TEST_COUNTS_ALLOCATIONS)
        GTEST_SKIP() << "the sanitizer's allocator cannot be counted";
    const TAllocationCase& c = GetParam();
    auto* b = AddButton(30, 30, 40, 40);
    // Keeps the button at 40x40 around a 30x30 bitmap, so that Center has room to matter and the
    // design frame stays partly visible.
    b->SetAutoSize(false);
    TBitmap source;
    Load(source, 30, 30, Framed);
    b->SetGlyph(&source);
    b->SetTransparent(c.Transparent);
    b->SetCenter(c.Center);
    // Set before the first draw, so the changes the designer makes to the pen belong to the
    // warm-up and not to the counted paints.
    b->SetDesigning(c.Designing);
    if (c.OnScreen)
        ShowAndSettle();
    else
        Render();
    ASSERT_GT(b->Paints, 0);
    if (c.Transparent) {
        // The control sample for the zero below: here allocations are known to happen, so a
        // counter that had stopped working would be noticed.
        EXPECT_GT(b->Allocations, 0) << "building the mask allocates, so the count is live";
    }
    b->Allocations = 0;
    int paints = b->Paints;
    for (int i = 0; i < 3; ++i) {
        if (c.OnScreen) {
            b->Invalidate();
            Settle();
        } else {
            Render();
        }
    }
    // Exactly three more paints, so the zero that follows describes painting that really took
    // place.
    EXPECT_EQ(b->Paints, paints + 3);
    EXPECT_EQ(b->Allocations, 0);
}

// ---- an opaque glyph copied straight into the backing store ------------------------------------

enum TAround { aNothing, aEditOver, aButtonOver, aButtonUnder, aFocusShown, aSubclass, aGlyphFlagged, aDisabled, aHover };

// The control, its glyph size, what surrounds it or which input it gets, and whether the copy is
// allowed. All four glyphs share the size given here.
struct TCopyCase {
    const char* Name;
    int Left, Top, Width, Height; // the control
    bool FromFarEdge;             // Left and Top counted from the right and bottom edges
    int GlyphWidth, GlyphHeight;
    bool Center, Transparent;
    TAround Around;
    bool Copied; // whether the repaint is expected to take the copy
};

void PrintTo(const TCopyCase& c, std::ostream* os) { *os << c.Name; }

// Carries out the same steps twice, once with straight copies forbidden and once with them
// allowed, and compares the two windows. The switch is global, so each path out has to leave it
// on.
class StraightCopy : public TFreshApplication, public testing::WithParamInterface<TCopyCase> {
protected:
    void TearDown() override
    {
        // Run turns the switch back on as well; this covers a run that ended early, so the next
        // test does not inherit the setting.
        AllowStraightCopies(true);
        TFreshApplication::TearDown();
    }

    // The window as it shows after one input step repainted the button, and the copies it took.
    struct TShown {
        // Before is taken ahead of the input and Window after it. GlyphFlag is GlyphDown's
        // transparent flag at the end, since a copy must leave the same state behind as a paint.
        QImage Before, Window;
        long Copies;
        bool GlyphFlag;
    };

    TShown Run(bool copies)
    {
        const TCopyCase& c = GetParam();
        // Built afresh for each run and freed at its end, so the second run starts from the same
        // state as the first.
        std::unique_ptr<TForm> form(new TForm(nullptr, 0));
        static_cast<TControl*>(form.get())->SetColor(Background);
        form->SetBounds(0, 0, 200, 150);
        // Another button, beneath or above, overlapping this one's top left.
        auto addOther = [&](int left, int top) {
            auto* other = new TQLXImageButton(form.get());
            other->SetParent(form.get());
            other->SetAutoSize(false);
            other->SetBounds(left + 5, top + 3, 8, 8);
            Fill(*other->Glyph(), 8, 8, Yellow);
        };
        // Created before the button, so it lies beneath; the aButtonOver case creates its
        // neighbour afterwards to get it on top.
        if (c.Around == aButtonUnder)
            addOther(c.Left, c.Top);
        // TPaintCounter overrides Paint. A copy would skip that override, so the case expects the
        // painter to be used.
        TQLXImageButton* b = c.Around == aSubclass ? new TPaintCounter(form.get()) : new TQLXImageButton(form.get());
        b->SetParent(form.get());
        // Lets bounds and bitmap differ in size, which the cropped and centred rows need.
        b->SetAutoSize(false);
        // From the far edge the offset is negative: -7 puts the button seven pixels before the
        // right edge, so 13 of its 20 columns lie outside the form.
        b->SetBounds(c.FromFarEdge ? form->ClientWidth() + c.Left : c.Left, c.FromFarEdge ? form->ClientHeight() + c.Top : c.Top,
                     c.Width, c.Height);
        b->SetCenter(c.Center);
        b->SetTransparent(c.Transparent);
        Load(*b->Glyph(), c.GlyphWidth, c.GlyphHeight, Gradient);
        // Each state gets a picture of its own, so whichever input step is taken changes the
        // window and the final check has a difference to find.
        Load(*b->GlyphOver(), c.GlyphWidth, c.GlyphHeight, [](int x, int y) { return RGB(200 - x * 5, 40 + y * 3, x == 0 ? 7 : 140); });
        Load(*b->GlyphDown(), c.GlyphWidth, c.GlyphHeight, [](int x, int y) { return RGB(x * 9 % 256, 250 - y * 7, 30 + x + y); });
        Load(*b->GlyphDisable(), c.GlyphWidth, c.GlyphHeight, [](int x, int y) { return RGB(90 + y, 90 + x, 90); });
        if (c.Around == aEditOver) {
            auto* edit = new TEdit(form.get());
            edit->SetParent(form.get());
            edit->SetBounds(b->Left() + 4, b->Top() + 2, 60, 20);
        } else if (c.Around == aButtonOver) {
            addOther(b->Left(), b->Top());
        }
        form->Show();
        QWidget* window = WidgetOf(form.get());
        // Waits for the window to be exposed, but for at most 200 rounds, so a window that never
        // appears ends in a failed comparison rather than an endless wait.
        for (int i = 0; i < 200 && !(window->windowHandle() && window->windowHandle()->isExposed()); ++i)
            QCoreApplication::processEvents();
        for (int i = 0; i < 10; ++i)
            Application->ProcessMessages();
        if (c.Around == aGlyphFlagged)
            b->GlyphDown()->SetTransparent(true); // Paint clears it again, the button being opaque
        if (c.Around == aFocusShown)
            b->Perform(WM_SETFOCUS, 1, 0);
        QImage before = window->screen()->grabWindow(window->winId()).toImage();
        AllowStraightCopies(copies);
        // StraightCopies is a running total, so its value before the step is subtracted
        // afterwards.
        const long copiesBefore = StraightCopies();
        {
            // As a mouse message is handled: the repaint follows at once.
            TPaintAfterInput paint;
            if (c.Around == aHover)
                b->Perform(CM_MOUSEENTER, 0, 0);
            else if (c.Around == aDisabled)
                b->SetEnabled(false);
            else
                b->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakePointParam(1, 1));
        }
        // The members of a braced list are evaluated from left to right, so the window is read
        // before the copies are counted.
        TShown shown{before, window->screen()->grabWindow(window->winId()).toImage(), StraightCopies() - copiesBefore,
                     b->GlyphDown()->Transparent()};
        AllowStraightCopies(true);
        return shown;
    }
};

// A copy needs the bitmap to fill the visible part of the button. 20x12 centred in 15x7 does; 10x6
// centred in 20x10 leaves the form showing round it and must be painted.
INSTANTIATE_TEST_SUITE_P(Table, StraightCopy, testing::Values(
    TCopyCase{"Opaque", 30, 20, 20, 10, false, 20, 10, false, false, aNothing, true},
    TCopyCase{"OpaqueHover", 30, 20, 20, 10, false, 20, 10, false, false, aHover, true},
    TCopyCase{"OpaqueDisabled", 30, 20, 20, 10, false, 20, 10, false, false, aDisabled, true},
    TCopyCase{"Transparent", 30, 20, 20, 10, false, 20, 10, false, true, aNothing, false},
    TCopyCase{"CentredLarger", 30, 20, 15, 7, false, 20, 12, true, false, aNothing, true},
    TCopyCase{"LargerAtTopLeft", 30, 20, 15, 7, false, 20, 12, false, false, aNothing, true},
    TCopyCase{"CentredSmaller", 30, 20, 20, 10, false, 10, 6, true, false, aNothing, false},
    TCopyCase{"UnderAnEditBox", 30, 20, 20, 10, false, 20, 10, false, false, aEditOver, false},
    TCopyCase{"UnderAnotherButton", 30, 20, 20, 10, false, 20, 10, false, false, aButtonOver, false},
    // Painted over at once, but the one beneath still gets its Paint.
    TCopyCase{"OverAnotherButton", 30, 20, 20, 10, false, 20, 10, false, false, aButtonUnder, false},
    TCopyCase{"ClippedAtTheRightAndBottom", -7, -4, 20, 10, true, 20, 10, false, false, aNothing, true},
    TCopyCase{"ClippedAtTheTopLeft", -5, -3, 20, 10, false, 20, 10, false, false, aNothing, true},
    TCopyCase{"FocusRectangleShown", 30, 20, 20, 10, false, 20, 10, false, false, aFocusShown, false},
    TCopyCase{"PaintOverridden", 30, 20, 20, 10, false, 20, 10, false, false, aSubclass, false},
    TCopyCase{"GlyphFlaggedTransparent", 30, 20, 20, 10, false, 20, 10, false, false, aGlyphFlagged, false}),
    [](const testing::TestParamInfo<TCopyCase>& info) { return std::string(info.param.Name); });

// The copy leaves the window exactly as the painter leaves it, and is taken where it may be.
TEST_P(StraightCopy, ShowsWhatThePainterShows)
{
    const TCopyCase& c = GetParam();
    TShown painted = Run(false);
    TShown copied = Run(true);
    ASSERT_FALSE(painted.Window.isNull());
    // Proves that the switch worked; otherwise the reference picture could have come from the copy
    // as well.
    EXPECT_EQ(painted.Copies, 0);
    // One input step repaints the button once, so a permitted copy is counted exactly once.
    EXPECT_EQ(copied.Copies, c.Copied ? 1 : 0);
    EXPECT_EQ(copied.GlyphFlag, painted.GlyphFlag);
    ASSERT_EQ(copied.Window.size(), painted.Window.size());
    // Sizes and formats must agree first, because the loop compares raw pixel values, which depend
    // on the format.
    ASSERT_EQ(copied.Window.format(), painted.Window.format());
    int wrong = 0;
    for (int y = 0; y < painted.Window.height(); ++y)
        for (int x = 0; x < painted.Window.width(); ++x)
            if (copied.Window.pixel(x, y) != painted.Window.pixel(x, y) && ++wrong <= 5)
                ADD_FAILURE() << "at (" << x << ", " << y << "): " << std::hex << copied.Window.pixel(x, y)
                              << " copied, " << painted.Window.pixel(x, y) << " painted";
    EXPECT_EQ(wrong, 0);
    // The repaint did show the new look, so the two agree on something that changed.
    EXPECT_NE(painted.Window, painted.Before);
}

struct TTargetCase {
    const char* Name;
    QImage::Format Format;
    // Device pixels per logical pixel. At 2 the image has 400 by 300 pixels for a form of 200 by
    // 150.
    qreal Ratio;
    // The part to be repainted, in the form's coordinates. The button covers (30, 20) to (45, 28).
    QRect Area;
    bool Copied;
};

void PrintTo(const TTargetCase& c, std::ostream* os) { *os << c.Name; }

class StraightCopyTarget : public PaintSurface, public testing::WithParamInterface<TTargetCase> {};

// PremultipliedBottomRight ends exactly on the button's last pixel, (45, 28), and is still
// allowed. BeyondTheButton starts at column 29, one pixel outside, where the form would have to be
// painted too, so it is refused.
INSTANTIATE_TEST_SUITE_P(Table, StraightCopyTarget, testing::Values(
    TTargetCase{"Rgb32Whole", QImage::Format_RGB32, 1, QRect(30, 20, 16, 9), true},
    TTargetCase{"PremultipliedWhole", QImage::Format_ARGB32_Premultiplied, 1, QRect(30, 20, 16, 9), true},
    TTargetCase{"Rgb32Inner", QImage::Format_RGB32, 1, QRect(33, 22, 5, 4), true},
    TTargetCase{"PremultipliedBottomRight", QImage::Format_ARGB32_Premultiplied, 1, QRect(40, 26, 6, 3), true},
    TTargetCase{"BeyondTheButton", QImage::Format_RGB32, 1, QRect(29, 20, 16, 9), false},
    TTargetCase{"Argb32", QImage::Format_ARGB32, 1, QRect(30, 20, 16, 9), false},
    TTargetCase{"Rgb888", QImage::Format_RGB888, 1, QRect(30, 20, 16, 9), false},
    TTargetCase{"HighDensity", QImage::Format_RGB32, 2, QRect(30, 20, 16, 9), false}),
    [](const testing::TestParamInfo<TTargetCase>& info) { return std::string(info.param.Name); });

// Into an image of each kind, the copy gives the painter's pixels or leaves it alone.
TEST_P(StraightCopyTarget, CopiesThePaintersPixelsOrNothing)
{
    const TTargetCase& c = GetParam();
    auto* b = AddButton<TQLXImageButton>(30, 20, 16, 9);
    b->SetAutoSize(false);
    b->SetCenter(true);
    // Centred in 16x9, this bitmap starts at (-1, -1), since -3 / 2 is -1, and still covers the
    // whole button. The copy therefore has to start inside the bitmap and not at its corner.
    Load(*b->Glyph(), 19, 12, Gradient);
    const QSize size(int(200 * c.Ratio), int(150 * c.Ratio));
    QImage before(size, c.Format);
    before.setDevicePixelRatio(c.Ratio);
    // A colour that neither the form nor the glyph contains, so a pixel nobody wrote to can be
    // recognised.
    before.fill(QColor(12, 34, 56));
    QImage painted = before.copy();
    {
        // The painter lives in a block of its own, so it has finished with the image before the
        // image is compared.
        QPainter painter(&painted);
        TControlSurface::PaintControls(Form, painter, QRegion(c.Area));
    }
    QImage copied = before.copy();
    const long copies = StraightCopies();
    // The result reports whether the copy was made. The count is checked beside it, so a refusal
    // cannot have been counted as a copy.
    EXPECT_EQ(CopyOnlyBitmap(Form, copied, c.Area), c.Copied);
    EXPECT_EQ(StraightCopies() - copies, c.Copied ? 1 : 0);
    if (c.Copied) {
        // The whole image is compared, so this also shows that the copy wrote nothing outside the
        // area.
        EXPECT_EQ(copied, painted);
        EXPECT_NE(copied, before);
    } else {
        // A refusal must come before the first pixel is written, because the caller then paints
        // the area in the ordinary way.
        EXPECT_EQ(copied, before);
    }
}

} // namespace
