// Preloaded into a start-up run to count its heap calls: malloc and its relatives (operator new
// comes through malloc), forwarded to glibc's own. The count goes to the file named by
// QLXBENCH_HEAP_FILE when the program asks for it, at its first frame, with the process's peak
// resident size so far (its own: what a parent sees afterwards also counts the pages the child
// was spawned from).
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {
std::atomic<long> gCalls{0};
}

extern "C" {

void* malloc(std::size_t size) noexcept
{
    gCalls.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) noexcept
{
    gCalls.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size) noexcept
{
    gCalls.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(block, size);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept
{
    gCalls.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
{
    gCalls.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept
{
    gCalls.fetch_add(1, std::memory_order_relaxed);
    void* p = __libc_memalign(alignment, size);
    if (!p)
        return 12; // ENOMEM
    *out = p;
    return 0;
}

__attribute__((visibility("default"))) void QlxBenchWriteHeapCount()
{
    const char* path = std::getenv("QLXBENCH_HEAP_FILE");
    if (!path)
        return;
    long calls = gCalls.load();
    long peakKb = -1;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "VmHWM: %ld kB", &peakKb) == 1)
                break;
        std::fclose(status);
    }
    if (std::FILE* f = std::fopen(path, "w")) {
        std::fprintf(f, "%ld %ld\n", calls, peakKb);
        std::fclose(f);
    }
}
}
