// Painting: which bitmap an image button draws, where and how, the canvas operations beneath it,
// and the form's paint cycle that calls it. Pixels are read back from the rendered form.
#include "QLXImageButton.h"
#include "Unit1.h"
#include "TestSupport.h"
#include "stdctrls.h"

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// ---- counting heap allocations ------------------------------------------------------------------

// glibc lets a program provide malloc itself; these forward to glibc's own and count while asked
// to. Sanitizers bring their own allocator, so the count is left out under them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PAINT_TEST_COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define PAINT_TEST_COUNTS_ALLOCATIONS 0
#endif
#endif
#ifndef PAINT_TEST_COUNTS_ALLOCATIONS
#define PAINT_TEST_COUNTS_ALLOCATIONS 1
#endif

namespace {
bool gCountAllocations = false;
int gAllocations = 0;
} // namespace

#if PAINT_TEST_COUNTS_ALLOCATIONS
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);

void* malloc(std::size_t size) noexcept
{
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
void* realloc(void* block, std::size_t size) noexcept
{
    if (gCountAllocations)
        ++gAllocations;
    return __libc_realloc(block, size);
}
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

void Put16(std::vector<std::uint8_t>& b, unsigned v) { b.push_back(std::uint8_t(v)); b.push_back(std::uint8_t(v >> 8)); }
void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) { Put16(b, v & 0xFFFF); Put16(b, v >> 16); }

// A 24-bit Windows bitmap file, stored bottom-up as they usually are.
std::vector<std::uint8_t> MakeBmp(int width, int height, const TPixelFn& color)
{
    std::uint32_t stride = (std::uint32_t(width) * 3 + 3) & ~3u;
    std::vector<std::uint8_t> b;
    b.push_back('B');
    b.push_back('M');
    Put32(b, 54 + stride * std::uint32_t(height));
    Put32(b, 0);
    Put32(b, 54);
    Put32(b, 40);
    Put32(b, std::uint32_t(width));
    Put32(b, std::uint32_t(height));
    Put16(b, 1);
    Put16(b, 24);
    for (int i = 0; i < 6; ++i)
        Put32(b, 0);
    for (int y = height - 1; y >= 0; --y) {
        std::size_t start = b.size();
        for (int x = 0; x < width; ++x) {
            TColor c = color(x, y);
            b.push_back(std::uint8_t(GetBValue(c)));
            b.push_back(std::uint8_t(GetGValue(c)));
            b.push_back(std::uint8_t(GetRValue(c)));
        }
        b.resize(start + stride, 0);
    }
    return b;
}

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

std::string Hex(TColor c)
{
    char text[16];
    std::snprintf(text, sizeof text, "(%d, %d, %d)", GetRValue(c), GetGValue(c), GetBValue(c));
    return text;
}

constexpr TColor Background = RGB(200, 120, 60);
constexpr TColor Red = RGB(200, 0, 0), Green = RGB(0, 200, 0), Blue = RGB(0, 0, 200), Yellow = RGB(200, 200, 0);

// ---- a bare form to paint on --------------------------------------------------------------------

class TPaintCounter : public TQLXImageButton {
public:
    using TQLXImageButton::TQLXImageButton;
    int Paints = 0;
    int Allocations = 0;
    void Paint() override
    {
        ++Paints;
        int before = gAllocations;
        gCountAllocations = true;
        TQLXImageButton::Paint();
        gCountAllocations = false;
        Allocations += gAllocations - before;
    }
};

// A windowless control whose painting the test supplies.
class TProbe : public TGraphicControl {
public:
    using TGraphicControl::TGraphicControl;
    std::function<void(TCanvas&)> OnPaint;
    int Paints = 0;
    void Paint() override
    {
        ++Paints;
        if (OnPaint)
            OnPaint(*Canvas());
    }
};

class PaintSurface : public TFreshApplication {
protected:
    void SetUp() override
    {
        TFreshApplication::SetUp();
        Form = new TForm(nullptr, 0);
        static_cast<TControl*>(Form)->SetColor(Background); // the form keeps SetColor protected
        Form->SetBounds(0, 0, 200, 150);
    }
    void TearDown() override
    {
        delete Form;
        TFreshApplication::TearDown();
    }

