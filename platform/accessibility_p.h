// Private to the class library: how windowless controls reach Qt's accessibility framework.
#pragma once

namespace qlx {

class TControl;

// Makes forms list their windowless controls as accessible children; called once Qt exists.
void InstallAccessibility();
// Drops what assistive technology was told of a control that leaves its surface or goes away.
void ForgetAccessible(TControl* control);

} // namespace qlx
