/*
 * Builds small WAVE and AIFF files in memory, writes them to a temporary folder and checks how
 * they are recognised, parsed and judged fit for coding. GetAudioFileType picks the container
 * first. The reader for that container then fills an AudioFileFormat and the sound size and leaves
 * the file at the first sound byte, and IsCodablePcm decides from the format alone. Unrecognised
 * or unopenable inputs give VSM_E_INCOMPATIBLE_MEDIA, while a recognised container with broken
 * chunks gives VSM_E_UNKNOWN.
 */
#include "codec/AudioFileReader.h"
#include "foundation/ErrorCodes.h"
#include "foundation/PersistentFile.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/ScopedTestLog.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vsm::codec;
using namespace vsm::test::audio;

namespace {

// The fields matter from the top down. With type 0 nothing after it is checked, and with reads
// false the format fields, the size and firstBytes are ignored, so those rows leave them at zero
// or empty.
struct ReaderCase {
    const char* name;
    Bytes file;
    int32_t type; // expected of GetAudioFileType, 0 when refused
    bool reads;   // the reader of that type succeeds
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
    uint32_t soundSize;
    // Compared with four bytes read straight after parsing, which shows where the reader left the
    // file.
    Bytes firstBytes; // what the store reads next
};

std::vector<ReaderCase> Cases() {
    // Ten frames of two 16-bit channels take 10 * 2 * 2 = 40 bytes, the soundSize of each row that
    // reads.
    const Bytes pcm = Pcm(10, 2, 16);
    const Bytes aiffPcm = Pcm(10, 2, 16, true);
    const Bytes fmt = WaveFmt(1, 2, 44100, 16);
    const Bytes comm = AiffComm(2, 10, 16, 44100);
    // The refused rows each break one thing. Cutting at 60 keeps the 12-byte header, the 24-byte
    // fmt chunk and the 8-byte data header, so 16 of 40 sound bytes remain. A COMM chunk of 12
    // bytes ends inside the 10-byte rate that starts at offset 8. The 7-byte LIST and the 3-byte
    // NAME have odd lengths, which these formats pad to even, so a reader that skips just the
    // stated length misses the next chunk.
    return {
        {"plain WAVE", Riff({{"fmt ", fmt}, {"data", pcm}}), AUDIO_FILE_WAVE, true, 2, 44100, 16,
         40, pcm.substr(0, 4)},
        {"lower-case WAVE", Riff({{"fmt ", fmt}, {"data", pcm}}, "riff", "wave"), AUDIO_FILE_WAVE,
         true, 2, 44100, 16, 40, pcm.substr(0, 4)},
        {"lower-case chunks", Riff({{"FMT ", fmt}, {"DATA", pcm}}), AUDIO_FILE_WAVE, true, 2, 44100,
         16, 40, pcm.substr(0, 4)},
        {"LIST between fmt and data", Riff({{"fmt ", fmt}, {"LIST", "INFOabc"}, {"data", pcm}}),
         AUDIO_FILE_WAVE, true, 2, 44100, 16, 40, pcm.substr(0, 4)},
        {"data before fmt", Riff({{"data", pcm}, {"fmt ", fmt}}), AUDIO_FILE_WAVE, false, 0, 0, 0,
         0, ""},
        {"fmt shorter than 16", Riff({{"fmt ", fmt.substr(0, 14)}, {"data", pcm}}), AUDIO_FILE_WAVE,
         false, 0, 0, 0, 0, ""},
        {"no data chunk", Riff({{"fmt ", fmt}, {"LIST", "INFO"}}), AUDIO_FILE_WAVE, false, 0, 0, 0,
         0, ""},
        {"data larger than the file", Riff({{"fmt ", fmt}, {"data", pcm}}).substr(0, 60),
         AUDIO_FILE_WAVE, false, 0, 0, 0, 0, ""},
        {"chunk size past the end", Riff({{"fmt ", fmt}}) + "LIST" + Le32(0x7fffffff) + "abcd",
         AUDIO_FILE_WAVE, false, 0, 0, 0, 0, ""},
        {"RIFX", Riff({{"fmt ", fmt}, {"data", pcm}}, "RIFX"), 0, false, 0, 0, 0, 0, ""},
        {"too short for a header", Bytes("RIFF\0\0\0\0", 8), 0, false, 0, 0, 0, 0, ""},
        {"plain AIFF", Form({{"COMM", comm}, {"SSND", Be32(0) + Be32(0) + aiffPcm}}),
         AUDIO_FILE_AIFF, true, 2, 44100, 16, 40, aiffPcm.substr(0, 4)},
        {"AIFF odd NAME before SSND",
         Form({{"COMM", comm}, {"NAME", "odd"}, {"SSND", Be32(0) + Be32(0) + aiffPcm}}),
         AUDIO_FILE_AIFF, true, 2, 44100, 16, 40, aiffPcm.substr(0, 4)},
        {"AIFF with an SSND offset", Form({{"COMM", comm}, {"SSND", Be32(4) + Be32(0) + aiffPcm}}),
         AUDIO_FILE_AIFF, true, 2, 44100, 16, 40, aiffPcm.substr(0, 4)},
        {"AIFF SSND before COMM", Form({{"SSND", Be32(0) + Be32(0) + aiffPcm}, {"COMM", comm}}),
         AUDIO_FILE_AIFF, false, 0, 0, 0, 0, ""},
        {"AIFF SSND shorter than 8", Form({{"COMM", comm}, {"SSND", Be32(0)}}), AUDIO_FILE_AIFF,
         false, 0, 0, 0, 0, ""},
        {"AIFF COMM too short",
         Form({{"COMM", comm.substr(0, 12)}, {"SSND", Be32(0) + Be32(0) + aiffPcm}}),
         AUDIO_FILE_AIFF, false, 0, 0, 0, 0, ""},
        {"AIFF-C", Form({{"COMM", comm}, {"SSND", Be32(0) + Be32(0) + aiffPcm}}, "AIFC"), 0, false,
         0, 0, 0, 0, ""},
        {"AIFF rate infinite",
         Form({{"COMM", comm.substr(0, 8) + Be16(0x7FFF) + Be32(0x80000000) + Be32(0)},
               {"SSND", Be32(0) + Be32(0) + aiffPcm}}),
         AUDIO_FILE_AIFF, false, 0, 0, 0, 0, ""},
        {"AIFF rate zero",
         Form({{"COMM", comm.substr(0, 8) + Bytes(10, '\0')},
               {"SSND", Be32(0) + Be32(0) + aiffPcm}}),
         AUDIO_FILE_AIFF, false, 0, 0, 0, 0, ""},
        {"AIFF rate of 2^31",
         Form({{"COMM", AiffComm(2, 10, 16, 0x80000000u)}, {"SSND", Be32(0) + Be32(0) + aiffPcm}}),
         AUDIO_FILE_AIFF, false, 0, 0, 0, 0, ""},
    };
}

TEST(AudioFileReaderTest, ReadsAndRefusesAsExpected) {
    vsm::test::TempFolder folder;
    for (const ReaderCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        // The name has no extension, so the type can come only from the content.
        const std::string path = folder.file("in");
        vsm::test::writeFile(path, c.file);
        int32_t type = 0;
        const int32_t typeResult = GetAudioFileType(path, &type);
        // A refused file has no type to choose a reader by, so its row ends here.
        if (c.type == 0) {
            EXPECT_EQ(typeResult, VSM_E_INCOMPATIBLE_MEDIA);
            continue;
        }
        ASSERT_EQ(typeResult, VSM_OK);
        // Has to stop the test on a mismatch, because the reader below is chosen by this type.
        ASSERT_EQ(type, c.type);

        // Opened afresh for parsing, and closed at the end of each round, before the next row
        // writes to the same path.
        CPersistentFile file(path, CPersistentFile::kOpenForReading);
        AudioFileFormat format;
        uint32_t soundSize = 0;
        const int32_t result = type == AUDIO_FILE_WAVE ? ReadWaveFormat(&format, &soundSize, &file)
                                                       : ReadAiffFormat(&format, &soundSize, &file);
        // Only the code is checked for a failed read. What it left in format and soundSize is not
        // relied on.
        if (!c.reads) {
            EXPECT_EQ(result, VSM_E_UNKNOWN);
            continue;
        }
        ASSERT_EQ(result, VSM_OK);
        EXPECT_EQ(format.channels, c.channels);
        EXPECT_EQ(format.sampleRate, c.rate);
        EXPECT_EQ(format.bitsPerSample, c.bits);
        EXPECT_EQ(soundSize, c.soundSize);
        Bytes next(4, '\0');
        // There is no seek before this read: the codec takes sound from the current position, so a
        // reader that stopped a few bytes early or late would fail here.
        ASSERT_EQ(file.Read(next.data(), 1, 4), 4u);
        EXPECT_EQ(next, c.firstBytes);
        EXPECT_TRUE(IsCodablePcm(format));
    }
}

// Reading and judging are separate steps: ReadWaveFormat must succeed for every row, and only
// IsCodablePcm tells them apart. Whole bytes are not enough on their own, as 8 and 24 bits pass
// while 32 is refused along with 12.
TEST(AudioFileReaderTest, OnlyIntegerPcmOfWholeBytesIsCodable) {
    struct FormatCase {
        const char* name;
        Bytes fmt;
        bool codable;
    };
    // The first two bytes carry the format tag and the other 14 are the same in both ids, so the
    // extensible rows differ only in 1 against 3. The explicit length is needed because the text
    // contains zeros.
    const Bytes pcmGuid = Le16(1) + Bytes("\0\0\0\0\x10\0\x80\0\0\xaa\0\x38\x9b\x71", 14);
    const Bytes floatGuid = Le16(3) + Bytes("\0\0\0\0\x10\0\x80\0\0\xaa\0\x38\x9b\x71", 14);
    // The 22 announces what should follow it: 2 bytes of valid bits, 4 of channel mask and a
    // 16-byte id. Used without an id, as in "extensible cut short", only 6 of them are there, and
    // the format must not pass as PCM.
    const Bytes extensible = WaveFmt(0xFFFE, 2, 48000, 24) + Le16(22) + Le16(24) + Le32(3);
    const FormatCase cases[] = {
        {"PCM 8", WaveFmt(1, 1, 8000, 8), true},
        {"PCM 24", WaveFmt(1, 2, 96000, 24), true},
        {"PCM 32", WaveFmt(1, 2, 48000, 32), false},
        {"PCM 12", WaveFmt(1, 1, 8000, 12), false},
        {"no channels", WaveFmt(1, 0, 8000, 16), false},
        {"IEEE float", WaveFmt(3, 2, 48000, 32), false},
        {"ADPCM", WaveFmt(2, 1, 8000, 4), false},
        {"extensible PCM", extensible + pcmGuid, true},
        {"extensible float", extensible + floatGuid, false},
        {"extensible cut short", extensible, false},
    };
    vsm::test::TempFolder folder;
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file("in.wav");
        vsm::test::writeFile(path, Riff({{"fmt ", c.fmt}, {"data", Bytes(12, '\1')}}));
        CPersistentFile file(path, CPersistentFile::kOpenForReading);
        AudioFileFormat format;
        uint32_t soundSize = 0;
        // Stops the test if the read fails, since format would then hold nothing worth judging.
        ASSERT_EQ(ReadWaveFormat(&format, &soundSize, &file), VSM_OK);
        EXPECT_EQ(IsCodablePcm(format), c.codable);
    }
}

