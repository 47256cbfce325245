#include "qtapp.h"
#include "accessibility_p.h"
#include "icondecode.h"
#include "graphics_p.h"
#include "resources.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QWidget>
#include <QEnterEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QWindow>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool gOwnsQtApp = false;
TIdleHandler gIdleHandler = nullptr;
TQtShutdownHandler gShutdownHandler = nullptr;
TLibraryExceptionHandler gExceptionHandler = nullptr;
int gModalBoxDepth = 0;

// Remembers where the pointer was last seen. Mouse events carry it on every platform, to the
// window and to the widget alike. An enter event counts only as the window system tells the
// window: widgets also get enter events that Qt makes up from QCursor::pos(), which the
// offscreen platform does not keep up to date.
class TPointerTracker : public QObject {
public:
    QPoint Position;
    bool Known = false;

protected:
    // A hint window or a popup menu that goes away leaves the pointer where it was, over a form.
    static bool Transient(QObject* object)
    {
        Qt::WindowType type = Qt::Widget;
        if (object->isWidgetType())
            type = static_cast<QWidget*>(object)->windowType();
        else if (object->isWindowType())
            type = static_cast<QWindow*>(object)->type();
        return type == Qt::ToolTip || type == Qt::Popup;
    }

    bool eventFilter(QObject* object, QEvent* event) override
    {
        bool fromPlatform = object->isWindowType();
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            if (fromPlatform || object->isWidgetType()) {
                Position = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
                Known = true;
            }
            break;
        case QEvent::Enter:
            if (fromPlatform) {
                Position = static_cast<QEnterEvent*>(event)->globalPosition().toPoint();
                Known = true;
            }
            break;
        case QEvent::Leave:
            // Off the window, and so off our controls; but not while a button is held (the
            // window still gets the moves) nor when a modal box merely blocks the window.
            if ((fromPlatform || (object->isWidgetType() && static_cast<QWidget*>(object)->isWindow())) &&
                QGuiApplication::mouseButtons() == Qt::NoButton && gModalBoxDepth == 0 && !Transient(object))
                Known = false;
            break;
        default:
            break;
        }
        return false;
    }
};

// Lives as long as the application object it filters for; a new one gets a new tracker.
QPointer<TPointerTracker> gTracker;

void CallShutdownHandler()
{
    if (gShutdownHandler)
        gShutdownHandler();
}

// Set up once per Qt application object, whoever made it.
void InstallHooks(QCoreApplication* app)
{
    if (gTracker)
        return;
    InstallAccessibility();
    gTracker = new TPointerTracker;
    gTracker->setParent(app);
    app->installEventFilter(gTracker);
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, gTracker, [] {
        if (gIdleHandler)
            gIdleHandler();
    });
    // A program's own application object goes before the static objects do: its forms must go
    // first, while it is whole. Ours stays to the end of the process (see CreateQtApplication).
    if (!gOwnsQtApp)
        qAddPostRoutine(&CallShutdownHandler);
}

// Where no window can be opened, Qt aborts with advice to reinstall and a core dump. A program
// whose application object the library makes says plainly what is missing and ends instead.
[[noreturn]] void NoDisplay(const char* why)
{
    std::fprintf(stderr,
                 "%s: no display is available: %s.\n"
                 "To render the program without a display, run it with QT_QPA_PLATFORM=offscreen (nothing is "
                 "shown), or use 'make run', which then renders the main window to a PNG file.\n",
                 program_invocation_short_name, why);
    std::fflush(stderr);
    std::_Exit(1);
}

QtMessageHandler gQtMessages = nullptr;
void PlatformFailureHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg && message.contains(QLatin1String("no Qt platform plugin could be initialized"))) {
        const char* display = std::getenv("DISPLAY");
        std::string why = display && *display ? std::string("the display \"") + display + "\" cannot be opened"
                                              : std::string("the window system cannot be reached");
        NoDisplay(why.c_str());
    }
    if (gQtMessages)
        gQtMessages(type, context, message);
}

bool Set(const char* variable)
{
    const char* value = std::getenv(variable);
    return value && *value;
}

void CreateQtApplication(int& argc, char** argv)
{
    bool chosen = Set("QT_QPA_PLATFORM") || Set("DISPLAY") || Set("WAYLAND_DISPLAY");
    for (int i = 1; i < argc && !chosen; ++i)
        chosen = !std::strcmp(argv[i], "-platform") || !std::strcmp(argv[i], "--platform") ||
                 !std::strcmp(argv[i], "-display") || !std::strcmp(argv[i], "--display");
    if (!chosen)
        NoDisplay("neither DISPLAY nor WAYLAND_DISPLAY is set");
    StartFontConfiguration();
    gQtMessages = qInstallMessageHandler(&PlatformFailureHandler);
    new QApplication(argc, argv);
    qInstallMessageHandler(gQtMessages);
    gOwnsQtApp = true;
    // The forms go after the entry function has returned, while Qt is still whole: an exit
    // handler registered now runs before the destructors of the statics Qt has just set up.
    std::atexit(&CallShutdownHandler);
    // Ours to decide, since the library made the object: a program of forms ends when its main
    // form closes, not when its last window does.
    QApplication::setQuitOnLastWindowClosed(false);
    if (HasResource("MAINICON")) {
        // Decoded here: Qt's image plugin for icons would have to be found and loaded first.
        TResourceData icon = FindResource("MAINICON");
        QImage image = DecodeIcon(icon.data(), icon.size());
        QPixmap pixmap;
        if (!image.isNull())
            pixmap = QPixmap::fromImage(image);
        else
            pixmap.loadFromData(icon.data(), uint(icon.size()), "ICO");
        if (!pixmap.isNull())
            QApplication::setWindowIcon(QIcon(pixmap));
    }
}

} // namespace

void EnsureQtApplication()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char* argv[] = {program_invocation_name, nullptr};
        CreateQtApplication(argc, argv);
    }
    InstallHooks(QCoreApplication::instance());
}

void EnsureQtApplication(int& argc, char** argv)
{
    if (!QCoreApplication::instance())
        CreateQtApplication(argc, argv);
    InstallHooks(QCoreApplication::instance());
}

bool LibraryOwnsQtApplication() { return gOwnsQtApp; }

void ShutdownAtExit() { std::atexit(&CallShutdownHandler); }

bool PointerPosition(QPoint& global)
{
    if (!gTracker || !gTracker->Known)
        return false;
    global = gTracker->Position;
    return true;
}

void SetIdleHandler(TIdleHandler handler) { gIdleHandler = handler; }
void SetQtShutdownHandler(TQtShutdownHandler handler) { gShutdownHandler = handler; }

void SetLibraryExceptionHandler(TLibraryExceptionHandler handler) { gExceptionHandler = handler; }

void HandleLibraryException(std::exception_ptr error)
{
    if (gExceptionHandler)
        gExceptionHandler(error);
}

void EnterModalBox() { ++gModalBoxDepth; }
void LeaveModalBox() { --gModalBoxDepth; }
int ModalBoxDepth() { return gModalBoxDepth; }
