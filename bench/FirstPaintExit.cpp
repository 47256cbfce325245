/*
 * An application-wide event filter waits for the first paint of a top-level widget, then queues a
 * call that reports the heap figures and ends the process.
 */
#include "FirstPaintExit.h"
#include "StartupHeap.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QWidget>

#include <cstdlib>
#include <unistd.h>

namespace {

class TFirstPaint : public QObject {
protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (!FSeen && event->type() == QEvent::Paint && object->isWidgetType() &&
            static_cast<QWidget*>(object)->isWindow()) {
            FSeen = true;
            // Runs once the paint event, and the flush to the backing store around it, are done.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [] {
                ReportStartupHeap();
                // Skips static destructors and exit handlers, so tear-down adds nothing to the
                // measured time.
                std::_Exit(0);
            }, Qt::QueuedConnection);
        }
        // Returning true would swallow the event and the window would not be painted.
        return false;
    }

private:
    bool FSeen = false;
};

void Install() { QCoreApplication::instance()->installEventFilter(new TFirstPaint); }

} // namespace

void ExitAfterFirstPaint()
{
    alarm(10);
    qAddPreRoutine(&Install);
}
