// The component writer's tree, for tools that print it as text or compare it.
#pragma once

#include "formstream.h"
#include "writer.h"

namespace qlx {

TFormObject WriteComponentTree(const TComponent* root);

} // namespace qlx
