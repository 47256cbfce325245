// A second reference for start-up: a Qt program that builds the Qt-only counterpart of the main
// form in code (from a recipe file the bench writes) and shows it, ended at its first frame.
#include "FirstPaintExit.h"
#include "QtForm.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv)
{
    ExitAfterFirstPaint();
    QApplication app(argc, argv);
    TQtFormRecipe recipe;
    if (argc < 2 || !LoadRecipe(recipe, QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "usage: %s <recipe file written by qlxbench>\n", argv[0]);
        return 2;
    }
    TQtForm form = BuildQtForm(recipe, TQtImages::Icons);
    form.Window->show();
    return app.exec();
}
