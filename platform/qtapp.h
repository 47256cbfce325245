// Private to the class library: its footing on Qt's application object, whoever created that.
// Nothing here knows of controls or forms; they hook in from above.
#pragma once

#include <exception>
#include <functional>

class QCoreApplication;
class QWidget;

namespace qlx {

// Creates the Qt application object on first use, from the command line when one is given, and
// sets up the library's hooks on it (the start handler, idle time), also on an object that the
// program made itself. Every path that needs Qt calls it.
void EnsureQtApplication();
void EnsureQtApplication(int& argc, char** argv);
// True when the library created the Qt application object, and so may set what is application-wide.
bool LibraryOwnsQtApplication();

// Called once for each Qt application object, whoever made it, as the library's hooks are set
// up on it: where the upper units install what watches its events.
using TQtStartHandler = void (*)(QCoreApplication* app);
void SetQtStartHandler(TQtStartHandler handler);
// Called each time Qt's event loop is about to wait; the application's pointer tracking.
using TIdleHandler = void (*)();
void SetIdleHandler(TIdleHandler handler);
// Called when a Qt application object that the program created goes away, while it is still
// whole: the last moment to free widgets.
using TQtShutdownHandler = void (*)();
void SetQtShutdownHandler(TQtShutdownHandler handler);
// Runs the shutdown handler at exit, before the destructors of every static object that exists
// now; called again whenever Qt may have set up more of them (after its event loop ran).
void ShutdownAtExit();
// The same after the library used Qt outside any event loop (a window shown or freed, a box,
// messages handled after Run): what Qt set up then must not be torn down before the forms go.
void ShutdownAfterQtUse();

// Everything the library calls from Qt's event delivery goes through here, so an exception
// from a handler reaches the application's report instead of unwinding through Qt.
void HandleLibraryException(std::exception_ptr error);
using TLibraryExceptionHandler = void (*)(std::exception_ptr);
void SetLibraryExceptionHandler(TLibraryExceptionHandler handler);

template <class F>
void Guarded(F&& body)
{
    try {
        body();
    } catch (...) {
        HandleLibraryException(std::current_exception());
    }
}

// False where the window system keeps where windows are from the program (Wayland): every
// top-level window then says it is at (0, 0), and global positions tell windows apart no more.
bool WindowSystemGivesPositions();

// A fixed-size top-level widget survives the window system's demand that it be maximised or
// full-screen (Wayland's compositors demand the size, Qt's own title bar there offers the
// button whatever the window's flags): it takes the demanded size, asks to be restored at once
// and gets its fixed size back. Nothing is done where the window system gives positions.
void KeepFixedSizeWhenMaximised(QWidget* window);
// True while such a widget has the demanded size, which is not its own.
bool HoldsDemandedSize(const QWidget* window);

// Modal boxes nest; while one is up the pointer tracking holds still.
void EnterModalBox();
void LeaveModalBox();
int ModalBoxDepth();
// Runs action once the last modal box has closed, at once when none is up.
void AfterModalBoxes(std::function<void()> action);

} // namespace qlx
