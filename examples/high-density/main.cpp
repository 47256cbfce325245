// Image buttons on a high-density screen. Qt scales the whole window by the screen's device
// pixel ratio (try QT_SCALE_FACTOR=2); a bitmap is then drawn with each of its pixels an
// exact block, or, where a sharper copy was loaded beside it, from that copy.
//   high-density [--snapshot FILE.png]   (the second form paints the window into a file and ends)
#include <QLXImageButton/QLXImageButton.h>
#include <QLXImageButton/forms.h>
#include <QLXImageButton/stdctrls.h>

#include <cstring>

using namespace qlx;

class TMainForm : public TForm {
public:
    explicit TMainForm(TComponent* owner) : TForm(owner, 0)
    {
        SetCaption("High density");
        SetBorderStyle(bsDialog);
        SetPosition(poScreenCenter);
        SetClientWidth(200);
        SetClientHeight(84);

        // power.png comes with power@2x.png beside it: LoadFromFile reads both, and on a screen
        // of ratio 2 the button draws the finer one in the same 32 x 32 layout pixels.
        Sharp = AddButton(30, 16, "power.png", "power-down.png");
        // The same picture without a finer copy: enlarged, pixel for pixel.
        Plain = AddButton(138, 16, "power-plain.png", "power-plain-down.png");
        AddCaption(20, 60, "with @2x");
        AddCaption(128, 60, "without");
    }

    TQLXImageButton* Sharp = nullptr;
    TQLXImageButton* Plain = nullptr;

private:
    // A check box, so that a click shows the other picture; a screen reader names it by Hint.
    TQLXImageButton* AddButton(int left, int top, const char* normal, const char* checked)
    {
        auto* button = new TQLXImageButton(this);
        button->SetParent(this);
        button->SetBounds(left, top, 0, 0);
        button->SetCheckBox(true);
        button->SetHint(String("Power (") + normal + ")");
        TBitmap picture;
        // The setters copy the picture and the sharper copies that came with it.
        picture.LoadFromFile(String(IMAGES_DIR) + "/" + normal);
        button->SetGlyph(&picture);
        picture.LoadFromFile(String(IMAGES_DIR) + "/" + checked);
        button->SetGlyphDown(&picture);
        return button;
    }

    void AddCaption(int left, int top, const char* text)
    {
        auto* label = new TLabel(this);
        label->SetParent(this);
        label->SetLeft(left);
        label->SetTop(top);
        label->SetCaption(text);
    }
};

TMainForm* MainForm = nullptr;

int main(int argc, char** argv)
{
    try {
        Application->Initialize(argc, argv);
        Application->CreateForm(MainForm);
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
