/*
 * Replaces the allocation functions of C and C++ for the process and passes requests on to glibc's
 * __libc_ entry points, noting them on the way while a window is open. A window is open as long as
 * gTally points at a tally; the TAllocWindow constructor sets that pointer and the destructor
 * clears it, so the hooks need no other switch. An allocation is noted in two steps, the call
 * beforehand and the bytes once a block exists, while a free is noted before the block goes back.
 * Under sanitizers the hooks are compiled out.
 */
#include "AllocCount.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include <cxxabi.h>
#include <malloc.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BENCH_COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define BENCH_COUNTS_ALLOCATIONS 0
#endif
#endif
#ifndef BENCH_COUNTS_ALLOCATIONS
#define BENCH_COUNTS_ALLOCATIONS 1
#endif

namespace {

TAllocTally* gTally = nullptr;
TAllocStack* gStack = nullptr;
pthread_t gOwner;
// Set while backtrace runs, so that memory it may request itself is not counted and starts no
// second capture.
bool gTakingStack = false;

// Only the thread that opened the window counts: Qt's helper threads may allocate meanwhile.
inline bool Counting() { return gTally && !gTakingStack && pthread_equal(pthread_self(), gOwner); }

inline void NoteBytes(void* block)
{
    if (!block || !Counting())
        return;
    // The usable size can exceed the requested one. NoteFree asks for the same figure, so a block
    // counted in and out leaves Live unchanged.
    const long long n = (long long)malloc_usable_size(block);
    gTally->Bytes += n;
    gTally->Live += n;
    if (gTally->Live > gTally->PeakLive)
        gTally->PeakLive = gTally->Live;
}

inline void NoteAllocation()
{
    if (!Counting())
        return;
    ++gTally->Allocations;
    // Depth is above 0 after a capture, so a stack reused over several windows keeps the first
    // allocation of them all.
    if (gStack && gStack->Depth == 0) {
        gTakingStack = true;
        gStack->Depth = backtrace(gStack->Frames, 32);
        gTakingStack = false;
    }
}

// Must run before the block is released, since its size is read from the block.
inline void NoteFree(void* block)
{
    if (block && Counting()) {
        ++gTally->Frees;
        gTally->Live -= (long long)malloc_usable_size(block);
    }
}

} // namespace

TAllocWindow::TAllocWindow(TAllocTally& tally, TAllocStack* stack)
{
    gOwner = pthread_self();
    gStack = stack;
    // Set last, because a non-null tally is what switches counting on; owner and stack must be in
    // place by then.
    gTally = &tally;
}

TAllocWindow::~TAllocWindow()
{
    gTally = nullptr;
    gStack = nullptr;
}

bool AllocCountingAvailable() { return BENCH_COUNTS_ALLOCATIONS != 0; }

void PrepareAllocStacks()
{
    void* frames[4];
    backtrace(frames, 4);
}

void PrintAllocStack(const TAllocStack& stack)
{
    // Frame 0 is the allocator entry itself, kept so the first caller is plain to see.
    for (int i = 0; i < stack.Depth; ++i) {
        Dl_info info{};
        const char* name = "?";
        char* demangled = nullptr;
        if (dladdr(stack.Frames[i], &info) && info.dli_sname) {
            int status = 0;
            // The demangled name is a malloc'd buffer that this function has to free; on failure
            // the raw symbol is printed.
            demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
            name = status == 0 && demangled ? demangled : info.dli_sname;
        }
        std::fprintf(stderr, "    #%-2d %p %s (%s)\n", i, stack.Frames[i], name,
                     info.dli_fname ? info.dli_fname : "?");
        std::free(demangled);
    }
}

#if BENCH_COUNTS_ALLOCATIONS
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);

void* malloc(std::size_t size) noexcept
{
    NoteAllocation();
    void* p = __libc_malloc(size);
    NoteBytes(p);
    return p;
}
void* calloc(std::size_t count, std::size_t size) noexcept
{
    NoteAllocation();
    void* p = __libc_calloc(count, size);
    NoteBytes(p);
    return p;
}
void* realloc(void* block, std::size_t size) noexcept
{
    NoteAllocation();
    // Counted as a free of the old block and a new block.
    if (block && Counting())
        gTally->Live -= (long long)malloc_usable_size(block);
    void* p = __libc_realloc(block, size);
    NoteBytes(p);
    return p;
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
{
    NoteAllocation();
    void* p = __libc_memalign(alignment, size);
    NoteBytes(p);
    return p;
}
void* memalign(std::size_t alignment, std::size_t size) noexcept
{
    NoteAllocation();
    void* p = __libc_memalign(alignment, size);
    NoteBytes(p);
    return p;
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept
{
    NoteAllocation();
    void* p = __libc_memalign(alignment, size);
    if (!p)
        return 12; // ENOMEM
    NoteBytes(p);
    *out = p;
    return 0;
}
void free(void* block) noexcept
{
    NoteFree(block);
    __libc_free(block);
}
}

namespace {
void* NewBlock(std::size_t size)
{
    NoteAllocation();
    // A request for 0 bytes becomes 1, since operator new has to return a non-null pointer.
    // Calling __libc_malloc instead of malloc keeps one new from being counted twice.
    if (void* p = __libc_malloc(size ? size : 1)) {
        NoteBytes(p);
        return p;
    }
    throw std::bad_alloc();
}
void* NewAligned(std::size_t size, std::align_val_t alignment)
{
    NoteAllocation();
    if (void* p = __libc_memalign(std::size_t(alignment), size ? size : 1)) {
        NoteBytes(p);
        return p;
    }
    throw std::bad_alloc();
}
// Serves the plain, array, sized and aligned deletes alike, as glibc frees malloc and memalign
// blocks the same way.
void DeleteBlock(void* block) noexcept
{
    NoteFree(block);
    __libc_free(block);
}
} // namespace

void* operator new(std::size_t size) { return NewBlock(size); }
void* operator new[](std::size_t size) { return NewBlock(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // The nothrow form turns the bad_alloc of NewBlock into null.
    try { return NewBlock(size); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try { return NewBlock(size); } catch (...) { return nullptr; }
}
void* operator new(std::size_t size, std::align_val_t a) { return NewAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return NewAligned(size, a); }
void operator delete(void* p) noexcept { DeleteBlock(p); }
void operator delete[](void* p) noexcept { DeleteBlock(p); }
void operator delete(void* p, std::size_t) noexcept { DeleteBlock(p); }
void operator delete[](void* p, std::size_t) noexcept { DeleteBlock(p); }
void operator delete(void* p, std::align_val_t) noexcept { DeleteBlock(p); }
void operator delete[](void* p, std::align_val_t) noexcept { DeleteBlock(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { DeleteBlock(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { DeleteBlock(p); }
#endif
