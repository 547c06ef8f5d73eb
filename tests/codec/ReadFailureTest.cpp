// A source that cannot be read to its end must fail the task: coding zeros or
// dropping chunks and reporting success would lose the user's data.
#include "codec/AudioFileReader.h"
#include "codec/CompressDriver.h"
#include "codec/DecompressDriver.h"
#include "foundation/ErrorCodes.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/FlatStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

using namespace vsm::codec;
using namespace vsm::test::audio;
using vsm::test::FlatStore;

namespace {

// A file whose reads fail from byte `failAt` on, as a disk error does: the read
// returns nothing and the store turns failed. With `shrinkFrom`, the file is
// also cut to `failAt` bytes once the position has passed `shrinkFrom`, as if
// another program truncated it while it was being read.
class FailingStore : public FlatStore {
public:
    FailingStore(const vsm::test::audio::Bytes& bytes, size_t failAt, size_t shrinkFrom = SIZE_MAX)
        : FlatStore(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), m_failAt(failAt),
          m_shrinkFrom(shrinkFrom) {}
    unsigned int Read(void* buffer, unsigned int size, unsigned int count) override {
        if (static_cast<size_t>(GetPosition()) + static_cast<size_t>(size) * count > m_failAt) {
            MarkFailed();
            return 0;
        }
        return FlatStore::Read(buffer, size, count);
    }
    int32_t GetSize() const override {
        const int32_t size = FlatStore::GetSize();
        if (static_cast<size_t>(GetPosition()) <= m_shrinkFrom)
            return size;
        return std::min(size, static_cast<int32_t>(m_failAt));
    }

private:
    size_t m_failAt;
    size_t m_shrinkFrom;
};

FlatStore StoreOf(const Bytes& bytes) {
    return FlatStore(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

const Bytes kList = Bytes("INFOISFT") + Le32(6) + "Vesmar";
const Bytes kSource = Riff({{"fmt ", WaveFmt(1, 2, 44100, 16)},
                            {"data", Pcm(1000, 2, 16)},
                            {"LIST", kList},
                            {"LIST", kList}});
constexpr size_t kSoundStart = 12 + 24 + 8;
constexpr size_t kSoundEnd = kSoundStart + 4000;

int32_t Compress(CPersistentStore& source, FlatStore& destination, int32_t* status) {
    AudioFileFormat format;
    uint32_t soundSize = 0;
    EXPECT_EQ(ReadWaveFormat(&format, &soundSize, &source), VSM_OK);
    return CompressAudioFile(source, destination, format, soundSize, CodecTask{}, status);
}

TEST(ReadFailureTest, CompressFailsWhenTheSourceCannotBeRead) {
    const struct {
        const char* name;
        size_t failAt;
        size_t shrinkFrom;
    } cases[] = {
        {"read error inside the sound data", kSoundStart + 1000, SIZE_MAX},
        {"read error inside the chunks after it", kSoundEnd + 20, SIZE_MAX},
        {"file cut short while coding", kSoundStart + 1000, kSoundStart},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FailingStore source(kSource, c.failAt, c.shrinkFrom);
        FlatStore destination;
        int32_t status = 0;
        EXPECT_NE(Compress(source, destination, &status), VSM_OK);
        EXPECT_EQ(status, RNDR_STATUS_FAILED);
    }
}

TEST(ReadFailureTest, DecompressFailsWhenTheChunksAfterTheStreamCannotBeRead) {
    FlatStore source = StoreOf(kSource);
    FlatStore packed;
    int32_t status = 0;
    ASSERT_EQ(Compress(source, packed, &status), VSM_OK);
    ASSERT_EQ(status, RNDR_STATUS_DONE);
    const Bytes bytes(packed.Bytes().begin(), packed.Bytes().end());
    ASSERT_EQ(bytes.substr(bytes.size() - 2 * (8 + kList.size()), 4), "LIST");

    FailingStore broken(bytes, bytes.size() - 4);
    FlatStore restored;
    status = 0;
    EXPECT_NE(DecompressAudioFile(broken, restored, 2, 16, CodecTask{}, &status), VSM_OK);
    EXPECT_EQ(status, RNDR_STATUS_FAILED);
}

} // namespace
