// The link to a form designer: the palette registration that component units offer it, and
// the way a designer opens a form so that its components know they are being designed.
#pragma once

#include "qlxglobal.h"

#include "classes.h"

#include <vector>

namespace QLX_EXPORT qlx {

using TComponentClasses = std::vector<TClass>;
using TRegisterComponentsProc = void (*)(const String& page, const TComponentClasses& classes);

// Installed by a designer host; null while the program runs on its own.
extern TRegisterComponentsProc RegisterComponentsProc;

// Hands the page and its classes to the designer's hook, and does nothing else; raises
// EComponentError "Invalid component registration" when no designer is listening.
void RegisterComponents(const String& page, const TComponentClasses& classes);

// Installs a registration hook for the length of a scope and puts the previous one back.
class TRegistrationHook {
public:
    explicit TRegistrationHook(TRegisterComponentsProc proc) : FPrevious(RegisterComponentsProc)
    {
        RegisterComponentsProc = proc;
    }
    ~TRegistrationHook() { RegisterComponentsProc = FPrevious; }
    TRegistrationHook(const TRegistrationHook&) = delete;
    TRegistrationHook& operator=(const TRegistrationHook&) = delete;

private:
    TRegisterComponentsProc FPrevious;
};

// Opens root as a form designer does: marks it csDesigning, then reads the description stored
// under its class name, whose reader marks every component it creates before setting any
// property. Root must have been built without reading its description (a form's second
// constructor). Raises what the reader raises.
void ReadDesignedComponent(TComponent* root);

} // namespace qlx
