// Private to the class library: the Qt widgets behind windowed controls.
#pragma once

#include "controls.h"

#include <QWidget>

class TControlSurface;

struct TWinControlImpl {
    // Owned by the control. Should Qt delete it first (with a parent widget that a program
    // deleted), RegisterWidget's watch sets this back to null, so it is not deleted twice.
    QWidget* Widget = nullptr;
    TControlSurface* Surface = nullptr; // the widget again, when it paints windowless children
};

inline TWinControlImpl& ImplOf(const TWinControl* control) { return *control->FImpl; }
// The control's widget, or null once Qt deleted it.
inline QWidget* WidgetOf(const TWinControl* control) { return ImplOf(control).Widget; }

// The control a Qt widget stands for, or null.
TWinControl* ControlOfWidget(const QWidget* widget);
// Ties a widget to its control (null unties it); the control hears if Qt deletes the widget.
void RegisterWidget(QWidget* widget, TWinControl* control);
