// An ordinary program of forms that goes on after Run, as adopters write them: Initialize,
// CreateForm, Run until the main form is closed, then one more form shown and freed, and
// return 0. The process must then end with exit code 0, whatever was shown on the way. It says
// on standard output what a person would see, for afterrun.sh.
//
//   afterrun form    the second form after Run
//   afterrun box     a message box after Run (answered by the test), then the second form
//   afterrun hint    the second form's button shows its hint (the test rests the pointer on it)
#include <QLXImageButton/QLXImageButton.h>
#include <QLXImageButton/dialogs.h>
#include <QLXImageButton/forms.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace qlx;

namespace {

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

TQLXImageButton* AddButton(TForm* form)
{
    auto* button = new TQLXImageButton(form);
    button->SetParent(form);
    button->SetBounds(20, 20, 0, 0);
    std::vector<std::uint8_t> pixels(32 * 32 * 3, 0x80);
    TBitmap picture;
    picture.LoadFromPixels(32, 32, plRGB, pixels.data(), pixels.size());
    button->SetGlyph(&picture);
    return button;
}

class TMainForm : public TForm {
public:
    explicit TMainForm(TComponent* owner) : TForm(owner, 0)
    {
        SetCaption("AfterRun");
        SetBorderStyle(bsDialog);
        SetClientWidth(200);
        SetClientHeight(100);
        AddButton(this);
    }
};

TMainForm* MainForm = nullptr;

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc == 2 ? argv[1] : "";
    if (mode != "form" && mode != "box" && mode != "hint") {
        std::fprintf(stderr, "usage: afterrun form|box|hint\n");
        return 2;
    }
    Application->Initialize();
    Application->CreateForm(MainForm);
    Application->Run();
    Say("run ended");
    if (mode == "box")
        Say("box answered " + std::to_string(MessageBox(nullptr, "Run has ended", "AfterRun box", MB_OK)));

    auto* form = new TForm(nullptr, 0);
    form->SetCaption("AfterRun second");
    form->SetBorderStyle(bsDialog);
    form->SetClientWidth(200);
    form->SetClientHeight(100);
    TQLXImageButton* button = AddButton(form);
    if (mode == "hint") {
        Application->SetHintPause(100);
        Application->SetHintHidePause(0);
        button->SetHint("Resting here");
        button->SetShowHint(true);
    }
    form->Show();
    Application->ProcessMessages();
    Say("second shown");
    if (mode == "hint") {
        // No loop runs after Run: the program turns the messages over itself until the hint is up.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!Application->HintShowing() && std::chrono::steady_clock::now() < until) {
            Application->ProcessMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Say(Application->HintShowing() ? "hint " + Application->ShownHint() : "no hint");
        // Long enough for the test to see it on the screen.
        for (int i = 0; i < 50; ++i) {
            Application->ProcessMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    delete form;
    Say("returning");
    return 0;
}
