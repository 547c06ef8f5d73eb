// Whole compressed files worked out by hand from the stream and container
// layout, element by element: other installations read and write these bytes.
#include "codec/AudioFileReader.h"
#include "codec/CompressDriver.h"
#include "codec/DecompressDriver.h"
#include "foundation/ErrorCodes.h"
#include "foundation/PersistentFile.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vsm::codec;
using namespace vsm::test::audio;

namespace {

// The expected stream, written syntax element by syntax element.
class ExpectedStream {
public:
    void Put(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i)
            m_bits.push_back((value >> i) & 1);
    }
    // Zero flag 1, order - 1, escape flag, k.
    void Header(int order, int escape, int k) {
        Put(1, 1);
        Put(static_cast<uint32_t>(order - 1), 2);
        Put(static_cast<uint32_t>(escape), 1);
        Put(static_cast<uint32_t>(k), 5);
    }
    // Sign (1: sample not above the prediction), q zeros, 1, low k bits.
    void Rice(int notAbove, uint32_t q, uint32_t low, int k, int times = 1) {
        for (int t = 0; t < times; ++t) {
            Put(static_cast<uint32_t>(notAbove), 1);
            m_bits.insert(m_bits.end(), q, false);
            Put(1, 1);
            Put(low, k);
        }
    }
    // The bytes, the last one padded with 0 bits.
    Bytes Finish() const {
        Bytes bytes((m_bits.size() + 7) / 8, '\0');
        for (size_t i = 0; i < m_bits.size(); ++i) {
            if (m_bits[i])
                bytes[i / 8] = static_cast<char>(bytes[i / 8] | (0x80 >> (i % 8)));
        }
        return bytes;
    }

private:
    std::vector<bool> m_bits;
};

Bytes WithPad(const Bytes& stream) {
    return stream.size() & 1 ? stream + '\0' : stream;
}

class GoldenFileTest : public ::testing::Test {
protected:
    // Compresses `source` through the file driver and restores it again.
    Bytes Compress(const Bytes& source) {
        const std::string in = folder.file("source"), packed = folder.file("packed");
        vsm::test::writeFile(in, source);
        int32_t type = 0;
        EXPECT_EQ(GetAudioFileType(in, &type), VSM_OK);
        AudioFileFormat format;
        uint32_t soundSize = 0;
        int32_t status = 0;
        {
            CPersistentFile file(in, CPersistentFile::kOpenForReading);
            EXPECT_EQ(type == AUDIO_FILE_WAVE ? ReadWaveFormat(&format, &soundSize, &file)
                                              : ReadAiffFormat(&format, &soundSize, &file),
                      VSM_OK);
            CPersistentFile out(packed, CPersistentFile::kCreateForWriting);
            EXPECT_EQ(CompressAudioFile(file, out, format, soundSize, CodecTask{}, &status), 0);
            EXPECT_EQ(status, RNDR_STATUS_DONE);
        }
        {
            CPersistentFile file(packed, CPersistentFile::kOpenForReading);
            CPersistentFile out(folder.file("restored"), CPersistentFile::kCreateForWriting);
            status = 0;
            EXPECT_EQ(DecompressAudioFile(file, out, format.channels, format.bitsPerSample,
                                          CodecTask{}, &status),
                      0);
            EXPECT_EQ(status, RNDR_STATUS_DONE);
        }
        EXPECT_TRUE(vsm::test::readFile(folder.file("restored")) == source);
        return vsm::test::readFile(packed);
    }

    vsm::test::TempFolder folder;
};

// Two frames of 24-bit stereo: left -2^23, 2^23 - 1; right -1, 1. Both blocks
// are padded to 128 samples with zeros and choose order 1.
//   left:  magnitudes 2^23, 2^24 - 1, 2^23 - 1, then 0; sum 33554430, mean
//          262143, so k = 17; the escape sum is 57 + 120 + 56 - 125 * 7 < 128.
//   right: magnitudes 1, 2, 1, then 0; mean 0, so k = 0.
// 2695 + 269 bits: the right block starts inside a byte of the left one.
Bytes TwentyFourBitStereoStream() {
    ExpectedStream bits;
    bits.Header(1, 0, 17);
    bits.Rice(1, 64, 0, 17);        // 0 - (-2^23) = 2^23
    bits.Rice(0, 127, 0x1FFFF, 17); // -2^23 - (2^23 - 1)
    bits.Rice(1, 63, 0x1FFFF, 17);  // (2^23 - 1) - 0
    bits.Rice(1, 0, 0, 17, 125);
    bits.Header(1, 0, 0);
    bits.Rice(1, 1, 0, 0); // 0 - (-1)
    bits.Rice(0, 2, 0, 0); // -1 - 1
    bits.Rice(1, 1, 0, 0); // 1 - 0
    bits.Rice(1, 0, 0, 0, 125);
    return bits.Finish();
}

