// Private to the class library: the widget on which a windowed control's windowless children
// are painted and receive the mouse, and the batching of their repaints.
#pragma once

#include "controls_p.h"

#include <QRegion>
#include <QWidget>

class QFocusEvent;
class QImage;
class QKeyEvent;
class QMouseEvent;
class QPainter;

namespace qlx {

// Surface of a windowed control that holds windowless children: paints its background and
// then each child in creation order, and routes mouse messages to them.
class TControlSurface : public QWidget {
public:
    TControlSurface(TWinControl* control, QWidget* parent);
    ~TControlSurface() override;
    TWinControl* Control() const { return FControl; }
    // A windowless child's area to repaint: at once after the input being handled, else later.
    void AddPending(const QRect& rect);
    void FlushPending();
    // Renders the background and every windowless child of the control into painter.
    static void PaintControls(TWinControl* control, QPainter& painter, const QRegion& area);

    // The windowless child that has the keyboard focus while this widget has it; null for none.
    TGraphicControl* FocusedWindowless() const { return FFocused; }
    // Gives the focus to a windowless child (null: to none of them, the widget keeping it);
    // byKeyboard tells the child to show it.
    void FocusWindowless(TGraphicControl* control, bool byKeyboard);
    // A child that leaves or goes away is not focused any more.
    void ForgetFocus(TControl* control);
    // A child that is disabled or hidden while it has this window's focus, be the window active
    // or not, gives it up: here to none; a form passes it on as Tab would.
    virtual void FocusGoesOnFrom(TControl* control);
    // Whether the child has this window's focus, or will have it again when the window is active.
    bool HoldsFocusOf(const TControl* control) const;
    // Sends a key to the focused windowless child; true when it took it.
    bool KeyToFocused(unsigned msg, const QKeyEvent* event);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void RouteMouse(unsigned msg, QMouseEvent* event);
    // Paints the area into the window's backing store and flushes it; false where Qt must.
    bool PaintDirect(const QRegion& area);
    void TellFocus(unsigned msg);
    TWinControl* FControl;
    QRegion FPending;
    TGraphicControl* FFocused = nullptr;
    bool FByKeyboard = false;
};

// Where the area holds one windowless control alone, and all its Paint would do is draw an
// opaque bitmap over it, copies the bitmap's pixels into target as a painter would draw them;
// false, with target untouched, where only a painter can.
bool CopyOnlyBitmap(TWinControl* control, QImage& target, const QRect& area);
// For tests: the copy turned off leaves every paint to the painter; the count of copies made.
void AllowStraightCopies(bool allowed);
long StraightCopies();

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

// Shift-state keys of a Qt mouse event, as the messages carry them.
std::intptr_t KeysOf(const QMouseEvent* event);
// The virtual-key code of a Qt key, 0 for a key the controls do not know.
unsigned VirtualKeyOf(int qtKey);

} // namespace qlx
