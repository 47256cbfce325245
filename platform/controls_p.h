// Private to the class library: the Qt widgets behind windowed controls.
#pragma once

#include "controlindex.h"
#include "controls.h"

#include <QWidget>

namespace qlx {

class TControlSurface;

struct TWinControlImpl {
    // Owned by the control. Should Qt delete it first (with a parent widget that a program
    // deleted), RegisterWidget's watch sets this back to null, so it is not deleted twice.
    QWidget* Widget = nullptr;
    TControlSurface* Surface = nullptr; // the widget again, when it paints windowless children
    TControlIndex Index;                // where the children lie, once there are many
    int FocusPolicyBeforeDesign = 0;    // given back when the design-time mark goes
};

// Where a child stands among its parent's children: later ones are above and paint later.
std::size_t ChildOrder(const TControl* control);
// The grid of the control's children, built when first asked for; null while they are few.
TControlIndex* ChildIndex(const TWinControl* control);

inline TWinControlImpl& ImplOf(const TWinControl* control) { return *control->FImpl; }
// The control's widget, or null once Qt deleted it.
inline QWidget* WidgetOf(const TWinControl* control) { return ImplOf(control).Widget; }

// The control a Qt widget stands for, or null.
TWinControl* ControlOfWidget(const QWidget* widget);
// Ties a widget to its control (null unties it); the control hears if Qt deletes the widget.
void RegisterWidget(QWidget* widget, TWinControl* control);

} // namespace qlx