TEST_F(GoldenFileTest, TwentyFourBitStereoWaveAndAiff) {
    const Bytes stream = TwentyFourBitStereoStream();
    ASSERT_EQ(stream.size(), 371u); // odd: the QUIB chunk gets a pad byte
    const Bytes quibSize = Le32(16 + 371);

    const Bytes waveFmt = WaveFmt(1, 2, 96000, 24);
    const Bytes wavePcm = Bytes("\x00\x00\x80\xFF\xFF\xFF\xFF\xFF\x7F\x01\x00\x00", 12);
    const Bytes waveBody = Bytes("WAVEfmt ") + Le32(16) + waveFmt + "QUIB" + quibSize + "data" +
                           Le32(12) + Bytes(8, '\0') + WithPad(stream);
    EXPECT_TRUE(Compress(Riff({{"fmt ", waveFmt}, {"data", wavePcm}})) ==
                Bytes("RIFF") + Le32(static_cast<uint32_t>(waveBody.size())) + waveBody);

    // The same samples big-endian give the same stream; the offset and
    // block-size words travel in the QUIB info.
    const Bytes comm = AiffComm(2, 2, 24, 96000);
    const Bytes aiffPcm = Bytes("\x80\x00\x00\xFF\xFF\xFF\x7F\xFF\xFF\x00\x00\x01", 12);
    const Bytes ssnd = Be32(4) + Be32(64) + aiffPcm;
    const Bytes aiffBody = Bytes("AIFFCOMM") + Be32(18) + comm + "QUIB" + Be32(16 + 371) + "SSND" +
                           Be32(20) + Be32(4) + Be32(64) + WithPad(stream);
    EXPECT_TRUE(Compress(Form({{"COMM", comm}, {"SSND", ssnd}})) ==
                Bytes("FORM") + Be32(static_cast<uint32_t>(aiffBody.size())) + aiffBody);
}

// 8-bit mono: the samples are taken as signed bytes, and a last pass of fewer
// than 128 frames takes one byte more than the sound data (the pad byte, or
// the first byte of the next chunk), which is coded like a sample.
TEST_F(GoldenFileTest, EightBitMonoTakesTheByteAfterTheSoundData) {
    const Bytes list = Bytes("LIST") + Le32(4) + "INFO";
    const Bytes fmt = WaveFmt(1, 1, 8000, 8);
    const Bytes head = Bytes("WAVEfmt ") + Le32(16) + fmt;
    {
        SCOPED_TRACE("odd length: 80 81 7f and the pad byte");
        // Samples -128, -127, 127, 0; order 1 magnitudes 128, 1, 254, 127:
        // sum 510, mean 3, k = 1.
        ExpectedStream bits;
        bits.Header(1, 0, 1);
        bits.Rice(1, 64, 0, 1);
        bits.Rice(0, 0, 1, 1);
        bits.Rice(0, 127, 0, 1);
        bits.Rice(1, 63, 1, 1);
        bits.Rice(1, 0, 0, 1, 124);
        const Bytes stream = bits.Finish();
        ASSERT_EQ(stream.size(), 81u);
        const Bytes body = head + "QUIB" + Le32(16 + 81) + "data" + Le32(3) + Bytes(8, '\0') +
                           WithPad(stream) + list;
        EXPECT_TRUE(
            Compress(Riff({{"fmt ", fmt}, {"data", Bytes("\x80\x81\x7F", 3)}, {"LIST", "INFO"}})) ==
            Bytes("RIFF") + Le32(static_cast<uint32_t>(body.size())) + body);
    }
    {
        SCOPED_TRACE("even length: 80 81 7f 01 and the 'L' of LIST");
        // Samples -128, -127, 127, 1, 76; order 1 magnitudes 128, 1, 254, 126,
        // 75, 76: sum 660, mean 5, k = 2.
        ExpectedStream bits;
        bits.Header(1, 0, 2);
        bits.Rice(1, 32, 0, 2);
        bits.Rice(0, 0, 1, 2);
        bits.Rice(0, 63, 2, 2);
        bits.Rice(1, 31, 2, 2);
        bits.Rice(0, 18, 3, 2); // 1 - 76
        bits.Rice(1, 19, 0, 2); // 76 - 0
        bits.Rice(1, 0, 0, 2, 122);
        const Bytes stream = bits.Finish();
        ASSERT_EQ(stream.size(), 86u);
        const Bytes body =
            head + "QUIB" + Le32(16 + 86) + "data" + Le32(4) + Bytes(8, '\0') + stream + list;
        EXPECT_TRUE(
            Compress(
                Riff({{"fmt ", fmt}, {"data", Bytes("\x80\x81\x7F\x01", 4)}, {"LIST", "INFO"}})) ==
            Bytes("RIFF") + Le32(static_cast<uint32_t>(body.size())) + body);
    }
}

} // namespace
