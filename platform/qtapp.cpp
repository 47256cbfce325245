#include "qtapp.h"
#include "icondecode.h"
#include "graphics_p.h"
#include "resources.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QWidget>
#include <QIcon>
#include <QOpenGLContext>
#include <QPixmap>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qlx {

namespace {

bool gOwnsQtApp = false;
TIdleHandler gIdleHandler = nullptr;
TQtShutdownHandler gShutdownHandler = nullptr;
TQtStartHandler gStartHandler = nullptr;
TLibraryExceptionHandler gExceptionHandler = nullptr;
int gModalBoxDepth = 0;

// Marks an application object the hooks are set up on; goes with it.
QPointer<QObject> gHooked;

void CallShutdownHandler()
{
    if (gShutdownHandler)
        gShutdownHandler();
}

// Set up once per Qt application object, whoever made it.
bool gGivesPositions = true;

// Qt runs this as each application object is made. One made while the first still lives
// (a program's QApplication after its first form, for which the library made one) would leave
// the forms on an object Qt no longer knows: the program is told what to do and ends.
void RefuseSecondApplication()
{
    if (!gHooked || gHooked->parent() == QCoreApplication::instance())
        return;
    std::fprintf(stderr,
                 "%s: the program made a second Qt application object. The library made the first one for "
                 "a form made before it; make the program's QApplication before its first form.\n",
                 program_invocation_short_name);
    std::fflush(stderr);
    std::_Exit(1);
}

void InstallHooks(QCoreApplication* app)
{
    if (gHooked)
        return;
    static const bool watching = (qAddPreRoutine(&RefuseSecondApplication), true);
    (void)watching;
    gHooked = new QObject(app);
    // The platform is fixed for the object's life; the pointer asks on every idle turn.
    gGivesPositions = !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    if (gStartHandler)
        gStartHandler(app);
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, gHooked, [] {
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
                 "Run the program where a display is, with DISPLAY or WAYLAND_DISPLAY naming it; with "
                 "QT_QPA_PLATFORM=offscreen it runs without one and shows nothing.\n",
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
#if QT_CONFIG(opengl)
    // Every window's destruction reads the current context, whose storage Qt sets up on first
    // use: set up now, it outlives the forms that go at exit.
    QOpenGLContext::currentContext();
#endif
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

void ShutdownAfterQtUse()
{
    // Inside a loop the end of Run registers again; a program's own application object frees
    // the forms as it goes.
    if (gOwnsQtApp && QThread::currentThread()->loopLevel() == 0)
        ShutdownAtExit();
}

void SetQtStartHandler(TQtStartHandler handler) { gStartHandler = handler; }
void SetIdleHandler(TIdleHandler handler) { gIdleHandler = handler; }
void SetQtShutdownHandler(TQtShutdownHandler handler) { gShutdownHandler = handler; }

void SetLibraryExceptionHandler(TLibraryExceptionHandler handler) { gExceptionHandler = handler; }

void HandleLibraryException(std::exception_ptr error)
{
    if (gExceptionHandler)
        gExceptionHandler(error);
}

namespace {
std::vector<std::function<void()>>& AfterBoxes()
{
    static auto* actions = new std::vector<std::function<void()>>;
    return *actions;
}
} // namespace

void EnterModalBox() { ++gModalBoxDepth; }
void LeaveModalBox()
{
    if (--gModalBoxDepth > 0)
        return;
    // An action may show a box of its own, and queue more.
    std::vector<std::function<void()>> actions;
    actions.swap(AfterBoxes());
    for (auto& action : actions)
        Guarded(action);
}
int ModalBoxDepth() { return gModalBoxDepth; }

void AfterModalBoxes(std::function<void()> action)
{
    if (gModalBoxDepth > 0)
        AfterBoxes().push_back(std::move(action));
    else
        Guarded(action);
}

bool WindowSystemGivesPositions() { return gGivesPositions; }

namespace {

const char* const KeeperProperty = "qlxFixedSizeKeeper";
const char* const HoldingProperty = "qlxHoldsDemandedSize";

class TFixedSizeKeeper : public QObject {
public:
    explicit TFixedSizeKeeper(QWidget* window) : QObject(window), FWindow(window)
    {
        window->setProperty(KeeperProperty, true);
        window->installEventFilter(this);
        // A window system that never grants the request must not leave the window resizable.
        FGiveUp.setSingleShot(true);
        FGiveUp.setInterval(2000);
        connect(&FGiveUp, &QTimer::timeout, this, [this] {
            if (!Demanded())
                Restore();
        });
        Watch();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::WinIdChange:
            Watch();
            break;
        case QEvent::WindowStateChange:
            // The window system's answer, applied: ask back once Qt knows it (a request for the
            // state Qt thinks the window has already is never sent).
            if (FHolding && Demanded())
                QMetaObject::invokeMethod(this, [this] {
                    if (QWindow* handle = FWindow->windowHandle())
                        handle->setWindowStates(Qt::WindowNoState);
                }, Qt::QueuedConnection);
            else if (FHolding)
                Restore();
            break;
        default:
            break;
        }
        return false;
    }

private:
    // A new native window comes with each change of window flags.
    void Watch()
    {
        if (QWindow* handle = FWindow->windowHandle())
            connect(handle, &QWindow::windowStateChanged, this, &TFixedSizeKeeper::Requested, Qt::UniqueConnection);
    }
    bool Demanded() const { return FWindow->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen); }

    // Heard as the request leaves, before the answer: Qt bounds the demanded size by the window's
    // limits as it takes it, so they go now and come back with the restore.
    void Requested(Qt::WindowState state)
    {
        if (FHolding || (state != Qt::WindowMaximized && state != Qt::WindowFullScreen) ||
            FWindow->minimumSize() != FWindow->maximumSize())
            return;
        FHolding = true;
        FSize = FWindow->minimumSize();
        FWindow->setProperty(HoldingProperty, true);
        FWindow->setMinimumSize(0, 0);
        FWindow->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        FGiveUp.start();
    }
    void Restore()
    {
        FHolding = false;
        FGiveUp.stop();
        FWindow->setFixedSize(FSize);
        FWindow->setProperty(HoldingProperty, false);
    }

    QWidget* FWindow;
    QTimer FGiveUp;
    QSize FSize;
    bool FHolding = false;
};

} // namespace

void KeepFixedSizeWhenMaximised(QWidget* window)
{
    if (WindowSystemGivesPositions() || window->property(KeeperProperty).toBool())
        return;
    new TFixedSizeKeeper(window);
}

bool HoldsDemandedSize(const QWidget* window) { return window->property(HoldingProperty).toBool(); }

} // namespace qlx
