/*
 * Passes component registrations to an installed hook, and fills a root component from its
 * resource in design mode.
 */
#include "designer.h"
#include "reader.h"

namespace qlx {

TRegisterComponentsProc RegisterComponentsProc = nullptr;

void RegisterComponents(const String& page, const TComponentClasses& classes)
{
    if (!RegisterComponentsProc)
        throw EComponentError("Invalid component registration");
    RegisterComponentsProc(page, classes);
}

void ReadDesignedComponent(TComponent* root)
{
    // Comes first so that the flag is already set while the resource is read.
    root->SetDesigning(true);
    ReadComponentResource(root, root->ClassName());
}

} // namespace qlx
