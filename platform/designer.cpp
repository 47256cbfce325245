#include "designer.h"

TRegisterComponentsProc RegisterComponentsProc = nullptr;

void RegisterComponents(const String& page, const TComponentClasses& classes)
{
    if (!RegisterComponentsProc)
        throw EComponentError("Invalid component registration");
    for (TClass c : classes)
        RegisterClass(c);
    RegisterComponentsProc(page, classes);
}
