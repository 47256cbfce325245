// A program of forms, image buttons and a check-box handler, without Qt in sight:
// the class library starts the windowing system, runs the loop and ends with the main form.
//   image-buttons [--snapshot FILE.bmp]   (the second form paints the window into a file and ends)
#include <QLXImageButton/QLXImageButton.h>
#include <QLXImageButton/forms.h>
#include <QLXImageButton/stdctrls.h>

#include <cstring>

// Spelled out here; the other examples say `using namespace qlx;` once.

// [form]
class TMainForm : public qlx::TForm {
public:
    explicit TMainForm(qlx::TComponent* owner) : TForm(owner, 0)
    {
        SetCaption("Image buttons");
        SetBorderStyle(qlx::bsDialog);
        SetPosition(qlx::poScreenCenter);
        SetClientWidth(220);
        SetClientHeight(90);

        // A push button: normal and pressed pictures from BMP files.
        Play = AddButton(20, 20);
        Play->SetGlyph(Picture("play.bmp"));
        Play->SetGlyphDown(Picture("play-down.bmp"));

        // A check box: unchecked and checked pictures; every click toggles Checked.
        Box = AddButton(84, 20);
        Box->SetCheckBox(true);
        Box->SetGlyph(Picture("check-off.bmp"));
        Box->SetGlyphDown(Picture("check-on.bmp"));
        Box->SetOnClick([this](qlx::TObject*) { State->SetCaption(Box->Checked() ? "On" : "Off"); });

        // A PNG with an alpha channel is drawn with it, over the form's colour.
        Star = AddButton(148, 20);
        Star->SetGlyph(Picture("star.png"));

        State = new qlx::TLabel(this);
        State->SetParent(this);
        State->SetBounds(84, 72, 48, 13);
        State->SetCaption("Off");
    }

    qlx::TQLXImageButton* Play = nullptr;
    qlx::TQLXImageButton* Box = nullptr;
    qlx::TQLXImageButton* Star = nullptr;
    qlx::TLabel* State = nullptr;

private:
    // A file read into a bitmap of the form's; the setters copy it into the button's own.
    // LoadFromFile raises EFOpenError or EInvalidGraphic with the file's name.
    const qlx::TBitmap* Picture(const char* name)
    {
        FPicture.LoadFromFile(qlx::String(IMAGES_DIR) + "/" + name);
        return &FPicture;
    }
    qlx::TBitmap FPicture;

    // Owned by the form (freed with it) and shown on it; AutoSize takes the picture's size.
    qlx::TQLXImageButton* AddButton(int left, int top)
    {
        auto* button = new qlx::TQLXImageButton(this);
        button->SetParent(this);
        button->SetBounds(left, top, 0, 0);
        return button;
    }
};
// [form]

TMainForm* MainForm = nullptr;

int main(int argc, char** argv)
{
    // [main]
    // Errors of the library are exceptions of its qlx::Exception family, with a message for people.
    try {
        qlx::Application->Initialize(argc, argv); // Qt's own options (-platform ...) work
        qlx::Application->CreateForm(MainForm);   // the first form made is the main form
        if (argc == 3 && std::strcmp(argv[1], "--snapshot") == 0) {
            qlx::TBitmap shot;
            MainForm->PaintTo(shot);
            shot.SaveToFile(argv[2]);
            return 0;
        }
        qlx::Application->Run(); // until the main form closes
    } catch (const qlx::Exception& e) {
        qlx::Application->ShowException(&e);
        return 1;
    }
    return 0;
    // [main]
}
