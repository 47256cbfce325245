// Any bytes as the description of the main form, read and applied to a fresh TForm1: the
// reader's stage that creates components and assigns their properties is fuzzed with it.
// Whatever follows the marker "QLXOPS" is a script of calls to the public setters of geometry,
// constraints and fonts on the form, its controls and two controls made in code: each call
// either takes its value within the limits or raises an Exception and changes nothing.
#include "FuzzSupport.h"
#include "QLXImageButton.h"
#include "reader.h"
#include "stdctrls.h"
#include "Unit1.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

using namespace qlx;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QuietMessageBoxes();
    Application->ProcessMessages(); // brings up Qt once, outside the timed inputs
    return 0;
}

namespace {

int Clamp(std::int64_t v) { return int(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX)); }

// Uses an accepted form as the pointer routing and the painter would: hit tests at every
// control's corners and just outside them, then one rendering where the size is one a screen
// could show (a bigger one is refused by nothing yet; see docs/robustness.md).
void UseForm(TForm1& form)
{
    for (int i = 0; i < form.ControlCount(); ++i) {
        const TControl* c = form.Controls(i);
        const std::int64_t l = c->Left(), t = c->Top(), r = l + c->Width(), b = t + c->Height();
        for (std::int64_t x : {l - 1, l, r - 1, r})
            for (std::int64_t y : {t - 1, t, b - 1, b})
                (void)form.ControlAtPos(Clamp(x), Clamp(y), true);
    }
    if (form.ClientWidth() > 0 && form.ClientHeight() > 0 && form.ClientWidth() <= 2048 && form.ClientHeight() <= 2048) {
        TBitmap image;
        form.PaintTo(image);
    }
}

struct TState {
    int Left, Top, Width, Height, MinWidth, MaxWidth, MinHeight, MaxHeight, FontHeight, PixelsPerInch;
    bool operator==(const TState&) const = default;
};

TState StateOf(const TControl& c)
{
    const TSizeConstraints& k = *c.Constraints();
    return {c.Left(), c.Top(), c.Width(), c.Height(), k.MinWidth(), k.MaxWidth(), k.MinHeight(), k.MaxHeight(),
            c.Font()->Height(), c.Font()->PixelsPerInch()};
}

void CheckWithinLimits(const TControl& c)
{
    if (c.Left() < -MaxControlPosition || c.Left() > MaxControlPosition || c.Top() < -MaxControlPosition ||
        c.Top() > MaxControlPosition)
        OracleFailure("a control stands beyond the position limit");
    if (c.Width() < 0 || c.Width() > MaxControlSize || c.Height() < 0 || c.Height() > MaxControlSize)
        OracleFailure("a control is larger than the size limit");
    if (c.Font()->Height() < -MaxFontHeight || c.Font()->Height() > MaxFontHeight)
        OracleFailure("a font is taller than the font limit");
}

std::int32_t Int32At(const std::uint8_t* p)
{
    std::uint32_t v = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    std::int32_t out;
    std::memcpy(&out, &v, sizeof out);
    return out;
}

// One call a byte chooses: the high nibble picks the control, the low one the setter; its
// arguments follow as 32-bit little-endian integers.
void RunScript(TForm& form, const std::uint8_t* p, std::size_t n)
{
    std::vector<TControl*> targets{&form};
    for (int i = 0; i < form.ControlCount(); ++i)
        targets.push_back(form.Controls(i));
    for (int calls = 0; n >= 5 && calls < 64; ++calls) {
        TControl* c = targets[(p[0] >> 4) % targets.size()];
        const int op = p[0] & 15;
        const std::int32_t v = Int32At(p + 1);
        const std::int32_t w = n >= 9 ? Int32At(p + 5) : 0;
        p += 5;
        n -= 5;
        const TState before = StateOf(*c);
        bool refused = false;
        try {
            switch (op) {
            case 0: c->SetLeft(v); break;
            case 1: c->SetTop(v); break;
            case 2: c->SetWidth(v); break;
            case 3: c->SetHeight(v); break;
            case 4: c->SetBounds(v, w, w, v); break;
            case 5: c->SetClientWidth(v); break;
            case 6: c->SetClientHeight(v); break;
            case 7: c->Constraints()->SetMinWidth(v); break;
            case 8: c->Constraints()->SetMaxWidth(v); break;
            case 9: c->Constraints()->SetMinHeight(v); break;
            case 10: c->Constraints()->SetMaxHeight(v); break;
            case 11: c->Font()->SetHeight(v); break;
            case 12: c->Font()->SetSize(v); break;
            case 13: c->Font()->SetPixelsPerInch(v); break;
            case 14: c->SetBounds(v, v, w, w); break;
            default: c->Font()->SetSize(w); c->Font()->SetHeight(v); break;
            }
        } catch (const ERangeError& e) {
            if (e.Message().empty())
                OracleFailure("a value was refused with an empty message");
            refused = true;
        }
        // A refused call leaves everything as it was; the two-call case may have made its first.
        if (refused && op != 15 && !(StateOf(*c) == before))
            OracleFailure("a refused setter changed the control");
        for (TControl* t : targets)
            CheckWithinLimits(*t);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static constexpr std::string_view marker = "QLXOPS";
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.rfind(marker);
    const std::size_t descriptionSize = split == std::string_view::npos ? size : split;
    std::unique_ptr<TForm1> form(new TForm1(nullptr, 0));
    form->AfterConstruction();
    bool read = false;
    ExpectCleanOutcome([&] {
        try {
            ReadComponentData(form.get(), data, descriptionSize);
        } catch (const Exception&) {
            // A failed read leaves the form as it was: no child, and no field that points at one.
            if (form->ComponentCount() != 0)
                OracleFailure("a failed read left components behind");
            if (form->QLXImageButton1 || form->QLXImageButton2 || form->QLXImageButton3 || form->Edit1 ||
                form->QLXImageButton8 || form->QLXImageButton9 || form->Label1 || form->Memo1 || form->Label2)
                OracleFailure("a failed read left a field pointing at a freed component");
            throw;
        }
        read = true;
    });
    if (split == std::string_view::npos) {
        if (read)
            ExpectCleanOutcome([&] { UseForm(*form); });
        return 0;
    }
    // The script reaches the setters whether or not the description was taken.
    auto* button = new TQLXImageButton(form.get());
    button->SetParent(form.get());
    auto* label = new TLabel(form.get());
    label->SetParent(form.get());
    label->SetCaption("Label");
    ExpectCleanOutcome([&] { RunScript(*form, data + split + marker.size(), size - split - marker.size()); });
    ExpectCleanOutcome([&] { UseForm(*form); });
    return 0;
}
