// The reference for start-up: a Qt program that shows one empty window, ended at its first frame.
// It has the main form's client size, so both first frames cover the same area. For the breakdown
// of start-up it can also look up a font family (--look-up NAME) or show one label (--label FAMILY
// TEXT), the first two things the program's text costs.
#include "FirstPaintExit.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLabel>
#include <QWidget>

#include <cstring>

int main(int argc, char** argv)
{
    ExitAfterFirstPaint();
    QApplication app(argc, argv);
    QWidget window;
    window.resize(609, 291);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--look-up") == 0 && i + 1 < argc) {
            QFontDatabase::hasFamily(QString::fromUtf8(argv[++i]));
        } else if (std::strcmp(argv[i], "--label") == 0 && i + 2 < argc) {
            QFont font(QString::fromUtf8(argv[i + 1]));
            font.setPixelSize(16);
            font.setBold(true);
            auto* label = new QLabel(QString::fromUtf8(argv[i + 2]), &window);
            label->setFont(font);
            label->move(16, 32);
            i += 2;
        }
    }
    window.show();
    return app.exec();
}
