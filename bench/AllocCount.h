// Counts heap traffic of the bench process while a window is open. The bench binary provides
// malloc and its relatives and operator new itself, forwarding to glibc's allocator.
#pragma once

#include <cstddef>

struct TAllocTally {
    long Allocations = 0; // malloc, calloc, realloc, aligned forms, operator new
    long Frees = 0;
    long long Bytes = 0;    // usable bytes of every block handed out
    long long Live = 0;     // handed out minus freed, since the window opened
    long long PeakLive = 0; // the most Live reached
};

// Where the first allocation of a window came from, as return addresses.
struct TAllocStack {
    void* Frames[32];
    int Depth = 0;
};

// Counts into tally for its lifetime; the first allocation's stack goes into stack if given.
// Windows don't nest.
class TAllocWindow {
public:
    explicit TAllocWindow(TAllocTally& tally, TAllocStack* stack = nullptr);
    ~TAllocWindow();
    TAllocWindow(const TAllocWindow&) = delete;
    TAllocWindow& operator=(const TAllocWindow&) = delete;
};

// False under sanitizers, which bring their own allocator: nothing is counted then.
bool AllocCountingAvailable();

// Loads what backtrace needs before the first window opens, so taking a stack allocates nothing.
void PrepareAllocStacks();

// Writes the stack, one symbolised frame a line, to standard error.
void PrintAllocStack(const TAllocStack& stack);
