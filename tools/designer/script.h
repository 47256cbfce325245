// Runs a command script on a form document, headless: each line echoed with its result, the
// first that fails ends the run with its line number and the reason.
#pragma once

#include "designdoc.h"

#include <cstdio>

namespace qlx {

// Returns 0 when every command succeeded, 2 at the first that failed (nothing after it runs).
int RunScript(TFormDocument& document, const String& scriptPath, std::FILE* out, std::FILE* err);

} // namespace qlx
