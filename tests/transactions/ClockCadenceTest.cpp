#include "transactions/ClockCadence.h"

#include <gtest/gtest.h>

namespace {

// Runs pieces that each take the given microseconds on a millisecond clock and
// returns how many pieces passed between the last two looks.
uint32_t PiecesBetweenLooks(CClockCadence& cadence, int64_t& clockUs, int64_t usPerPiece,
                            int pieces) {
    uint32_t since = 0;
    uint32_t last = 0;
    for (int i = 0; i < pieces; ++i) {
        clockUs += usPerPiece;
        ++since;
        if (cadence.Due()) {
            cadence.Looked(clockUs / 1000);
            last = since;
            since = 0;
        }
    }
    return last;
}

TEST(ClockCadenceTest, LooksComeEveryFewMillisecondsOfPiecesAndNeverPastTheByteLimit) {
    struct Case {
        const char* what;
        size_t pieceSize;
        int64_t usPerPiece;
        uint32_t fewest;
        uint32_t most;
    };
    const Case cases[] = {
        // 512-byte pieces at loopback speed: the byte limit spaces the looks.
        {"fast small pieces", 512, 1, 512, 512},
        // 4 KiB pieces at 4 us: 2-4 ms of pieces between looks.
        {"fast large pieces", 4096, 4, 32, 64},
        // A piece that takes longer than the aim: a look after every piece.
        {"slow pieces", 512, 50000, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CClockCadence cadence;
        int64_t clockUs = 0;
        cadence.Restart(0, c.pieceSize);
        const uint32_t between = PiecesBetweenLooks(cadence, clockUs, c.usPerPiece, 200000);
        EXPECT_GE(between, c.fewest);
        EXPECT_LE(between, c.most);
    }
}

TEST(ClockCadenceTest, ALinkThatSlowsDownIsLookedAtAgainAfterEveryPiece) {
    CClockCadence cadence;
    int64_t clockUs = 0;
    cadence.Restart(0, 512);
    ASSERT_EQ(PiecesBetweenLooks(cadence, clockUs, 1, 100000), 512u);
    // The first look after the slowdown comes within the byte limit; the next
    // ones after every piece.
    EXPECT_EQ(PiecesBetweenLooks(cadence, clockUs, 100000, 600), 1u);
}

} // namespace
