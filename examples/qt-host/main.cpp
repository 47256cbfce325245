// An ordinary Qt program that shows a form with an image button beside Qt's own widgets.
// The program owns the QApplication and its loop; closing the window ends it, as Qt decides.
#include <QLXImageButton/QLXImageButton.h>
#include <QLXImageButton/QtFormHost.h>
#include <QLXImageButton/forms.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QVBoxLayout>

using namespace qlx;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);

    // [host]
    // A form without an owner: the host takes it and frees it with itself.
    auto* form = new TForm(nullptr, 0);
    form->SetColor(clWhite);
    form->SetClientWidth(120);
    form->SetClientHeight(80);

    auto* play = new TQLXImageButton(form);
    play->SetName("Play");
    play->SetParent(form);
    play->SetBounds(36, 16, 0, 0);
    // The setters copy: the button owns its bitmaps, one picture serves for all three.
    TBitmap picture;
    picture.LoadFromResourceName("PLAY");
    play->SetGlyph(&picture); // AutoSize sizes the button to it
    picture.LoadFromResourceName("PLAY_DOWN");
    play->SetGlyphDown(&picture);
    picture.LoadFromResourceName("PLAY_OVER");
    play->SetGlyphOver(&picture);

    QMainWindow window;
    window.setWindowTitle("Qt host example");
    auto* central = new QWidget;
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(8, 8, 8, 8);
    row->addWidget(new QLXFormHost(form)); // the layout's widget owns the host, the host the form
    auto* column = new QVBoxLayout;
    auto* status = new QLabel("Not played yet");
    auto* quit = new QPushButton("Quit");
    column->addWidget(status);
    column->addWidget(quit);
    row->addLayout(column);
    window.setCentralWidget(central);
    // [host]

    int plays = 0;
    play->SetOnClick([&](TObject*) { status->setText(QString("Played %1 time(s)").arg(++plays)); });
    QObject::connect(quit, &QPushButton::clicked, &window, &QWidget::close);

    window.show();
    return app.exec();
}
