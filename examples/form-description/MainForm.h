// The form of MainForm.dfm: its components are filled into the published fields by name and
// its events bound to the published methods by name when the description is read.
#pragma once

#include <QLXImageButton/QLXImageButton.h>
#include <QLXImageButton/forms.h>
#include <QLXImageButton/stdctrls.h>

// [declaration]
// A header names the library's classes in full; the units may say `using namespace qlx;`.
class TMainForm : public qlx::TForm {
    QLX_DECLARE_CLASS_INFO
public:
    qlx::TQLXImageButton* PlayButton = nullptr;
    qlx::TQLXImageButton* MuteBox = nullptr;
    qlx::TLabel* Status = nullptr;

    void PlayButtonClick(qlx::TObject* Sender);
    void MuteBoxClick(qlx::TObject* Sender);

    // Made with Create<TMainForm>(owner) or Application->CreateForm, which then read the
    // description stored under the class name, "TMainForm".
    explicit TMainForm(qlx::TComponent* Owner) : TForm(Owner) {}

    int Plays = 0;
};

extern TMainForm* MainForm;
// [declaration]
