// The program of a form made in the designer: its form class has the field and the handler that
// the designed description names, and reads the description that formc compiled from it. Each
// click on the button prints the button's state after the click.
//
//   designedapp FORM.bin
#include <QLXImageButton/QLXImageButton.h>
#include <QLXImageButton/forms.h>
#include <QLXImageButton/reader.h>
#include <QLXImageButton/streams.h>

#include <cstdio>

using namespace qlx;

class TForm1 : public TForm {
    QLX_DECLARE_CLASS_INFO
public:
    explicit TForm1(TComponent* owner) : TForm(owner, 0) {}
    TQLXImageButton* QLXImageButton1 = nullptr;
    void QLXImageButton1Click(TObject*)
    {
        std::printf("clicked Checked=%s\n", QLXImageButton1->Checked() ? "True" : "False");
        std::fflush(stdout);
    }
};

TClass TForm1::StaticClass()
{
    using T = TForm1;
    static const TClassInfo info{"TForm1", TForm::StaticClass(), {}, {},
                                 {PublishedField("QLXImageButton1", &T::QLXImageButton1)},
                                 {PublishedMethod("QLXImageButton1Click", &T::QLXImageButton1Click)}};
    return &info;
}
TClass TForm1::ClassType() const { return StaticClass(); }

TForm1* Form1 = nullptr;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: designedapp FORM.bin\n");
        return 2;
    }
    try {
        Application->Initialize(argc, argv);
        const std::vector<std::uint8_t> data = ReadWholeFile(argv[1]);
        Application->CreateForm(Form1);
        ReadComponentData(Form1, data.data(), data.size());
        std::printf("ready %d,%d\n", Form1->QLXImageButton1->Left(), Form1->QLXImageButton1->Top());
        std::fflush(stdout);
        Application->Run();
    } catch (const Exception& e) {
        std::fprintf(stderr, "designedapp: %s\n", e.Message().c_str());
        return 1;
    }
    return 0;
}
