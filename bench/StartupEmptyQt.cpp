// The reference for start-up: a Qt program that shows one empty window, ended at its first frame.
// It has the main form's client size, so both first frames cover the same area.
#include "FirstPaintExit.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    ExitAfterFirstPaint();
    QApplication app(argc, argv);
    QWidget window;
    window.resize(609, 291);
    window.show();
    return app.exec();
}
