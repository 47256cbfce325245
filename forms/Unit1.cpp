/*
 * Publishes the main form's fields and click handlers by name, and implements those handlers. One
 * handler copies a button's state into Edit1; the other two put up the same question box.
 */
#include "Unit1.h"

TForm1* Form1 = nullptr;

namespace {
// UTF-8, like every text of the class library; the box shows them as quoted on any locale.
const char* const QuitQuestion = "감사합니다. 종료할까요???";
const char* const QuitCaption = " 확인하세요";
} // namespace

TClass TForm1::StaticClass()
{
    using T = TForm1;
    // Built once, on the first call, and shared afterwards. A field or handler renamed in the
    // class needs its quoted name here kept in step with the form description.
    static const TClassInfo info{"TForm1", TForm::StaticClass(), {}, {},
        PublishedTable<TFieldInfo>({PublishedField("QLXImageButton1", &T::QLXImageButton1),
         PublishedField("QLXImageButton2", &T::QLXImageButton2),
         PublishedField("QLXImageButton3", &T::QLXImageButton3),
         PublishedField("Edit1", &T::Edit1),
         PublishedField("QLXImageButton8", &T::QLXImageButton8),
         PublishedField("QLXImageButton9", &T::QLXImageButton9),
         PublishedField("Label1", &T::Label1),
         PublishedField("Memo1", &T::Memo1),
         PublishedField("Label2", &T::Label2)}),
        PublishedTable<TMethodInfo>({PublishedMethod("QLXImageButton3Click", &T::QLXImageButton3Click),
         PublishedMethod("QLXImageButton2Click", &T::QLXImageButton2Click),
         PublishedMethod("BtnOpenMusicClick", &T::BtnOpenMusicClick)})};
    return &info;
}
TClass TForm1::ClassType() const { return StaticClass(); }

TForm1::TForm1(TComponent* Owner) : TForm(Owner) {}
// Passes Dummy on to TForm for a form filled by its caller: the form fuzzer constructs one with 0,
// then runs ReadComponentData on it itself.
TForm1::TForm1(TComponent* Owner, int Dummy) : TForm(Owner, Dummy) {}

void TForm1::QLXImageButton3Click(TObject*)
{
    Edit1->SetText(BoolToStr(QLXImageButton3->Checked(), true));
}

void TForm1::QLXImageButton2Click(TObject*)
{
    // Only a Yes closes the form; any other answer leaves it open.
    if (MessageBox(this, QuitQuestion, QuitCaption, MB_YESNO | MB_ICONINFORMATION) == IDYES)
        Close();
}

void TForm1::BtnOpenMusicClick(TObject*)
{
    MessageBox(this, QuitQuestion, QuitCaption, MB_YESNO | MB_ICONINFORMATION);
}
