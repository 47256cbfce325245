// Creates the form of MainForm.dfm and runs it.
//   form-description [--snapshot FILE.bmp]   (the second form paints the window into a file and ends)
#include "MainForm.h"

#include <cstring>
#include <memory>

using namespace qlx;

int main(int argc, char** argv)
{
    // [main]
    try {
        Application->Initialize(argc, argv);
        if (argc == 3 && std::strcmp(argv[1], "--snapshot") == 0) {
            // A form outside Application: Create<T> reads the description as CreateForm does
            // (a plain new TMainForm(...) raises, since nothing would read it).
            std::unique_ptr<TMainForm> form(Create<TMainForm>(nullptr));
            TBitmap shot;
            form->PaintTo(shot);
            shot.SaveToFile(argv[2]);
            return 0;
        }
        Application->CreateForm(MainForm); // reads "TMainForm"; raises, with a clear message, if it is bad
        Application->Run();                // until the main form closes
    } catch (const Exception& e) {
        Application->ShowException(&e);
        return 1;
    }
    return 0;
    // [main]
}
