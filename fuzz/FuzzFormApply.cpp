// Any bytes as the description of the main form, read and applied to a fresh TForm1: the
// reader's stage that creates components and assigns their properties is fuzzed with it.
#include "FuzzSupport.h"
#include "reader.h"
#include "Unit1.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::unique_ptr<TForm1> form(new TForm1(nullptr, 0));
    form->AfterConstruction();
    ExpectCleanOutcome([&] {
        try {
            ReadComponentData(form.get(), data, size);
        } catch (const Exception&) {
            // A failed read leaves the form as it was: no child, and no field that points at one.
            if (form->ComponentCount() != 0)
                OracleFailure("a failed read left components behind");
            if (form->QLXImageButton1 || form->QLXImageButton2 || form->QLXImageButton3 || form->Edit1 ||
                form->QLXImageButton8 || form->QLXImageButton9 || form->Label1 || form->Memo1 || form->Label2)
                OracleFailure("a failed read left a field pointing at a freed component");
            throw;
        }
        UseForm(*form);
    });
    return 0;
}
