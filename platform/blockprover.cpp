#include "blockprover.h"

#include <algorithm>
#include <cstring>
#include <sched.h>

namespace qlx {

namespace {

std::atomic<std::size_t> gThreadsStarted{0};

} // namespace

namespace {

// A thread off the given processors' complement where it can be, else anywhere.
bool StartThread(pthread_t& thread, void* (*body)(void*), void* arg, const cpu_set_t* where)
{
    pthread_attr_t attributes;
    bool made = false;
    if (where && pthread_attr_init(&attributes) == 0) {
        pthread_attr_setaffinity_np(&attributes, sizeof *where, where);
        made = pthread_create(&thread, &attributes, body, arg) == 0;
        pthread_attr_destroy(&attributes);
    }
    return made || pthread_create(&thread, nullptr, body, arg) == 0;
}

} // namespace

TBlockProver::TBlockProver(std::size_t threads) : FWanted(std::min(threads, MaxThreads))
{
    if (FWanted == 0)
        return;
    // Off the reading thread's processor from their start: a new thread begins on its parent's and
    // could take it from the reader for milliseconds before either is moved.
    const int here = sched_getcpu();
    FAway = here >= 0 && sched_getaffinity(0, sizeof FElsewhere, &FElsewhere) == 0 && CPU_ISSET(here, &FElsewhere) &&
            CPU_COUNT(&FElsewhere) > 1;
    if (FAway)
        CPU_CLR(here, &FElsewhere);
    // One thread made here; it makes the others, so that the reader pays for one.
    FLeading = StartThread(FLeader, &TBlockProver::Lead, this, FAway ? &FElsewhere : nullptr);
    if (FLeading)
        Started();
}

void TBlockProver::Started()
{
    FStarted.fetch_add(1, std::memory_order_relaxed);
    gThreadsStarted.fetch_add(1, std::memory_order_relaxed);
}

void* TBlockProver::Lead(void* self)
{
    auto* prover = static_cast<TBlockProver*>(self);
    std::vector<pthread_t> others;
    others.reserve(prover->FWanted - 1);
    for (std::size_t t = 1; t < prover->FWanted && !prover->FStop.load(std::memory_order_relaxed); ++t) {
        pthread_t thread;
        if (!StartThread(thread, &TBlockProver::Work, self, prover->FAway ? &prover->FElsewhere : nullptr))
            break;
        others.push_back(thread);
        prover->Started();
    }
    Work(self);
    for (pthread_t thread : others)
        pthread_join(thread, nullptr);
    return nullptr;
}

TBlockProver::~TBlockProver()
{
    FStop.store(true, std::memory_order_relaxed);
    FClosed.store(true, std::memory_order_release);
    Finish();
}

void TBlockProver::Binary(const TBlock& block)
{
    const std::size_t n = FGiven.load(std::memory_order_relaxed);
    if (FClosed.load(std::memory_order_relaxed) || n == MaxChunks * Chunk || n == std::size_t(INT32_MAX))
        return;
    if (n % Chunk == 0) {
        FChunks[n / Chunk].reset(new TBlock[Chunk]);
        FEqualChunks[n / Chunk].reset(new std::atomic<std::int32_t>[Chunk]);
        for (std::size_t i = 0; i < Chunk; ++i)
            FEqualChunks[n / Chunk][i].store(Pending, std::memory_order_relaxed);
    }
    FChunks[n / Chunk][n % Chunk] = block;
    FBytes += block.Size;
    FGiven.store(n + 1, std::memory_order_release);
}

void TBlockProver::Close()
{
    const std::size_t n = FGiven.load(std::memory_order_relaxed);
    FBlocks.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        FBlocks.push_back(BlockAt(i));
    FFirst.assign(n, -1);
    FClosed.store(true, std::memory_order_release);
}

void TBlockProver::Finish()
{
    if (FLeading)
        pthread_join(FLeader, nullptr);
    FLeading = false;
}

std::size_t TBlockProver::ThreadsStarted() { return gThreadsStarted.load(std::memory_order_relaxed); }

void* TBlockProver::Work(void* self)
{
    pthread_setname_np(pthread_self(), "qlx-prover"); // for a profile, and for the tests
    static_cast<TBlockProver*>(self)->Prove();
    return nullptr;
}

bool TBlockProver::Equal(std::size_t a, std::size_t b) const
{
    const TBlock &x = BlockAt(a), &y = BlockAt(b);
    return x.Size == y.Size && std::memcmp(x.At, y.At, x.Size) == 0;
}

void TBlockProver::Prove()
{
    std::size_t last = 1; // the distance that found an equal block last
    for (;;) {
        const std::size_t from = FNextRun.fetch_add(1, std::memory_order_relaxed) * Run;
        // The run's blocks as the parser gives them; yielding, since it is only a few milliseconds.
        std::size_t given = FGiven.load(std::memory_order_acquire);
        for (int spins = 0; given < from + Run && !FClosed.load(std::memory_order_acquire); ++spins) {
            if (spins < 64)
                __builtin_ia32_pause();
            else
                sched_yield();
            given = FGiven.load(std::memory_order_acquire);
        }
        given = FGiven.load(std::memory_order_acquire);
        if (from >= given || FStop.load(std::memory_order_relaxed))
            return;
        for (std::size_t i = from; i < std::min(from + Run, given); ++i) {
            if (FStop.load(std::memory_order_relaxed))
                return;
            std::int32_t equal = NoneEqual;
            if (last <= i && Equal(i - last, i))
                equal = std::int32_t(i - last);
            for (std::size_t d = 1; equal == NoneEqual && d <= std::min(Distances, i); ++d)
                if (d != last && Equal(i - d, i)) {
                    equal = std::int32_t(i - d);
                    last = d;
                }
            EqualTo(i).store(equal, std::memory_order_release);
        }
    }
}

TBlockProver::TPlace TBlockProver::Locate(const std::uint8_t* data, std::size_t size)
{
    auto inside = [&](std::size_t i) {
        const auto at = reinterpret_cast<std::uintptr_t>(data), from = reinterpret_cast<std::uintptr_t>(FBlocks[i].At);
        return at >= from && at - from <= FBlocks[i].Size && size <= FBlocks[i].Size - (at - from);
    };
    std::size_t i = FHint;
    // The reader meets the blocks in order: this one or the next, else looked for.
    if (!(i < FBlocks.size() && inside(i)) && !(++i < FBlocks.size() && inside(i))) {
        auto after = std::upper_bound(FBlocks.begin(), FBlocks.end(), data,
                                      [](const std::uint8_t* p, const TBlock& b) { return std::less<>()(p, b.At); });
        if (after == FBlocks.begin())
            return {};
        i = std::size_t(after - FBlocks.begin()) - 1;
        if (!inside(i))
            return {};
    }
    FHint = i;
    return {std::int32_t(i), std::size_t(data - FBlocks[i].At)};
}

std::int32_t TBlockProver::FirstOf(std::size_t block)
{
    // Back along the proofs to a block whose first is known, or that is equal to none before it;
    // each block is walked once, as the reader keeps what it found.
    FChain.clear();
    std::size_t at = block;
    std::int32_t first = -1;
    while (first < 0) {
        if (FFirst[at] >= 0) {
            first = FFirst[at];
            break;
        }
        const std::int32_t equal = EqualTo(at).load(std::memory_order_acquire);
        if (equal == Pending)
            return -1;
        FChain.push_back(at);
        if (equal == NoneEqual)
            first = std::int32_t(at);
        else
            at = std::size_t(equal);
    }
    for (std::size_t b : FChain)
        FFirst[b] = first;
    return first;
}

bool TBlockProver::Proven(const TPlace& place) { return place.Block >= 0 && FirstOf(std::size_t(place.Block)) >= 0; }

bool TBlockProver::SameBytes(const TPlace& a, const TPlace& b)
{
    if (a.Block < 0 || b.Block < 0 || a.Offset != b.Offset)
        return false;
    const std::int32_t first = FirstOf(std::size_t(a.Block));
    return first >= 0 && first == FirstOf(std::size_t(b.Block));
}

} // namespace qlx
