// The demonstration's main form: five image buttons in their main configurations, two
// captions, an edit box that shows a check-box button's state and a memo of notes.
#pragma once

#include "forms.h"
#include "stdctrls.h"
#include "QLXImageButton.h"

using namespace qlx;

class TForm1 : public TForm {
    QLX_DECLARE_CLASS_INFO
public:
    TQLXImageButton* QLXImageButton1 = nullptr;
    TQLXImageButton* QLXImageButton2 = nullptr;
    TQLXImageButton* QLXImageButton3 = nullptr;
    TEdit* Edit1 = nullptr;
    TQLXImageButton* QLXImageButton8 = nullptr;
    TQLXImageButton* QLXImageButton9 = nullptr;
    TLabel* Label1 = nullptr;
    TMemo* Memo1 = nullptr;
    TLabel* Label2 = nullptr;

    void QLXImageButton3Click(TObject* Sender);
    void QLXImageButton2Click(TObject* Sender);
    void BtnOpenMusicClick(TObject* Sender);

    explicit TForm1(TComponent* Owner);
    TForm1(TComponent* Owner, int Dummy);
};

extern TForm1* Form1;
