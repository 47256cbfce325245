// What assistive technology (screen readers, magnifiers) is told about windowless controls.
// A windowless control has no window for the desktop's accessibility service to find, so the
// form lists it among its accessible children with the role and states its class reports here.
#pragma once

#include "qlxglobal.h"

#include "rtl.h"

namespace QLX_EXPORT qlx {

enum class TAccessibleRole {
    Client,     // a control of no particular kind
    StaticText, // a caption
    PushButton, // offers the action "Press": what a completed left click does
    CheckBox,   // offers the action "Toggle": what a completed left click does
};

// States beyond enabled and visible, which every control has.
enum TAccessibleStateFlag : unsigned { asCheckable = 1u << 0, asChecked = 1u << 1, asPressed = 1u << 2,
                                       asFocusable = 1u << 3, asFocused = 1u << 4 };
using TAccessibleStates = unsigned;

// What a control tells assistive technology has changed.
// Focused: the control took the keyboard focus or lost it.
enum class TAccessibleChange { Name, Description, Enabled, Visible, Checked, Pressed, Inserted, Focused };

// The name a screen reader speaks for a windowless control: its hint when set, else its
// caption (without the accelerator mark), else its component name.
String AccessibleNameFor(const String& hint, const String& caption, const String& componentName);

} // namespace qlx
