#include "StartupHeap.h"

#include <dlfcn.h>

void ReportStartupHeap()
{
    // Found only when the counting allocator is preloaded.
    using TReport = void (*)();
    if (auto report = reinterpret_cast<TReport>(dlsym(RTLD_DEFAULT, "QlxBenchWriteHeapCount")))
        report();
}