    template <class T = TPaintCounter>
    T* AddButton(int left, int top, int width, int height)
    {
        auto* b = new T(Form);
        b->SetParent(Form);
        b->SetBounds(left, top, width, height);
        return b;
    }

    TProbe* AddProbe(int left, int top, int width, int height, std::function<void(TCanvas&)> paint = {})
    {
        auto* p = new TProbe(Form);
        p->SetParent(Form);
        p->SetBounds(left, top, width, height);
        p->OnPaint = std::move(paint);
        return p;
    }

    TBitmap& Render()
    {
        Form->PaintTo(Shot);
        return Shot;
    }

    void ShowAndSettle()
    {
        Form->Show();
        Settle();
    }

    // Lets every pending repaint happen.
    void Settle()
    {
        for (int i = 0; i < 10; ++i)
            Application->ProcessMessages();
    }

    TForm* Form = nullptr;
    TBitmap Shot;
};

// ---- which bitmap a state selects ----------------------------------------------------------------

enum TEmpty : unsigned { eNone = 0, eGlyph = 1, eDown = 2, eOver = 4, eDisable = 8 };

struct TSelectionCase {
    const char* Name;
    bool Designing, Enabled, CheckBox, Checked;
    TDrawType State;
    unsigned Empty;
    TGlyphRole Chosen;
};

void PrintTo(const TSelectionCase& c, std::ostream* os) { *os << c.Name; }

class GlyphSelection : public PaintSurface, public testing::WithParamInterface<TSelectionCase> {};

constexpr bool Design = true, Run = false, On = true, Off = false;
using R = TGlyphRole;

INSTANTIATE_TEST_SUITE_P(Table, GlyphSelection, testing::Values(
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
    TSelectionCase{"DisabledEmptyGlyphAndDisable", Run, Off, Off, Off, dtUp, eGlyph | eDisable, R::Glyph}),
    [](const testing::TestParamInfo<TSelectionCase>& info) { return std::string(info.param.Name); });

TEST_P(GlyphSelection, PureRuleChoosesTheRow)
{
    const TSelectionCase& c = GetParam();
    EXPECT_EQ(SelectGlyph(c.Designing, c.Enabled, c.CheckBox, c.Checked, c.State, c.Empty & eOver, c.Empty & eDisable),
              c.Chosen);
}

// The same row through a real control on a rendered form: each bitmap has a colour of its own,
// and an empty chosen bitmap lets the form's background through.
TEST_P(GlyphSelection, RenderedControlShowsTheChosenBitmap)
{
    const TSelectionCase& c = GetParam();
    if (c.State == dtDisable)
        GTEST_SKIP() << "no operation of the control assigns dtDisable";
    auto* b = AddButton(20, 30, 16, 16);
    struct { TBitmap* Bitmap; unsigned Flag; TColor Color; } bitmaps[] = {
        {b->Glyph(), eGlyph, Red}, {b->GlyphDown(), eDown, Green},
        {b->GlyphOver(), eOver, Blue}, {b->GlyphDisable(), eDisable, Yellow}};
    for (auto& m : bitmaps)
        if (!(c.Empty & m.Flag))
            Fill(*m.Bitmap, 16, 16, m.Color);
    b->SetCheckBox(c.CheckBox);
    b->SetCheck(c.Checked);
    if (c.State == dtOver)
        b->Perform(CM_MOUSEENTER);
    if (c.State == dtDown)
        b->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakePointParam(3, 3));
    ASSERT_EQ(b->DrawType(), c.State);
    b->SetEnabled(c.Enabled);
    if (c.Designing)
        b->SetDesigning(true);

    TColor expected = Background;
    for (auto& m : bitmaps)
        if ((c.Chosen == R::Glyph && m.Flag == eGlyph) || (c.Chosen == R::GlyphDown && m.Flag == eDown) ||
            (c.Chosen == R::GlyphOver && m.Flag == eOver) || (c.Chosen == R::GlyphDisable && m.Flag == eDisable))
            expected = c.Empty & m.Flag ? Background : m.Color;
    TBitmap& shot = Render();
    EXPECT_EQ(Hex(shot.Pixel(28, 38)), Hex(expected));
    EXPECT_EQ(Hex(shot.Pixel(21, 31)), Hex(expected));
    EXPECT_EQ(b->Width(), 16);
    EXPECT_EQ(b->Height(), 16);
}

} // namespace
