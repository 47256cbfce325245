// Two forms whose image buttons sit at the same place in each, for the end-to-end test on a
// compositor that keeps where windows are from the program: the pointer over one form's button
// must light that button, not the other form's. The second button has a hint.
//
//   twoforms RESOURCES_DIR
#include <QLXImageButton/QLXImageButton.h>
#include <QLXImageButton/forms.h>

#include <cstdio>

using namespace qlx;

namespace {

String gResources;

class TPairForm : public TForm {
public:
    explicit TPairForm(TComponent* owner) : TForm(owner, 0)
    {
        ++gMade;
        SetCaption(gMade == 1 ? "One" : "Two");
        SetBorderStyle(bsDialog);
        SetClientWidth(240);
        SetClientHeight(140);
        Button = new TQLXImageButton(this);
        Button->SetParent(this);
        Button->SetBounds(40, 30, 0, 0);
        Button->SetGlyph(Picture("Glyph"));
        Button->SetGlyphOver(Picture("GlyphOver"));
        Button->SetGlyphDown(Picture("GlyphDown"));
        if (gMade == 2) {
            SetShowHint(true);
            Button->SetHint("Two's button");
        }
    }

    TQLXImageButton* Button = nullptr;

private:
    const TBitmap* Picture(const char* role)
    {
        FPicture.LoadFromFile(gResources + "/QLXImageButton2." + role + ".bmp");
        return &FPicture;
    }
    TBitmap FPicture;
    static inline int gMade = 0;
};

TPairForm* One = nullptr;
TPairForm* Two = nullptr;

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: twoforms RESOURCES_DIR\n");
        return 2;
    }
    gResources = argv[1];
    try {
        Application->Initialize(argc, argv);
        Application->SetHintPause(300);
        Application->CreateForm(One);
        Application->CreateForm(Two);
        Two->Show();
        std::printf("ready\n");
        std::fflush(stdout);
        Application->Run();
    } catch (const Exception& e) {
        std::fprintf(stderr, "twoforms: %s\n", e.Message().c_str());
        return 1;
    }
    return 0;
}
