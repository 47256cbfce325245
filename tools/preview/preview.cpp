// Renders the main form into a PNG file, without a display.
#include "Unit1.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: preview <output.png>\n");
        return 2;
    }
    try {
        Application->CreateForm(Form1);
        TBitmap image;
        Form1->PaintTo(image);
        image.SaveToFile(argv[1]);
    } catch (const Exception& e) {
        std::fprintf(stderr, "preview: %s\n", ErrorBoxText(e.Message()).c_str());
        return 1;
    }
    std::printf("%s\n", argv[1]);
    return 0;
}
