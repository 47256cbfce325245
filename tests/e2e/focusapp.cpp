// Two forms for the focus across windows on a real X server: "Keys" holds the image buttons
// ButtonA and ButtonB, "Other" the button Act, whose click hides or disables ButtonA while Keys
// is not the active window. Each click is written to standard output as "click NAME".
//
//   focusapp hide|disable RESOURCES_DIR
#include <QLXImageButton/QLXImageButton.h>
#include <QLXImageButton/forms.h>

#include <cstdio>
#include <cstring>

using namespace qlx;

namespace {

String gResources;
bool gHide = false;

void Said(const String& what)
{
    std::printf("%s\n", what.c_str());
    std::fflush(stdout);
}

TQLXImageButton* Button(TForm* form, const char* name, int left)
{
    auto* b = new TQLXImageButton(form);
    b->SetName(name);
    b->SetParent(form);
    b->SetBounds(left, 30, 80, 60);
    TBitmap picture;
    picture.LoadFromFile(gResources + "/QLXImageButton2.Glyph.bmp");
    b->SetGlyph(&picture);
    picture.LoadFromFile(gResources + "/QLXImageButton2.GlyphDown.bmp");
    b->SetGlyphDown(&picture);
    b->SetOnClick([b](TObject*) { Said("click " + b->Name()); });
    return b;
}

class TKeysForm : public TForm {
public:
    explicit TKeysForm(TComponent* owner) : TForm(owner, 0)
    {
        SetCaption("Keys");
        SetBorderStyle(bsDialog);
        SetClientWidth(240);
        SetClientHeight(120);
        A = Button(this, "ButtonA", 20);
        B = Button(this, "ButtonB", 130);
    }
    TQLXImageButton* A;
    TQLXImageButton* B;
};

TKeysForm* Keys = nullptr;

class TOtherForm : public TForm {
public:
    explicit TOtherForm(TComponent* owner) : TForm(owner, 0)
    {
        SetCaption("Other");
        SetBorderStyle(bsDialog);
        SetClientWidth(140);
        SetClientHeight(120);
        TQLXImageButton* act = Button(this, "Act", 30);
        act->SetOnClick([](TObject*) {
            if (gHide)
                Keys->A->Hide();
            else
                Keys->A->SetEnabled(false);
            Said(gHide ? "hidden ButtonA" : "disabled ButtonA");
        });
    }
};

TOtherForm* Other = nullptr;

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "hide") != 0 && std::strcmp(argv[1], "disable") != 0)) {
        std::fprintf(stderr, "usage: focusapp hide|disable RESOURCES_DIR\n");
        return 2;
    }
    gHide = std::strcmp(argv[1], "hide") == 0;
    gResources = argv[2];
    try {
        Application->Initialize(argc, argv);
        Application->CreateForm(Keys);
        Application->CreateForm(Other);
        Other->Show();
        Said("ready");
        Application->Run();
    } catch (const Exception& e) {
        std::fprintf(stderr, "focusapp: %s\n", e.Message().c_str());
        return 1;
    }
    return 0;
}
