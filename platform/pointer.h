// Private to the class library: everything it knows of the pointer, in one object. The capture,
// the control under the pointer, where the pointer was last seen and in which window, and the
// decisions of when a control hears the pointer come and go. Tracking, dragging, hints and
// pointer shapes ask it; nothing else keeps pointer state.
#pragma once

#include "controls.h"

#include <QPoint>
#include <QPointer>
#include <QWindow>

class QCoreApplication;
class QCursor;
class QWidget;

namespace qlx {

class TPointer {
public:
    // The holder of the mouse capture: it gets every mouse message, wherever the pointer is.
    TControl* Capture() const { return FCapture; }
    void SetCapture(TControl* control) { FCapture = control; }
    void ReleaseCapture(TControl* control);
    // WM_CANCELMODE to the holder, which releases the capture (and a held left button outside).
    void CancelMode();

    // The control the tracking last found under the pointer.
    TControl* Control() const { return FControl; }

    // Where the window system last reported the pointer, in global coordinates; false when it
    // is off the program's windows.
    bool Position(QPoint& global) const;
    // The window that position was reported to, and the position in it.
    QWindow* Window() const { return FWindow; }
    QPoint WindowPosition() const { return FWindowPos; }
    // Where the last mouse event to one of the library's surfaces happened (a drag starts there).
    QPoint LastInput() const { return FLastInput; }
    void NoteInput(const QPoint& global) { FLastInput = global; }

    // Finds the control under the pointer and, when it changed, sends CM_MOUSELEAVE to the old
    // and CM_MOUSEENTER to the new one, as the capture allows. Holds still while a modal box is up.
    void Track();

    // The control under the pointer now, in the window it was reported to; disabled ones only
    // when asked for.
    TControl* Find(bool allowDisabled = true) const;

    // A control that goes away is held, found or heard of no more.
    void Forget(TControl* control);

    // Watches the window system's pointer reports on this Qt application object.
    static void InstallOn(QCoreApplication* app);

private:
    friend class TPointerReports;
    void Seen(const QPoint& global, QWindow* window, const QPoint& local);
    void Left() { FKnown = false; }

    TControl* FCapture = nullptr;
    TControl* FControl = nullptr;
    // Whether FControl was told the pointer came: while another control holds the capture it
    // is not, and so it is not told the pointer went either.
    bool FControlHeardEnter = false;
    bool FKnown = false;
    QPoint FPosition, FWindowPos, FLastInput;
    QPointer<QWindow> FWindow;
};

TPointer& Pointer();

// The control under a global point: a windowless one on a form where there is one, else the
// windowed control; disabled windowless controls only when asked for.
TControl* ControlAtGlobal(const QPoint& global, bool allowDisabled);

// The top-level widget of a window, or null.
QWidget* WidgetOfWindow(QWindow* window);

QCursor ToQCursor(TCursor cursor);
// Gives the window under the pointer the shape of the control the pointer is over.
void UpdatePointerShape();

} // namespace qlx
