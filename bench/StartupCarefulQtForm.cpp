// The Qt-only form as a careful Qt program would start it: fontconfig's configuration read on a
// second thread, kept off the processor the program starts on, while the application object is
// made (as the program's library does), and the bitmaps decoded without Qt's plugin look-up.
// Ended at its first frame, like the other start-up programs.
#include "FirstPaintExit.h"
#include "QtForm.h"

#include <QApplication>
#include <QWidget>

#include <fontconfig/fontconfig.h>
#include <pthread.h>
#include <sched.h>

#include <cstdio>

namespace {

void* ReadFontConfiguration(void*)
{
    FcInit();
    return nullptr;
}

// Beside the application object where there is a second processor; with one, fontconfig starts
// when Qt first needs it.
bool StartFontConfiguration(pthread_t& thread)
{
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2)
        return false;
    const int here = sched_getcpu();
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (here >= 0 && CPU_ISSET(here, &allowed)) {
        CPU_CLR(here, &allowed);
        pthread_attr_setaffinity_np(&attributes, sizeof allowed, &allowed);
    }
    const bool made = pthread_create(&thread, &attributes, &ReadFontConfiguration, nullptr) == 0;
    pthread_attr_destroy(&attributes);
    return made;
}

} // namespace

int main(int argc, char** argv)
{
    ExitAfterFirstPaint();
    pthread_t fonts{};
    const bool started = StartFontConfiguration(fonts);
    QApplication app(argc, argv);
    TQtFormRecipe recipe;
    if (argc < 2 || !LoadRecipe(recipe, QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "usage: %s <recipe file written by qlxbench>\n", argv[0]);
        return 2;
    }
    // Qt's first font look-up is the form's: fontconfig is ready by then.
    if (started)
        pthread_join(fonts, nullptr);
    TQtForm form = BuildQtForm(recipe, TQtImages::CarefulIcons);
    form.Window->show();
    return app.exec();
}
