#include "persistence/BlockCipherQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Direction = CBlockCipherQueue::Direction;

Bytes RandomStream(size_t size, uint32_t seed) {
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (auto& byte : bytes)
        byte = static_cast<uint8_t>(generator());
    return bytes;
}

CBlowfish QueueCipher() {
    CBlowfish cipher;
    const uint8_t key[8] = {9, 4, 1, 7, 3, 3, 8, 2};
    EXPECT_EQ(CBlowfish::SetKey(&cipher, key, sizeof key), 0);
    return cipher;
}

// The workers where the build has them, as the control application holds them.
class QueueWorkers {
public:
    QueueWorkers() {}
    ~QueueWorkers() {}

private:
#ifdef VSM_CONTROL_BUILD
    CBlockCipherWork::Workers m_workers;
#endif
};

// A stream through the queue as a transfer moves it: runs filled in turn,
// the oldest taken back whenever no run is free, the rest at the end.
Bytes ThroughTheQueue(const CBlowfish& cipher, Direction direction, const Bytes& stream,
                      size_t runSize, size_t depth) {
    CBlockCipherQueue queue(cipher, direction, runSize, depth);
    Bytes out;
    const auto takeOldest = [&] {
        const std::span<uint8_t> run = queue.Oldest();
        out.insert(out.end(), run.begin(), run.end());
        queue.Release();
    };
    for (size_t at = 0; at < stream.size();) {
        uint8_t* run = queue.NextToFill();
        if (!run) {
            takeOldest();
            continue;
        }
        const size_t size = std::min(queue.RunSize(), stream.size() - at);
        std::memcpy(run, stream.data() + at, size);
        queue.HandOver(size);
        at += size;
    }
    while (queue.HandedOver() > 0)
        takeOldest();
    return out;
}

// Whole blocks ciphered by one thread in one run; a last part block as it was.
Bytes OnOneThread(const CBlowfish& cipher, Direction direction, Bytes stream) {
    CBlockCipherWork::Run(cipher, direction, stream.data(),
                          stream.size() - stream.size() % CBlowfish::kBlockSize);
    return stream;
}

TEST(BlockCipherQueueTest, AStreamComesOutAsOneThreadCiphersItAndDeciphersBack) {
    const CBlowfish cipher = QueueCipher();
    const QueueWorkers workers;
    struct Case {
        const char* name;
        size_t size;
        size_t runSize;
        size_t depth;
    };
    const std::vector<Case> cases = {
        {"odd size, runs shared among the workers", 3 * 262144 + 100003, 262144, 3},
        {"odd size, two runs of uneven parts", 1048576 + 21, 65536 + 24, 2},
        {"shorter than one run", 5000 + 5, 262144, 3},
        {"less than a block", 5, 64, 3},
        {"a run size that is not whole blocks", 1000, 20, 4},
        {"nothing", 0, 64, 3},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Bytes plain = RandomStream(test.size, uint32_t(test.size));
        const Bytes expected = OnOneThread(cipher, Direction::Encipher, plain);
        const Bytes enciphered =
            ThroughTheQueue(cipher, Direction::Encipher, plain, test.runSize, test.depth);
        EXPECT_TRUE(enciphered == expected);
        EXPECT_TRUE(ThroughTheQueue(cipher, Direction::Decipher, enciphered, test.runSize,
                                    test.depth) == plain);
    }
}

// A transfer that stops leaves runs under way: the queue ends them before
// their buffers go, and the workers stop with their owner as always.
TEST(BlockCipherQueueTest, AQueueLeftWithRunsUnderWayEndsThem) {
    const CBlowfish cipher = QueueCipher();
    const Bytes plain = RandomStream(262144, 11);
    const Bytes expected = OnOneThread(cipher, Direction::Encipher, plain);
    const QueueWorkers workers;
    for (int round = 0; round < 20; ++round) {
        CBlockCipherQueue queue(cipher, Direction::Encipher, plain.size(), 3);
        while (uint8_t* run = queue.NextToFill()) {
            std::memcpy(run, plain.data(), plain.size());
            queue.HandOver(plain.size());
        }
        EXPECT_EQ(queue.HandedOver(), 3u);
        const std::span<uint8_t> oldest = queue.Oldest();
        ASSERT_EQ(oldest.size(), expected.size());
        EXPECT_TRUE(std::equal(oldest.begin(), oldest.end(), expected.begin()));
    }
}

} // namespace
