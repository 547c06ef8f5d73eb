/*
 * Keeps the runs in a ring: m_oldest marks the front, m_handedOver counts the runs in use from
 * there, and the run being filled sits just past them. HandOver starts a run's work, Oldest ends
 * it, and Release frees the slot, whose buffer later rounds reuse.
 */
#include "persistence/BlockCipherQueue.h"

#include <algorithm>

// With 8-byte blocks a runSize of 20 becomes 16, and one of 5 becomes 8.
CBlockCipherQueue::CBlockCipherQueue(const CBlowfish& cipher, Direction direction, size_t runSize,
                                     size_t depth)
    : m_cipher(cipher), m_direction(direction),
      m_runSize(std::max<size_t>(runSize / CBlowfish::kBlockSize, 1) * CBlowfish::kBlockSize),
      m_runs(std::max<size_t>(depth, 2)) {}

CBlockCipherQueue::~CBlockCipherQueue() {
    // Each run's work waits for its workers as it goes, before its bytes.
    m_runs.clear();
}

uint8_t* CBlockCipherQueue::NextToFill() {
    if (m_handedOver == m_runs.size())
        return nullptr;
    Run& run = m_runs[(m_oldest + m_handedOver) % m_runs.size()];
    // Allocated on first use: a short transfer needs one run only.
    if (!run.bytes)
        run.bytes = std::make_unique<uint8_t[]>(m_runSize);
    return run.bytes.get();
}

void CBlockCipherQueue::HandOver(size_t size) {
    // Release raises m_oldest and lowers m_handedOver, so this is still NextToFill's run after a
    // release in between.
    Run& run = m_runs[(m_oldest + m_handedOver) % m_runs.size()];
    run.size = std::min(size, m_runSize);
    run.work.emplace(m_cipher, m_direction, run.bytes.get(),
                     run.size - run.size % CBlowfish::kBlockSize);
    ++m_handedOver;
}

std::span<uint8_t> CBlockCipherQueue::Oldest() {
    if (m_handedOver == 0)
        return {};
    Run& run = m_runs[m_oldest];
    if (run.work) {
        run.work->Wait();
        run.work.reset();
    }
    return {run.bytes.get(), run.size};
}

void CBlockCipherQueue::Release() {
    if (m_handedOver == 0)
        return;
    Run& run = m_runs[m_oldest];
    run.work.reset();
    run.size = 0;
    m_oldest = (m_oldest + 1) % m_runs.size();
    --m_handedOver;
}
