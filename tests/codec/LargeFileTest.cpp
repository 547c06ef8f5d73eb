// Files past 2 GiB, without writing gigabytes: the output starts at the end of
// a sparse hole in the destination, so every position the drivers ask for
// after their first bytes lies past 2 GiB (or past 4 GiB), as it does near the
// end of a large recording.
#include "codec/AudioFileReader.h"
#include "codec/CompressDriver.h"
#include "codec/DecompressDriver.h"
#include "foundation/ErrorCodes.h"
#include "foundation/PersistentFile.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/FlatStore.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

using namespace vsm::codec;
using namespace vsm::test::audio;
using vsm::test::FlatStore;

namespace {

constexpr int64_t kTwoGib = int64_t{1} << 31;
constexpr int64_t kFourGib = int64_t{1} << 32;

const Bytes kList = Bytes("INFOISFT") + Le32(6) + "Vesmar";
// 4000 stereo frames between two LIST chunks: a few passes and chunks to copy.
const Bytes kSource = Riff({{"fmt ", WaveFmt(1, 2, 44100, 16)},
                            {"LIST", kList},
                            {"data", Pcm(4000, 2, 16)},
                            {"LIST", kList}});

FlatStore StoreOf(const Bytes& bytes) {
    return FlatStore(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

Bytes BytesOf(const FlatStore& store) {
    return Bytes(store.Bytes().begin(), store.Bytes().end());
}

// The ordinary compressed form of the source, in memory.
Bytes Packed(const Bytes& source) {
    FlatStore in = StoreOf(source);
    AudioFileFormat format;
    uint32_t soundSize = 0;
    EXPECT_EQ(ReadWaveFormat(&format, &soundSize, &in), VSM_OK);
    FlatStore out;
    int32_t status = 0;
    EXPECT_EQ(CompressAudioFile(in, out, format, soundSize, CodecTask{}, &status), VSM_OK);
    EXPECT_EQ(status, RNDR_STATUS_DONE);
    return BytesOf(out);
}

class LargeFileTest : public ::testing::Test {
protected:
    // A destination store whose file is a hole of `start` bytes, standing at
    // its end.
    std::unique_ptr<CPersistentFile> DestinationAt(int64_t start) {
        const std::string path = folder.file("out");
        std::ofstream{path, std::ios::binary};
        std::filesystem::resize_file(path, static_cast<uintmax_t>(start));
        auto store =
            std::make_unique<CPersistentFile>(path, CPersistentFile::kOpenForReadingAndWriting);
        EXPECT_TRUE(store->SeekTo(start));
        EXPECT_EQ(store->GetPosition64(), start);
        return store;
    }

    // `n` bytes of the output from `at`.
    Bytes OutputBytes(int64_t at, size_t n) const {
        std::ifstream in(folder.file("out"), std::ios::binary);
        in.seekg(at);
        Bytes bytes(n, '\0');
        EXPECT_TRUE(in.read(bytes.data(), static_cast<std::streamsize>(n)));
        return bytes;
    }
    int64_t OutputSize() const {
        return static_cast<int64_t>(std::filesystem::file_size(folder.file("out")));
    }

    vsm::test::TempFolder folder;
};

// Past 2 GiB the sizes still fit their 32-bit fields: the output is the
// ordinary one, its form size counting everything before it.
TEST_F(LargeFileTest, CompressedOutputPastTwoGibibytes) {
    const Bytes packed = Packed(kSource);
    const int64_t start = kTwoGib - 1000;
    FlatStore in = StoreOf(kSource);
    AudioFileFormat format;
    uint32_t soundSize = 0;
    ASSERT_EQ(ReadWaveFormat(&format, &soundSize, &in), VSM_OK);
    int32_t status = 0;
    {
        const auto out = DestinationAt(start);
        EXPECT_EQ(CompressAudioFile(in, *out, format, soundSize, CodecTask{}, &status), VSM_OK);
        EXPECT_EQ(status, RNDR_STATUS_DONE);
        EXPECT_TRUE(out->Flush());
    }
    const int64_t end = start + static_cast<int64_t>(packed.size());
    EXPECT_EQ(OutputSize(), end);
    EXPECT_TRUE(OutputBytes(start + 12, packed.size() - 12) == packed.substr(12));
    EXPECT_EQ(OutputBytes(4, 4), Le32(static_cast<uint32_t>(end - 8)));
}

TEST_F(LargeFileTest, RestoredOutputPastTwoGibibytes) {
    const Bytes packed = Packed(kSource);
    const int64_t start = kTwoGib - 1000;
    FlatStore in = StoreOf(packed);
    int32_t status = 0;
    {
        const auto out = DestinationAt(start);
        EXPECT_EQ(DecompressAudioFile(in, *out, 2, 16, CodecTask{}, &status), VSM_OK);
        EXPECT_EQ(status, RNDR_STATUS_DONE);
        EXPECT_TRUE(out->Flush());
    }
    const int64_t end = start + static_cast<int64_t>(kSource.size());
    EXPECT_EQ(OutputSize(), end);
    EXPECT_TRUE(OutputBytes(start + 12, kSource.size() - 12) == kSource.substr(12));
    EXPECT_EQ(OutputBytes(4, 4), Le32(static_cast<uint32_t>(end - 8)));
}

// A form that no longer fits its 32-bit size would be cut when restored: the
// task fails, in either direction, rather than write a file that lies.
TEST_F(LargeFileTest, OutputPastTheFormSizeIsRefused) {
    const Bytes packed = Packed(kSource);
    const int64_t start = kFourGib - 1000;
    int32_t status = 0;
    {
        FlatStore in = StoreOf(kSource);
        AudioFileFormat format;
        uint32_t soundSize = 0;
        ASSERT_EQ(ReadWaveFormat(&format, &soundSize, &in), VSM_OK);
        const auto out = DestinationAt(start);
        EXPECT_EQ(CompressAudioFile(in, *out, format, soundSize, CodecTask{}, &status),
                  VSM_E_PLUGIN_WRITE_OUTPUT);
        EXPECT_EQ(status, RNDR_STATUS_FAILED);
    }
    // Coding stops within a pass of the limit rather than at the end.
    EXPECT_LT(OutputSize(), kFourGib + 8 + 4 * 512);
    {
        FlatStore in = StoreOf(packed);
        const auto out = DestinationAt(start);
        status = 0;
        EXPECT_EQ(DecompressAudioFile(in, *out, 2, 16, CodecTask{}, &status),
                  VSM_E_PLUGIN_UNEXPECTED_FORMAT);
        EXPECT_EQ(status, RNDR_STATUS_FAILED);
    }
}

} // namespace