TEST(AudioFileReaderTest, Sd2IsAlwaysRefused) {
    AudioFileFormat format;
    uint32_t soundSize = 0;
    // The path need not exist: the answer is the Mac-only code rather than one for a file that
    // cannot be opened.
    EXPECT_EQ(ReadSd2Format(&format, &soundSize, "/any/file"), VSM_E_MAC_ONLY_FILE);
}

// A host sees one code for every input it cannot take; the log says why.
TEST(AudioFileReaderTest, AnUnopenableInputKeepsItsCodeAndLogsTheCause) {
    vsm::test::TempFolder folder;
    // On POSIX systems a folder can be opened for reading, so a successful open is not proof of a
    // usable file. The second row needs a check of the file's kind.
    mkdir(folder.file("folder.wav").c_str(), 0700);
    struct Case {
        const char* name;
        std::string path;
        const char* cause;
    };
    // The first cause is the system's own text for a missing file, the second is the library's
    // wording.
    const Case cases[] = {
        {"missing", folder.file("missing.wav"), "No such file or directory"},
        {"a folder", folder.file("folder.wav"), "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Created inside the loop and before the call, so that each row is matched against the
        // messages of its own attempt.
        ScopedTestLog log;
        int32_t type = 0;
        EXPECT_EQ(GetAudioFileType(c.path, &type), VSM_E_INCOMPATIBLE_MEDIA);
        const std::string text = log.Text();
        // The path and the cause must both be in the log, because the returned code is the same
        // for the two rows and cannot tell them apart.
        EXPECT_NE(text.find(c.path), std::string::npos) << text;
        EXPECT_NE(text.find(c.cause), std::string::npos) << text;
    }
}

} // namespace
