/*
 * Checks the writing and reading of AIFF and WAVE headers, and the ten-byte floating-point number
 * in which AIFF keeps its sample rate. The round-trip tests write a header, a data header and the
 * samples into a string stream, check lengths at fixed offsets, then save the bytes and read the
 * format back through a FILE. Other files are put together byte by byte, to show padding after odd
 * chunks and the ways a file can be refused. A refused file must give an error and leave the
 * caller's data length as it was.
 */
#include "foundation/AudioFileHeaders.h"
#include "foundation/ErrorCodes.h"
#include "foundation/VsmAudioFormat.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace {

using vsm::test::TempFolder;
using vsm::test::writeFile;

// Two upper-case digits a byte, high half first, with spaces between: 0xAC 0x44 gives "AC 44".
std::string Hex(const unsigned char* bytes, size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        if (i)
            out += ' ';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Reads four bytes from `at`, which must all lie inside the string. The loop takes the most
// significant byte first, so a little-endian field is walked from its end: B4 01 00 00 gives
// 0x1B4, or 436.
uint32_t Word(const std::string& bytes, size_t at, bool big) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        // Through unsigned char, since a plain char of 0x80 or more could be negative and spoil
        // the bits above it.
        const auto byte = static_cast<unsigned char>(bytes[at + (big ? i : 3 - i)]);
        value = value << 8 | byte;
    }
    return value;
}

// A frame is 2 channels of 2 bytes, hence the block of 4 and rate * 4 bytes a second, 192000 at
// 48000 Hz.
CVsmAudioFormat Stereo16(uint32_t rate) {
    CVsmAudioFormat format;
    format.SetChannels(2);
    format.SetBitsPerSample(16);
    format.SetSampleRate(rate);
    format.SetBlockAlign(4);
    format.SetBytesPerSecond(rate * 4);
    return format;
}

// A stereo 16-bit AIFF file of 4 sound bytes whose COMM chunk holds the ten
// bytes of the sample rate given.
std::string AiffWithRate(const char (&rate)[11]) {
    // The FORM length 0x32 is 50: 4 for "AIFF", 26 for the COMM chunk with its header and 20 for
    // SSND. The counts passed to std::string keep the zero bytes, at which a plain literal would
    // end.
    std::string bytes("FORM\0\0\0\x32"
                      "AIFFCOMM\0\0\0\x12\0\x02\0\0\0\x01\0\x10",
                      28);
    bytes.append(rate, 10);
    // SSND holds 12 bytes: 8 for its offset and block size fields, then the 4 sound bytes that
    // make one stereo frame.
    return bytes + std::string("SSND\0\0\0\x0C", 8) + std::string(12, '\0');
}

// Reads a file's format with one of the readers.
struct Opened {
    explicit Opened(const std::string& path) : file(std::fopen(path.c_str(), "rb")) {}
    // Closes the file at the end of the scope. Each test declares its folder earlier, so the file
    // is closed before the folder object goes.
    ~Opened() {
        if (file)
            std::fclose(file);
    }
    FILE* file;
};

TEST(DoubleToExtended, GivesTheAiffSampleRateBytes) {
    struct Case {
        double value;
        const char* bytes;
    };
    // The first two bytes are the sign and an exponent biased by 16383; the other eight are the
    // mantissa with its leading 1 written out. 44100 lies between 2^15 and 2^16, so the exponent
    // is 16383 + 15 = 0x400E and the mantissa starts with 0xAC44. For -2 the sign bit turns 0x4000
    // into 0xC000.
    const Case cases[] = {
        {44100, "40 0E AC 44 00 00 00 00 00 00"},
        {48000, "40 0E BB 80 00 00 00 00 00 00"},
        {1, "3F FF 80 00 00 00 00 00 00 00"},
        {-2, "C0 00 80 00 00 00 00 00 00 00"},
        {0, "00 00 00 00 00 00 00 00 00 00"},
        {std::numeric_limits<double>::infinity(), "7F FF 00 00 00 00 00 00 00 00"},
    };
    for (const Case c : cases) {
        unsigned char out[10];
        DoubleToExtended(c.value, out);
        EXPECT_EQ(Hex(out, 10), c.bytes) << c.value;
    }
}

