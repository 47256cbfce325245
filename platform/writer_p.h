// The component writer's tree, for tools that print it as text or compare it.
#pragma once

#include "formstream.h"
#include "writer.h"

namespace qlx {

TFormObject WriteComponentTree(const TComponent* root);

// A value of the tables as a description stores it (name: the dotted name, which decides how a
// text is stored); false for what no description value holds (a nested object). An unbound
// event or reference is nil, an empty block {}.
bool PropertyFormValue(const TPropInfo& info, const String& name, const TPropValue& value, TFormValue& out);
bool PropertyFormValue(const TPersistent* instance, const TPropInfo& info, TFormValue& out);

} // namespace qlx
