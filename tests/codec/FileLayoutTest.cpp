#include "codec/AudioFileReader.h"
#include "codec/CompressDriver.h"
#include "codec/DecompressDriver.h"
#include "foundation/ErrorCodes.h"
#include "foundation/PersistentFile.h"
#include "tests/codec/AudioFiles.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

using namespace codectest;

namespace {

struct Outcome {
    int32_t result = 0;
    int32_t status = 0;
};

class FileLayoutTest : public ::testing::Test {
protected:
    std::string Path(const char* name) const { return folder.file(name); }

    // Reads the source's format and compresses it to "packed".
    Outcome Compress(const Bytes& source, AudioFileFormat* format = nullptr,
                     const int32_t* control = nullptr) {
        vsm::test::writeFile(Path("source"), source);
        int32_t type = 0;
        EXPECT_EQ(GetAudioFileType(Path("source"), &type), VSM_OK);
        CPersistentFile in(Path("source"), int32_t{0});
        AudioFileFormat read;
        uint32_t soundSize = 0;
        const int32_t readResult = type == AUDIO_FILE_WAVE ? ReadWaveFormat(&read, &soundSize, &in)
                                                           : ReadAiffFormat(&read, &soundSize, &in);
        EXPECT_EQ(readResult, VSM_OK);
        if (format)
            *format = read;
        CPersistentFile out(Path("packed"), int32_t{2});
        Outcome outcome;
        outcome.result = CompressAudioFile(in, out, read, soundSize, CodecTask{control, nullptr},
                                           &outcome.status);
        out.Close();
        return outcome;
    }

    Outcome Decompress(const Bytes& packed, uint16_t channels, uint16_t bits) {
        vsm::test::writeFile(Path("packed"), packed);
        CPersistentFile in(Path("packed"), int32_t{0});
        CPersistentFile out(Path("restored"), int32_t{2});
        Outcome outcome;
        outcome.result = DecompressAudioFile(in, out, channels, bits, CodecTask{}, &outcome.status);
        out.Close();
        return outcome;
    }

    Bytes RoundTrip(const Bytes& source) {
        AudioFileFormat format;
        const Outcome packed = Compress(source, &format);
        EXPECT_EQ(packed.result, VSM_OK);
        EXPECT_EQ(packed.status, CODEC_STATUS_DONE);
        const Outcome restored =
            Decompress(vsm::test::readFile(Path("packed")), format.channels, format.bitsPerSample);
        EXPECT_EQ(restored.result, VSM_OK);
        EXPECT_EQ(restored.status, CODEC_STATUS_DONE);
        return vsm::test::readFile(Path("restored"));
    }

