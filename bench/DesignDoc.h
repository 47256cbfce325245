// The form document's costs: saving many buttons against few, opening a form into a document
// against loading it to run.
#pragma once

#include "Scale.h"

#include <vector>

// Adds its targets; false when a measurement failed.
bool RunDesignDoc(bool smoke, std::vector<TScaleTarget>& targets);
