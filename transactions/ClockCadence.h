#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

// How many transfer pieces pass between looks at the clock. A look costs more
// than a small piece, so the count doubles while the pieces between two looks
// took less than kAimMs, and shrinks in proportion when they took longer than
// twice that: the clock is read every few milliseconds of pieces, whatever a
// piece costs. At most kMostBytes pass between looks, so that a link that
// slows down still gets its progress and keep-alives on time. A clock that
// moves on every look (as tests give) keeps a look after every piece.
class CClockCadence {
public:
    static constexpr int64_t kAimMs = 2;
    static constexpr size_t kMostBytes = 256 * 1024;

    // At the start of a transfer of pieces of at most pieceSize bytes: the
    // first piece is followed by a look.
    void Restart(int64_t nowMs, size_t pieceSize) {
        m_most =
            static_cast<uint32_t>(std::max<size_t>(kMostBytes / std::max<size_t>(pieceSize, 1), 1));
        m_every = 1;
        m_left = 1;
        m_lastLook = nowMs;
    }
    // After each piece: true when the clock is to be looked at now.
    bool Due() { return --m_left == 0; }
    // After a look at the clock.
    void Looked(int64_t nowMs) {
        const int64_t elapsed = nowMs - m_lastLook;
        if (elapsed < kAimMs)
            m_every = std::min(m_every * 2, m_most);
        else if (elapsed > 2 * kAimMs)
            m_every = static_cast<uint32_t>(std::max<int64_t>(m_every * kAimMs / elapsed, 1));
        m_left = m_every;
        m_lastLook = nowMs;
    }

private:
    uint32_t m_most = 1;
    uint32_t m_every = 1;
    uint32_t m_left = 1;
    int64_t m_lastLook = 0;
};
