/*
 * Handles the clicks of a form whose controls and handlers are published by name in one class
 * table. Both handlers write to the same Status label, so each click replaces the text the other
 * left.
 */
#include "MainForm.h"

using namespace qlx;

TMainForm* MainForm = nullptr;

// [published]
// The published surface the reader sees: the fields and methods the description names.
TClass TMainForm::StaticClass()
{
    using T = TMainForm;
    static const TClassInfo info{"TMainForm", TForm::StaticClass(), {}, {},
        {PublishedField("PlayButton", &T::PlayButton),
         PublishedField("MuteBox", &T::MuteBox),
         PublishedField("Status", &T::Status)},
        {PublishedMethod("PlayButtonClick", &T::PlayButtonClick),
         PublishedMethod("MuteBoxClick", &T::MuteBoxClick)}};
    return &info;
}
TClass TMainForm::ClassType() const { return StaticClass(); }
// [published]

void TMainForm::PlayButtonClick(TObject*)
{
    // Plays goes up before it is printed, so the first click shows 1.
    Status->SetCaption("Played " + std::to_string(++Plays) + " time(s)");
}

void TMainForm::MuteBoxClick(TObject*)
{
    Status->SetCaption(MuteBox->Checked() ? "Muted" : "Sound on");
}
