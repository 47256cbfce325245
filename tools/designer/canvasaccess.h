// The canvas as a screen reader sees it: a list with one item per designed component (its name;
// its class, place, size and whether it is hidden as the description; selected or not), which
// speaks of a new selection and of a move or resize. The designed form's own roles and actions
// are not shown while it is being designed: its window is never put on screen.
#pragma once

namespace qlx {

class TComponent;
class TDesignCanvas;

// Makes Qt ask the canvas's own interface; once, before the window is shown.
void InstallCanvasAccessibility();
// The selection changed: the first selected item takes the screen reader's focus.
void AnnounceSelection(TDesignCanvas* canvas);
// A component moved or changed size: its description (with the new place) is spoken.
void AnnounceGeometry(TDesignCanvas* canvas, TComponent* component);

} // namespace qlx
