// Private to the class library: the Qt widgets behind windowed controls.
#pragma once

#include "controls.h"
#include "qtapp.h"

#include <QCursor>
#include <QWidget>

class TControlHost;

struct TWinControlImpl {
    // Owned by the control. Should Qt delete it first (with a parent widget that a program
    // deleted), RegisterWidget's watch sets this back to null, so it is not deleted twice.
    QWidget* Widget = nullptr;
    TControlHost* Host = nullptr; // the widget again, when it paints windowless children
};

// Surface of a windowed control that holds windowless children: paints its background and
// then each child in creation order, and routes mouse messages to them.
class TControlHost : public QWidget {
public:
    TControlHost(TWinControl* control, QWidget* parent);
    ~TControlHost() override;
    TWinControl* Control() const { return FControl; }
    // A windowless child's area to repaint: at once after the input being handled, else later.
    void AddPending(const QRect& rect);
    void FlushPending();
    // Renders the background and every windowless child of the control into painter.
    static void PaintControls(TWinControl* control, QPainter& painter, const QRegion& area);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void RouteMouse(unsigned msg, QMouseEvent* event);
    TWinControl* FControl;
    QRegion FPending;
};

// While one lives, windowless controls' repaints are collected; when the outermost goes, even
// by an exception, they are painted at once. A mouse message and idle pointer tracking each open
// one, so the look follows the input without waiting for the event loop.
class TPaintAfterInput {
public:
    TPaintAfterInput();
    ~TPaintAfterInput();
    TPaintAfterInput(const TPaintAfterInput&) = delete;
    TPaintAfterInput& operator=(const TPaintAfterInput&) = delete;
};

// Paints what has been collected and lets repaints take the event loop again while it lives:
// for a nested loop (a message box, ProcessMessages), which must find the window up to date.
class TPaintAfterInputPause {
public:
    TPaintAfterInputPause();
    ~TPaintAfterInputPause();
    TPaintAfterInputPause(const TPaintAfterInputPause&) = delete;
    TPaintAfterInputPause& operator=(const TPaintAfterInputPause&) = delete;
private:
    int FDepth;
};

void FlushControlPaints();

// The control a Qt widget stands for, or null.
TWinControl* ControlOfWidget(const QWidget* widget);
// Ties a widget to its control (null unties it); the control hears if Qt deletes the widget.
void RegisterWidget(QWidget* widget, TWinControl* control);

// The control under a global point: a windowless one on a form where there is one, else the
// windowed control; disabled windowless controls only when asked for.
TControl* ControlAtGlobal(const QPoint& global, bool allowDisabled);

// Shift-state keys of a Qt mouse event, as the messages carry them.
std::intptr_t KeysOf(const QMouseEvent* event);

QCursor ToQCursor(TCursor cursor);
// Gives the window under the pointer the shape of the control the pointer is over.
void UpdatePointerShape();
