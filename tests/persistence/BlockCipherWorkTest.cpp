#include "persistence/BlockCipherWork.h"

#include "tests/support/Eventually.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace {

using Direction = CBlockCipherWork::Direction;

std::vector<uint8_t> RandomBlocks(size_t size, uint32_t seed) {
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes(size);
    for (auto& byte : bytes)
        byte = static_cast<uint8_t>(generator());
    return bytes;
}

CBlowfish KeyedCipher() {
    CBlowfish cipher;
    const uint8_t key[16] = {7, 1, 4, 9, 2, 8, 3, 6, 5, 0, 11, 13, 12, 10, 15, 14};
    EXPECT_EQ(CBlowfish::SetKey(&cipher, key, sizeof key), VSM_OK);
    return cipher;
}

// Block by block on one thread: what every other way must give.
std::vector<uint8_t> EncipheredOneByOne(const CBlowfish& cipher, std::vector<uint8_t> bytes) {
    for (size_t at = 0; at < bytes.size(); at += CBlowfish::kBlockSize)
        CBlowfish::EncryptBlock(&cipher, bytes.data() + at);
    return bytes;
}

// Sizes around the part boundaries: one block, a run too short to share,
// runs cut into uneven parts.
const size_t kSizes[] = {0, 8, 16 * 1024 - 8, 32 * 1024, 65536 + 8, 1048576 + 24, 3 * 1048576 + 8};

size_t ThreadsOfTheProcess() {
    using std::filesystem::directory_iterator;
    return size_t(std::distance(directory_iterator("/proc/self/task"), directory_iterator()));
}

// The workers where the build has them, as the control application holds them.
class WithWorkers {
public:
    WithWorkers() {}
    ~WithWorkers() {}

private:
#ifdef VSM_CONTROL_BUILD
    CBlockCipherWork::Workers m_workers;
#endif
};

// The library's build starts no thread of its own, and the control build's
// runs start none until the program holds the workers, which end with it.
TEST(BlockCipherWorkTest, WorkerThreadsLiveOnlyWhileTheirOwnerDoes) {
    const CBlowfish cipher = KeyedCipher();
    std::vector<uint8_t> bytes = RandomBlocks(1048576, 3);
    const size_t before = ThreadsOfTheProcess();
    CBlockCipherWork::RunInParallel(cipher, Direction::Encipher, bytes.data(), bytes.size());
    EXPECT_EQ(ThreadsOfTheProcess(), before);
    EXPECT_EQ(CBlockCipherWork::RunningWorkers(), 0u);
    {
        WithWorkers workers;
        CBlockCipherWork::RunInParallel(cipher, Direction::Decipher, bytes.data(), bytes.size());
#ifdef VSM_CONTROL_BUILD
        EXPECT_EQ(ThreadsOfTheProcess(), before + CBlockCipherWork::RunningWorkers());
#else
        EXPECT_EQ(ThreadsOfTheProcess(), before);
#endif
    }
    EXPECT_EQ(CBlockCipherWork::RunningWorkers(), 0u);
    // A joined thread leaves the process's list a moment after the join.
    EXPECT_TRUE(vsm::test::Eventually([&] { return ThreadsOfTheProcess() == before; }));
    EXPECT_TRUE(bytes == RandomBlocks(1048576, 3));
}

TEST(BlockCipherWorkTest, EveryWayGivesTheBlocksOneThreadGivesAndDeciphersBack) {
    const CBlowfish cipher = KeyedCipher();
    const WithWorkers workers;
    for (const size_t size : kSizes) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> plain = RandomBlocks(size, uint32_t(size));
        const std::vector<uint8_t> expected = EncipheredOneByOne(cipher, plain);

        std::vector<uint8_t> alone = plain;
        CBlockCipherWork::Run(cipher, Direction::Encipher, alone.data(), alone.size());
        EXPECT_TRUE(alone == expected);

        std::vector<uint8_t> shared = plain;
        CBlockCipherWork::RunInParallel(cipher, Direction::Encipher, shared.data(), shared.size());
        EXPECT_TRUE(shared == expected);

        // Started, left to the workers, then waited for.
        std::vector<uint8_t> started = plain;
        {
            CBlockCipherWork work(cipher, Direction::Encipher, started.data(), started.size());
            work.Wait();
        }
        EXPECT_TRUE(started == expected);

        CBlockCipherWork::RunInParallel(cipher, Direction::Decipher, shared.data(), shared.size());
        EXPECT_TRUE(shared == plain);
    }
}

// Transfers under way at once share the workers; each gets its own blocks.
TEST(BlockCipherWorkTest, RunsOfSeveralThreadsAtOnceStayApart) {
    const CBlowfish cipher = KeyedCipher();
    const WithWorkers workers;
    constexpr int kThreads = 4;
    std::vector<std::vector<uint8_t>> plains;
    std::vector<std::vector<uint8_t>> results(kThreads);
    for (int i = 0; i < kThreads; ++i)
        plains.push_back(RandomBlocks(512 * 1024 + 8 * size_t(i), uint32_t(100 + i)));
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            std::vector<uint8_t> bytes = plains[size_t(i)];
            for (int round = 0; round < 20; ++round) {
                CBlockCipherWork::RunInParallel(cipher, Direction::Encipher, bytes.data(),
                                                bytes.size());
                CBlockCipherWork::RunInParallel(cipher, Direction::Decipher, bytes.data(),
                                                bytes.size());
            }
            CBlockCipherWork::RunInParallel(cipher, Direction::Encipher, bytes.data(),
                                            bytes.size());
            results[size_t(i)] = std::move(bytes);
        });
    for (auto& thread : threads)
        thread.join();
    for (int i = 0; i < kThreads; ++i)
        EXPECT_TRUE(results[size_t(i)] == EncipheredOneByOne(cipher, plains[size_t(i)])) << i;
}

} // namespace
