// Heap calls of a start-up run. A run counts them only when the bench preloads its counting
// allocator (libstartupheap.so) and names a file in QLXBENCH_HEAP_FILE; otherwise nothing happens.
#pragma once

// Writes the count so far to that file; called just before a start-up program ends itself.
void ReportStartupHeap();
