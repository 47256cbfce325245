// Creates the form of MainForm.dfm and runs it.
//   form-description [--snapshot FILE.bmp]   (the second form paints the window into a file and ends)
#include "MainForm.h"

#include <cstring>

using namespace qlx;

int main(int argc, char** argv)
{
    try {
        Application->Initialize(argc, argv);
        Application->CreateForm(MainForm); // raises, with a clear message, if the description is bad
        if (argc == 3 && std::strcmp(argv[1], "--snapshot") == 0) {
            TBitmap shot;
            MainForm->PaintTo(shot);
            shot.SaveToFile(argv[2]);
            return 0;
        }
        Application->Run();
    } catch (const Exception& e) {
        Application->ShowException(&e);
        return 1;
    }
    return 0;
}
