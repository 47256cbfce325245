// Any bytes as the description of the main form, read and applied to a fresh TForm1: the
// reader's stage that creates components and assigns their properties is fuzzed with it.
#include "FuzzSupport.h"
#include "reader.h"
#include "Unit1.h"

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
    });
    return 0;
}
