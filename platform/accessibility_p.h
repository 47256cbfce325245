// Private to the class library: how windowless controls reach Qt's accessibility framework.
#pragma once

// Included, not declared here: a public class's first declaration must be the exported one.
#include "controls.h"

namespace qlx {

// Makes forms list their windowless controls as accessible children; called once Qt exists.
void InstallAccessibility();
// Drops what assistive technology was told of a control that leaves its surface or goes away.
void ForgetAccessible(TControl* control);

} // namespace qlx
