// Private to the class library: what the rest of it asks of dragging and docking.
#pragma once

#include "controls.h"

namespace qlx {

// Whether the control is pressed for a drag or being dragged: its moves go to DragMoved.
bool DragInvolves(const TControl* control);
// A move of such a control: begins a pending drag once the pointer went far enough, moves a
// drag in progress. False when the move is the control's own.
bool DragMoved(TControl* control, TPoint screen);
// The press that might have become a drag is over.
void ForgetPendingDrag(TControl* control);
// A control that goes away ends the drag it is the source of, and is no drag's target.
void ForgetDragControl(TControl* control);

} // namespace qlx
