// Private to the class library: the Qt widgets behind windowed controls.
#pragma once

#include "controls.h"
#include "qtapp.h"

#include <QWidget>

struct TWinControlImpl {
    // Owned by the control. Should Qt delete it first (with a parent widget that a program
    // deleted), RegisterWidget's watch sets this back to null, so it is not deleted twice.
    QWidget* Widget = nullptr;
};

// Surface of a windowed control that holds windowless children: paints its background and
// then each child in creation order, and routes mouse messages to them.
class TControlHost : public QWidget {
public:
    TControlHost(TWinControl* control, QWidget* parent);
    TWinControl* Control() const { return FControl; }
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
};

// The control a Qt widget stands for, or null.
TWinControl* ControlOfWidget(const QWidget* widget);
// Ties a widget to its control (null unties it); the control hears if Qt deletes the widget.
void RegisterWidget(QWidget* widget, TWinControl* control);

// Shift-state keys of a Qt mouse event, as the messages carry them.
std::intptr_t KeysOf(const QMouseEvent* event);
