// The component writer's tree, for tools that print it as text or compare it.
#pragma once

#include "formstream.h"
#include "writer.h"

TFormObject WriteComponentTree(const TComponent* root);