    vsm::test::TempFolder folder;
};

TEST_F(FileLayoutTest, RoundTripsAreByteIdentical) {
    struct Case {
        const char* name;
        Bytes file;
    };
    const Bytes list = "INFOISFT\x06\0\0\0Vesmar";
    const Case cases[] = {
        {"16-bit stereo, chunks before and after data", Riff({{"fmt ", WaveFmt(1, 2, 44100, 16)},
                                                              {"LIST", list},
                                                              {"data", Pcm(1000, 2, 16)},
                                                              {"LIST", list}})},
        {"24-bit stereo, last pass of 37 frames",
         Riff({{"fmt ", WaveFmt(1, 2, 96000, 24)}, {"data", Pcm(128 * 3 + 37, 2, 24)}})},
        {"8-bit mono, odd length, pad byte and LIST after",
         Riff({{"fmt ", WaveFmt(1, 1, 8000, 8)}, {"data", Pcm(301, 1, 8)}, {"LIST", list}})},
        {"8-bit mono, exact blocks",
         Riff({{"fmt ", WaveFmt(1, 1, 8000, 8)}, {"data", Pcm(256, 1, 8)}})},
        {"lower-case identifiers",
         Riff({{"fmt ", WaveFmt(1, 1, 22050, 16)}, {"data", Pcm(200, 1, 16)}}, "riff", "wave")},
        {"empty sound chunk",
         Riff({{"fmt ", WaveFmt(1, 2, 44100, 16)}, {"data", ""}, {"LIST", list}})},
        {"five channels, one short frame",
         Riff({{"fmt ", WaveFmt(1, 5, 48000, 16)},
               {"data", Pcm(130, 5, 16).substr(0, 130 * 10 - 2)}})},
        {"silence", Riff({{"fmt ", WaveFmt(1, 2, 44100, 16)}, {"data", Bytes(4 * 1000, '\0')}})},
        {"AIFF, offset word, chunks around SSND",
         Form({{"COMM", AiffComm(2, 500, 16, 44100)},
               {"NAME", "odd"},
               {"SSND", Be32(0x11223344) + Be32(0x55667788) + Pcm(500, 2, 16, true)},
               {"ANNO", "note"}})},
        {"AIFF 24-bit mono, short last pass",
         Form({{"COMM", AiffComm(1, 130, 24, 96000)},
               {"SSND", Be32(0) + Be32(0) + Pcm(130, 1, 24, true)}})},
        {"AIFF 8-bit, odd SSND, chunk after",
         Form({{"COMM", AiffComm(1, 77, 8, 8000)},
               {"SSND", Be32(0) + Be32(0) + Pcm(77, 1, 8, true)},
               {"ANNO", "x"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(RoundTrip(c.file) == c.file);
    }
}

TEST_F(FileLayoutTest, PadAfterAFinalOddSoundChunkIsNotRestored) {
    const Bytes source = Riff({{"fmt ", WaveFmt(1, 1, 8000, 8)}, {"data", Pcm(99, 1, 8)}});
    Bytes expected = source.substr(0, source.size() - 1);
    expected.replace(4, 4, Le32(static_cast<uint32_t>(expected.size() - 8)));
    EXPECT_TRUE(RoundTrip(source) == expected);
}

TEST_F(FileLayoutTest, CompressedWaveLayout) {
    const Bytes list = "INFO";
    const Bytes source =
        Riff({{"fmt ", WaveFmt(1, 1, 8000, 16)}, {"data", Pcm(300, 1, 16)}, {"LIST", list}});
    ASSERT_EQ(Compress(source).status, CODEC_STATUS_DONE);
    const Bytes packed = vsm::test::readFile(Path("packed"));
    EXPECT_EQ(packed.substr(0, 4), "RIFF");
    EXPECT_EQ(packed.substr(4, 4), Le32(static_cast<uint32_t>(packed.size() - 8)));
    const size_t quib = 12 + 8 + 16;
    ASSERT_EQ(packed.substr(quib, 4), "QUIB");
    const uint32_t size = static_cast<uint8_t>(packed[quib + 4]) |
                          static_cast<uint8_t>(packed[quib + 5]) << 8 |
                          static_cast<uint8_t>(packed[quib + 6]) << 16;
    EXPECT_EQ(packed.substr(quib + 8, 16), Bytes("data") + Le32(600) + Bytes(8, '\0'));
    const size_t trailer = quib + 8 + size + (size & 1);
    EXPECT_EQ(packed.substr(trailer), Bytes("LIST") + Le32(4) + list);
    if (size & 1) {
        EXPECT_EQ(packed[trailer - 1], '\0');
    }
}

TEST_F(FileLayoutTest, CompressedAiffKeepsOffsetAndBlockSizeInTheInfo) {
    const Bytes source = Form({{"COMM", AiffComm(1, 200, 16, 44100)},
                               {"SSND", Be32(7) + Be32(9) + Pcm(200, 1, 16, true)}});
    ASSERT_EQ(Compress(source).status, CODEC_STATUS_DONE);
    const Bytes packed = vsm::test::readFile(Path("packed"));
    const size_t quib = 12 + 8 + 18;
    ASSERT_EQ(packed.substr(quib, 4), "QUIB");
    EXPECT_EQ(packed.substr(quib + 8, 16), Bytes("SSND") + Be32(408) + Be32(7) + Be32(9));
    EXPECT_EQ(packed.substr(4, 4), Be32(static_cast<uint32_t>(packed.size() - 8)));
}

TEST_F(FileLayoutTest, CancelledCompressionStopsAfterOnePass) {
    const int32_t control = 4;
    const Bytes source = Riff({{"fmt ", WaveFmt(1, 2, 44100, 16)}, {"data", Pcm(128 * 20, 2, 16)}});
    const Outcome outcome = Compress(source, nullptr, &control);
    EXPECT_EQ(outcome.result, VSM_OK);
    EXPECT_EQ(outcome.status, CODEC_STATUS_CANCELLED);
    // The header, the QUIB header and one pass at most.
    EXPECT_LT(vsm::test::readFile(Path("packed")).size(), 12u + 24 + 24 + 2 * 512);

    const int32_t deleted = 3; // any other state word goes on
    EXPECT_EQ(Compress(source, nullptr, &deleted).status, CODEC_STATUS_DONE);
}

TEST_F(FileLayoutTest, RefusesWhatIsNotACompressedFile) {
    const Bytes plain = Riff({{"fmt ", WaveFmt(1, 2, 44100, 16)}, {"data", Pcm(300, 2, 16)}});
    ASSERT_EQ(Compress(plain).status, CODEC_STATUS_DONE);
    const Bytes packed = vsm::test::readFile(Path("packed"));
    struct Case {
        const char* name;
        Bytes file;
    };
    Bytes lyingSize = packed;
    lyingSize.replace(12 + 24 + 8 + 4, 4, Le32(0x00100000)); // a far larger sound size
    const Case cases[] = {
        {"an uncompressed WAVE file", plain},
        {"a compressed file cut short", packed.substr(0, packed.size() - 100)},
        {"a stored size the stream cannot fill", lyingSize},
        {"not a container", Bytes("hello, this is not audio at all")},
        {"AIFF-C", Form({{"COMM", AiffComm(1, 1, 16, 8000)}}, "AIFC")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = Decompress(c.file, 2, 16);
        EXPECT_EQ(outcome.result, VSM_E_PLUGIN_UNEXPECTED_FORMAT);
        EXPECT_EQ(outcome.status, CODEC_STATUS_FAILED);
    }
}

TEST_F(FileLayoutTest, AlreadyCompressedSourceIsRefused) {
    // A QUIB chunk ahead of the data chunk is not sound to code.
    const Bytes source = Riff(
        {{"fmt ", WaveFmt(1, 1, 8000, 16)}, {"QUIB", Bytes(16, '\0')}, {"data", Pcm(10, 1, 16)}});
    const Outcome outcome = Compress(source);
    EXPECT_EQ(outcome.result, VSM_E_PLUGIN_INVALID_FILE);
    EXPECT_EQ(outcome.status, CODEC_STATUS_FAILED);
}

} // namespace
