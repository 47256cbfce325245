// Private to the class library: the binary values of a description proven equal to earlier ones,
// byte for byte, on a second processor while the reader makes components on its own.
#pragma once

#include "formstream.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <vector>

namespace qlx {

// Each block is compared with the few blocks just before it (the distance that last found an
// equal one first: a form's buttons repeat their pictures in one order) until one is equal in
// every byte; several threads take the blocks in runs, in order, as the parser meets them, so
// that they are ahead of the reader when it starts making components. The reader never waits
// for them: a block not proven yet is compared where it is needed, as with no prover at all.
// Stopped and joined when it goes, on every path.
class TBlockProver final : public TFormSpanSink {
public:
    using TBlock = TFormSpan;
    // Where some bytes lie: in which block, how far into it; Block -1 when in none.
    struct TPlace {
        std::int32_t Block = -1;
        std::size_t Offset = 0;
    };
    static constexpr std::size_t MaxThreads = 3;

    // Its threads start at once and wait for the blocks: started before the description is
    // parsed, they are running when its pictures are met. None when none can be made.
    explicit TBlockProver(std::size_t threads);
    ~TBlockProver();
    TBlockProver(const TBlockProver&) = delete;
    TBlockProver& operator=(const TBlockProver&) = delete;

    // How many threads it has started.
    std::size_t Threads() const { return FStarted.load(std::memory_order_relaxed); }
    // The blocks, one by one in the order of their bytes, none overlapping, which must outlive
    // the prover; then Close, after which no more come. With no threads nothing is ever proven.
    void Binary(const TBlock& block) override;
    void Close();
    // The bytes of the blocks given.
    std::size_t Bytes() const { return FBytes; }
    // After Close: waits until every block is proven.
    void Finish();

    // The rest on the reading thread only, which keeps what the proofs so far add up to.
    TPlace Locate(const std::uint8_t* data, std::size_t size);
    // Whether the block of the place is proven equal to an earlier one or to none of them yet.
    bool Proven(const TPlace& place);
    // Whether the bytes at two places, size long each, are proven equal.
    bool SameBytes(const TPlace& a, const TPlace& b);

    // How many threads provers have started in this process.
    static std::size_t ThreadsStarted();

private:
    static constexpr std::int32_t Pending = -1, NoneEqual = -2;
    static constexpr std::size_t Distances = 8, Run = 16;
    // Blocks are kept in chunks that never move, so that the threads read them while more come.
    static constexpr std::size_t Chunk = 1024, MaxChunks = MaxFormElements / Chunk + 1;
    const TBlock& BlockAt(std::size_t i) const { return FChunks[i / Chunk][i % Chunk]; }
    std::atomic<std::int32_t>& EqualTo(std::size_t i) const { return FEqualChunks[i / Chunk][i % Chunk]; }
    static void* Lead(void* self);
    static void* Work(void* self);
    void Started();
    void Prove();
    bool Equal(std::size_t a, std::size_t b) const;
    // The first block of the bytes of this one as far as proven, or -1.
    std::int32_t FirstOf(std::size_t block);

    std::unique_ptr<TBlock[]> FChunks[MaxChunks];
    // Per block, an earlier block proven equal to it, NoneEqual, or Pending.
    std::unique_ptr<std::atomic<std::int32_t>[]> FEqualChunks[MaxChunks];
    std::atomic<std::size_t> FGiven{0}; // blocks the threads may read
    std::atomic<bool> FClosed{false};
    std::size_t FBytes = 0;
    std::vector<TBlock> FBlocks; // the reading thread's copy, from Close, for finding places
    std::atomic<std::size_t> FNextRun{0};
    std::atomic<bool> FStop{false};
    std::size_t FWanted;
    bool FAway = false;
    cpu_set_t FElsewhere;
    pthread_t FLeader{};
    bool FLeading = false;
    std::atomic<std::size_t> FStarted{0};
    std::vector<std::int32_t> FFirst; // the reading thread's: -1 until known
    std::vector<std::size_t> FChain;
    std::size_t FHint = 0;
};

} // namespace qlx
