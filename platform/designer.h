// The link to a form designer: the palette registration that component units offer it.
#pragma once

#include "classes.h"

#include <vector>

using TComponentClasses = std::vector<TClass>;
using TRegisterComponentsProc = void (*)(const String& page, const TComponentClasses& classes);

// Installed by a designer host; null while the program runs on its own.
extern TRegisterComponentsProc RegisterComponentsProc;

// Raises EComponentError "Invalid component registration" when no designer is listening.
void RegisterComponents(const String& page, const TComponentClasses& classes);
