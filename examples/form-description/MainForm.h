// The form of MainForm.dfm: its components are filled into the published fields by name and
// its events bound to the published methods by name when the description is read.
#pragma once

#include <QLXImageButton/QLXImageButton.h>
#include <QLXImageButton/forms.h>
#include <QLXImageButton/stdctrls.h>

class TMainForm : public TForm {
    DECLARE_CLASS_INFO
public:
    TQLXImageButton* PlayButton = nullptr;
    TQLXImageButton* MuteBox = nullptr;
    TLabel* Status = nullptr;

    void PlayButtonClick(TObject* Sender);
    void MuteBoxClick(TObject* Sender);

    // Reads the description stored under the class name, "TMainForm".
    explicit TMainForm(TComponent* Owner) : TForm(Owner) {}

    int Plays = 0;
};

extern TMainForm* MainForm;
