// An ordinary Qt program with a form of image buttons in it, written as an adopter writes one
// from README: its own QApplication and QMainWindow, a QLXFormHost, a QLabel that a click
// updates. It says on standard output what a person would see: the hint, the clicks, the check
// box. host.sh drives it on an X server of its own.
//
//   hostapp                 the window, until it is closed
//   hostapp --error-box     shows the error box of a failed start, as README's entry does
//   hostapp --question      asks a yes-or-no question and says the answer
#include <QLXImageButton/QLXImageButton.h>
#include <QLXImageButton/QtFormHost.h>
#include <QLXImageButton/dialogs.h>
#include <QLXImageButton/forms.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <vector>

using namespace qlx;

namespace {

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// A plain square of one colour, made from pixels.
void Fill(TBitmap& bitmap, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < 32 * 32; ++i)
        pixels.insert(pixels.end(), {r, g, b});
    bitmap.LoadFromPixels(32, 32, plRGB, pixels.data(), pixels.size());
}

TQLXImageButton* AddButton(TForm* form, const char* name, int left)
{
    auto* button = new TQLXImageButton(form);
    button->SetName(name);
    button->SetParent(form);
    button->SetBounds(left, 14, 0, 0);
    TBitmap picture;
    Fill(picture, 200, 0, 0);
    button->SetGlyph(&picture);
    Fill(picture, 0, 160, 0);
    button->SetGlyphDown(&picture);
    Fill(picture, 0, 0, 220);
    button->SetGlyphOver(&picture);
    return button;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "--error-box") == 0) {
        try {
            TBitmap picture;
            picture.LoadFromResourceName("NOSUCHPICTURE");
        } catch (const Exception& e) {
            Application->ShowException(&e);
            Say("answered");
            return 0;
        }
        return 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "--question") == 0) {
        int answer = MessageBox(nullptr, "Quit now?", "Host", MB_YESNO | MB_ICONQUESTION);
        Say(answer == IDYES ? "answer Yes" : answer == IDNO ? "answer No" : "answer " + std::to_string(answer));
        return 0;
    }

    auto* form = new TForm(nullptr, 0);
    form->SetClientWidth(120);
    form->SetClientHeight(60);
    TQLXImageButton* play = AddButton(form, "Play", 14);
    play->SetHint("Play the tune");
    play->SetShowHint(true);
    TQLXImageButton* mute = AddButton(form, "Mute", 70);
    mute->SetCheckBox(true);

    QMainWindow window;
    window.setWindowTitle("Host");
    auto* central = new QWidget;
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(8, 8, 8, 8);
    auto* host = new QLXFormHost(form);
    row->addWidget(host);
    auto* status = new QLabel("Not played yet");
    row->addWidget(status);
    window.setCentralWidget(central);

    int plays = 0;
    play->SetOnClick([&](TObject*) {
        status->setText(QString("Played %1 time(s)").arg(++plays));
        Say("played " + std::to_string(plays));
    });
    mute->SetOnClick([&](TObject*) { Say("muted " + BoolToStr(mute->Checked(), true)); });
    // Where the buttons' middles are in the window, for the driver, once it is laid out.
    auto where = [&](TControl* c) {
        QPoint p = host->mapTo(&window, QPoint(c->Left() + c->Width() / 2, c->Top() + c->Height() / 2));
        return std::to_string(p.x()) + " " + std::to_string(p.y());
    };
    QTimer::singleShot(0, [&] { Say("play " + where(play) + " mute " + where(mute)); });
    // The hint as it comes and goes.
    bool hinted = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (Application->HintShowing() != hinted) {
            hinted = !hinted;
            Say(hinted ? "hint " + Application->ShownHint() : "hint gone");
        }
    });
    watch.start(20);

    window.show();
    return app.exec();
}