TEST(AudioFileHeaders, AiffHeaderCountsFramesAndReadsBack) {
    TempFolder folder;
    const CVsmAudioFormat format = Stereo16(44100);
    std::stringstream out;
    ASSERT_EQ(WriteAiffHeader(&format, 1000, 0, out), VSM_OK);
    ASSERT_EQ(WriteAiffDataHeader(1000, out), VSM_OK);
    out << std::string(1000, '\x01');
    const std::string bytes = out.str();
    EXPECT_EQ(bytes.substr(0, 4), "FORM");
    // 4 for "AIFF", 26 for COMM, 16 for the SSND header with its two fields, and 1000 of sound.
    EXPECT_EQ(Word(bytes, 4, true), 1046u);
    // COMM stores frames, not bytes: 1000 / 4 = 250. The count sits after the 12-byte file head,
    // the 8-byte chunk head and the 2 bytes of channels.
    EXPECT_EQ(Word(bytes, 22, true), 250u) << "sample frames";
    EXPECT_EQ(bytes.size(), 8u + 1046u) << "FORM length matches the file";
    writeFile(folder.file("a.aif"), bytes);

    CVsmAudioFormat read;
    int32_t dataLength = 0;
    Opened file(folder.file("a.aif"));
    ASSERT_EQ(ReadAiffFormatFromFile(&read, &dataLength, file.file), VSM_OK);
    EXPECT_EQ(read.GetChannels(), 2);
    EXPECT_EQ(read.GetBitsPerSample(), 16);
    EXPECT_EQ(read.GetSampleRate(), 44100u);
    EXPECT_EQ(dataLength, 1000);
    EXPECT_EQ(std::ftell(file.file), 8 + 1046 - 1000) << "at the sample data";
}

TEST(AudioFileHeaders, WaveHeaderReadsBack) {
    TempFolder folder;
    const CVsmAudioFormat format = Stereo16(48000);
    std::stringstream out;
    ASSERT_EQ(WriteWaveHeader(&format, 400, 0, out), VSM_OK);
    ASSERT_EQ(WriteWaveDataHeader(400, out), VSM_OK);
    out << std::string(400, '\0');
    const std::string bytes = out.str();
    // 12 for the RIFF head, 24 for the fmt chunk, 8 for the data head and 400 of sound; the stored
    // length leaves out the first 8, giving 436.
    EXPECT_EQ(bytes.size(), 444u);
    EXPECT_EQ(Word(bytes, 4, false), 436u);
    writeFile(folder.file("a.wav"), bytes);

    CVsmAudioFormat read;
    int32_t dataLength = 0;
    Opened file(folder.file("a.wav"));
    ASSERT_EQ(ReadWaveFormatFromFile(&read, &dataLength, file.file), VSM_OK);
    EXPECT_EQ(read.GetChannels(), 2);
    EXPECT_EQ(read.GetSampleRate(), 48000u);
    EXPECT_EQ(read.GetBytesPerSecond(), 192000u);
    EXPECT_EQ(read.GetBlockAlign(), 4);
    EXPECT_EQ(read.GetBitsPerSample(), 16);
    EXPECT_EQ(dataLength, 400);
}

TEST(AudioFileHeaders, WaveChunksOfOddLengthArePadded) {
    TempFolder folder;
    // The junk chunk says 3 bytes but takes 4 with its pad. A reader that skipped only 3 would
    // look for "fmt " one byte too early. The lower-case tags and the zero RIFF length must be
    // accepted too.
    std::string bytes("riff\0\0\0\0wave"
                      "junk\x03\0\0\0"
                      "abc\0",
                      24);
    bytes += std::string("fmt \x10\0\0\0"
                         "\x01\0\x01\0\x44\xAC\0\0\x88\x58\x01\0\x02\0\x10\0",
                         24);
    bytes += std::string("data\x08\0\0\0", 8) + std::string(8, '\0');
    writeFile(folder.file("odd.wav"), bytes);
    CVsmAudioFormat read;
    int32_t dataLength = 0;
    Opened file(folder.file("odd.wav"));
    ASSERT_EQ(ReadWaveFormatFromFile(&read, &dataLength, file.file), VSM_OK);
    EXPECT_EQ(read.GetChannels(), 1);
    EXPECT_EQ(read.GetSampleRate(), 44100u);
    EXPECT_EQ(dataLength, 8);
}

