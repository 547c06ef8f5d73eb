#pragma once

#include "persistence/BlockCipherWork.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// Runs of cipher blocks ciphered while the caller moves other runs: a transfer
// fills a run (from the network or a file), hands it over and goes on with the
// next while the cipher's workers take the one handed over; it takes the runs
// back in the order it handed them over. A few runs are under way at most, so
// the memory stays bounded whichever side is slower. Without workers a run is
// ciphered on the caller's thread when it is taken back.
//
// Used by one thread. The destructor waits for every run under way, so the
// workers never touch a buffer after it is gone.
class CBlockCipherQueue {
public:
    using Direction = CBlockCipherWork::Direction;

    // runSize is rounded down to whole blocks (at least one); depth is the
    // number of runs (at least two), the one being filled included. The
    // cipher must stay as it is while the queue lives.
    CBlockCipherQueue(const CBlowfish& cipher, Direction direction, size_t runSize,
                      size_t depth = 3);
    ~CBlockCipherQueue();
    CBlockCipherQueue(const CBlockCipherQueue&) = delete;
    CBlockCipherQueue& operator=(const CBlockCipherQueue&) = delete;

    size_t RunSize() const { return m_runSize; }

    // The buffer of the next run, RunSize bytes; null while every run is
    // handed over (take the oldest back first).
    uint8_t* NextToFill();
    // Hands over the run NextToFill gave with its first size bytes filled: the
    // whole blocks among them are ciphered, a last part block stays as it is.
    void HandOver(size_t size);

    // Runs handed over and not yet released.
    size_t HandedOver() const { return m_handedOver; }
    // The oldest run handed over, ciphered (waits for it); its bytes stay
    // until Release. Empty when none is handed over.
    std::span<uint8_t> Oldest();
    // Gives the oldest run's buffer back for filling.
    void Release();

private:
    struct Run {
        std::unique_ptr<uint8_t[]> bytes;
        size_t size = 0;
        // After bytes: ends (waiting for its workers) before they go.
        std::optional<CBlockCipherWork> work;
    };

    const CBlowfish& m_cipher;
    const Direction m_direction;
    const size_t m_runSize;
    std::vector<Run> m_runs;
    size_t m_oldest = 0;
    size_t m_handedOver = 0;
};
