// Private to the class library: the hint window's lifetime, for the application object.
#pragma once

namespace qlx {

class TControl;

// Sets up the watch on presses and keys that takes hints away, once Qt exists.
void EnsureHintWatcher();
// Frees the hint window and the watch, while Qt's application object is whole.
void FreeHintWindow();
// A control that goes takes its hint, pending or shown, with it.
void ForgetHintControl(const TControl* control);

} // namespace qlx