TEST(AudioFileHeaders, BadFilesAndFormatsFail) {
    TempFolder folder;
    struct Case {
        const char* name;
        std::string bytes;
        bool aiff;
    };
    // The huge chunk's length would be -1 if read as signed. In the last case the exponent 0x401E
    // is 16383 + 31, which makes the rate 2^31.
    const Case cases[] = {
        {"not riff", std::string("RIFX\0\0\0\0WAVE", 12), false},
        {"no fmt chunk", std::string("RIFF\0\0\0\0WAVEdata\0\0\0\0", 20), false},
        {"fmt cut short", std::string("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0", 22), false},
        {"no data chunk", std::string("RIFF\0\0\0\0WAVEfmt \x10\0\0\0", 20) + std::string(16, '\0'),
         false},
        {"not aiff", std::string("FORM\0\0\0\0AIFC", 12), true},
        {"huge chunk", std::string("FORM\0\0\0\0AIFFjunk\xFF\xFF\xFF\xFF", 20), true},
        {"empty", std::string(), true},
        {"aiff rate infinite", AiffWithRate("\x7F\xFF\x80\0\0\0\0\0\0\0"), true},
        {"aiff rate zero", AiffWithRate("\0\0\0\0\0\0\0\0\0\0"), true},
        {"aiff rate negative", AiffWithRate("\xC0\x0E\xAC\x44\0\0\0\0\0\0"), true},
        {"aiff rate of 2^31", AiffWithRate("\x40\x1E\x80\0\0\0\0\0\0\0"), true},
    };
    for (const auto& c : cases) {
        writeFile(folder.file("bad"), c.bytes);
        CVsmAudioFormat read;
        // A value no file here could give, so any write to it on failure shows.
        int32_t dataLength = -7;
        Opened file(folder.file("bad"));
        const int32_t result = c.aiff ? ReadAiffFormatFromFile(&read, &dataLength, file.file)
                                      : ReadWaveFormatFromFile(&read, &dataLength, file.file);
        EXPECT_EQ(result, VSM_E_UNKNOWN) << c.name;
        EXPECT_EQ(dataLength, -7) << c.name;
    }

    // The same file with a usable rate reads.
    writeFile(folder.file("good"), AiffWithRate("\x40\x0E\xAC\x44\0\0\0\0\0\0"));
    CVsmAudioFormat read;
    int32_t dataLength = 0;
    Opened good(folder.file("good"));
    ASSERT_EQ(ReadAiffFormatFromFile(&read, &dataLength, good.file), VSM_OK);
    EXPECT_EQ(read.GetSampleRate(), 44100u);
    EXPECT_EQ(dataLength, 4);

    std::stringstream out;
    CVsmAudioFormat silent; // no channels: no frame size
    EXPECT_EQ(WriteAiffHeader(&silent, 1000, 0, out), VSM_E_UNKNOWN);
    const CVsmAudioFormat format = Stereo16(44100);
    // The two lengths make 4,294,967,294, one below the largest 32-bit number, so the header's own
    // bytes carry the total past it.
    EXPECT_EQ(WriteWaveHeader(&format, std::numeric_limits<int32_t>::max(),
                              std::numeric_limits<int32_t>::max(), out),
              VSM_E_UNKNOWN)
        << "a RIFF length of 4 GiB or more";
    EXPECT_EQ(WriteWaveDataHeader(-1, out), VSM_E_UNKNOWN);
}

} // namespace
