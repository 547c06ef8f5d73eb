#include "codec/AudioFileReader.h"
#include "codec/CompressDriver.h"
#include "codec/DecompressDriver.h"
#include "foundation/ErrorCodes.h"
#include "foundation/PersistentFile.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FlatStore.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <random>

using namespace vsm::codec;
using namespace vsm::test::audio;
using vsm::test::FlatStore;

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
        CPersistentFile in(Path("source"), CPersistentFile::kOpenForReading);
        AudioFileFormat read;
        uint32_t soundSize = 0;
        const int32_t readResult = type == AUDIO_FILE_WAVE ? ReadWaveFormat(&read, &soundSize, &in)
                                                           : ReadAiffFormat(&read, &soundSize, &in);
        EXPECT_EQ(readResult, VSM_OK);
        if (format)
            *format = read;
        CPersistentFile out(Path("packed"), CPersistentFile::kCreateForWriting);
        Outcome outcome;
        outcome.result = CompressAudioFile(in, out, read, soundSize, CodecTask{control, nullptr},
                                           &outcome.status);
        out.Close();
        return outcome;
    }

    Outcome Decompress(const Bytes& packed, uint16_t channels, uint16_t bits) {
        vsm::test::writeFile(Path("packed"), packed);
        CPersistentFile in(Path("packed"), CPersistentFile::kOpenForReading);
        CPersistentFile out(Path("restored"), CPersistentFile::kCreateForWriting);
        Outcome outcome;
        outcome.result = DecompressAudioFile(in, out, channels, bits, CodecTask{}, &outcome.status);
        out.Close();
        return outcome;
    }

    Bytes RoundTrip(const Bytes& source) {
        AudioFileFormat format;
        const Outcome packed = Compress(source, &format);
        EXPECT_EQ(packed.result, VSM_OK);
        EXPECT_EQ(packed.status, RNDR_STATUS_DONE);
        const Outcome restored =
            Decompress(vsm::test::readFile(Path("packed")), format.channels, format.bitsPerSample);
        EXPECT_EQ(restored.result, VSM_OK);
        EXPECT_EQ(restored.status, RNDR_STATUS_DONE);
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
        {"five channels, last pass of two frames",
         Riff({{"fmt ", WaveFmt(1, 5, 48000, 16)}, {"data", Pcm(130, 5, 16)}})},
        {"silence", Riff({{"fmt ", WaveFmt(1, 2, 44100, 16)}, {"data", Bytes(4 * 1000, '\0')}})},
        {"AIFF, offset word, chunks around SSND",
         Form({{"COMM", AiffComm(2, 500, 16, 44100)},
               {"NAME", "odd"},
               {"SSND", Be32(0x11223344) + Be32(0x55667788) + Pcm(500, 2, 16, true)},
               {"ANNO", "note"}})},
        {"AIFF whose offset word skips bytes before the first frame",
         Form({{"COMM", AiffComm(2, 500, 16, 44100)},
               {"SSND", Be32(4) + Be32(0) + Bytes(4, '\0') + Pcm(500, 2, 16, true)}})},
        {"AIFF 24-bit mono, short last pass",
         Form({{"COMM", AiffComm(1, 130, 24, 96000)},
               {"SSND", Be32(0) + Be32(0) + Pcm(130, 1, 24, true)}})},
        {"8-bit mono, odd length ending the file without a pad byte",
         Riff({{"fmt ", WaveFmt(1, 1, 8000, 8)}, {"data", Pcm(99, 1, 8), false}})},
        {"AIFF 8-bit, odd SSND, chunk after",
         Form({{"COMM", AiffComm(1, 77, 8, 8000)},
               {"SSND", Be32(0) + Be32(0) + Pcm(77, 1, 8, true)},
               {"ANNO", "x"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(RoundTrip(c.file) == c.file);
    }
    for (const NamedFile& c : FilesWithAnEndOfTheirOwn()) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(RoundTrip(c.file) == c.file);
    }
}

TEST_F(FileLayoutTest, CompressedWaveLayout) {
    const Bytes list = "INFO";
    const Bytes source =
        Riff({{"fmt ", WaveFmt(1, 1, 8000, 16)}, {"data", Pcm(300, 1, 16)}, {"LIST", list}});
    ASSERT_EQ(Compress(source).status, RNDR_STATUS_DONE);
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
    ASSERT_EQ(Compress(source).status, RNDR_STATUS_DONE);
    const Bytes packed = vsm::test::readFile(Path("packed"));
    const size_t quib = 12 + 8 + 18;
    ASSERT_EQ(packed.substr(quib, 4), "QUIB");
    EXPECT_EQ(packed.substr(quib + 8, 16), Bytes("SSND") + Be32(408) + Be32(7) + Be32(9));
    EXPECT_EQ(packed.substr(4, 4), Be32(static_cast<uint32_t>(packed.size() - 8)));
}

// What the layout does not rebuild of a source's end by itself travels after
// the coded stream, inside the "QUIB" chunk, and the compressed file is a
// well-formed container still.
TEST_F(FileLayoutTest, AnEndTheLayoutDoesNotRebuildIsRecordedAfterTheStream) {
    // 301 frames of 24-bit mono: 903 bytes of sound and a pad byte that ends
    // the file, under the form size of a recorder that streams.
    Bytes source = Riff({{"fmt ", WaveFmt(1, 1, 8000, 24)}, {"data", Pcm(301, 1, 24)}});
    source.replace(4, 4, Le32(0xFFFFFFFF));
    ASSERT_EQ(Compress(source).status, RNDR_STATUS_DONE);
    const Bytes packed = vsm::test::readFile(Path("packed"));
    EXPECT_EQ(packed.substr(4, 4), Le32(static_cast<uint32_t>(packed.size() - 8)));
    const size_t quib = 12 + 8 + 16;
    ASSERT_EQ(packed.substr(quib, 4), "QUIB");
    const size_t end =
        quib + 8 +
        (static_cast<uint8_t>(packed[quib + 4]) | static_cast<uint8_t>(packed[quib + 5]) << 8);
    const size_t record = end - 10;
    EXPECT_EQ(packed.substr(record, 10), Bytes("QEND") + Le32(0xFFFFFFFF) + Bytes("\x01\0", 2));
    EXPECT_EQ(packed.size(), end + (end & 1));
    ASSERT_EQ(Decompress(packed, 1, 24).status, RNDR_STATUS_DONE);
    EXPECT_TRUE(vsm::test::readFile(Path("restored")) == source);

    // A byte between the stream and the record, with every size kept true.
    Bytes apart = packed.substr(0, record) + '\0' + packed.substr(record, 10);
    apart += Bytes(apart.size() & 1, '\0');
    apart.replace(4, 4, Le32(static_cast<uint32_t>(apart.size() - 8)));
    apart.replace(quib + 4, 4, Le32(static_cast<uint32_t>(end + 1 - quib - 8)));
    auto edited = [&](size_t at, const Bytes& bytes) {
        Bytes file = packed;
        file.replace(at, bytes.size(), bytes);
        return file;
    };
    const NamedFile damaged[] = {
        {"another identifier", edited(record, "QENT")},
        {"an unknown flag", edited(record + 8, "\x03")},
        {"a byte between the stream and the record", apart},
    };
    for (const NamedFile& d : damaged) {
        SCOPED_TRACE(d.name);
        const Outcome outcome = Decompress(d.file, 1, 24);
        EXPECT_EQ(outcome.result, VSM_E_PLUGIN_UNEXPECTED_FORMAT);
        EXPECT_EQ(outcome.status, RNDR_STATUS_FAILED);
    }
}

// Compression records a source's end only where it differs from what the
// layout rebuilds, and only as the source has it: a record that no source
// leaves (a pad byte where the sound data is even or nothing follows it, a pad
// that ends the file where chunks follow, or nothing the layout does not
// rebuild anyway) is damage, not a file to restore.
TEST_F(FileLayoutTest, ARecordNoSourceLeavesIsRefused) {
    const Bytes list = "INFOabcd";
    // 24-bit mono: 903 bytes of sound data.
    Bytes oddEndingTheFile = Riff({{"fmt ", WaveFmt(1, 1, 8000, 24)}, {"data", Pcm(301, 1, 24)}});
    oddEndingTheFile.replace(4, 4, Le32(0xFFFFFFFF));
    Bytes oddBeforeAChunk =
        Riff({{"fmt ", WaveFmt(1, 1, 8000, 24)}, {"data", Pcm(301, 1, 24)}, {"LIST", list}});
    oddBeforeAChunk.replace(4, 4, Le32(0xFFFFFFFF));
    Bytes even = Riff({{"fmt ", WaveFmt(1, 1, 8000, 24)}, {"data", Pcm(300, 1, 24)}});
    even.replace(4, 4, Le32(0xFFFFFFFF));
    const struct {
        const char* name;
        const Bytes& source;
        Bytes record; // form size, flag and pad byte put into the source's record
    } cases[] = {
        {"a pad flag on even sound data", even, Le32(0xFFFFFFFF) + Bytes("\x01\0", 2)},
        {"a pad byte after even sound data", even, Le32(0xFFFFFFFF) + Bytes("\0\x07", 2)},
        {"a pad byte where nothing follows the sound data", oddEndingTheFile,
         Le32(0xFFFFFFFF) + Bytes("\0\x07", 2)},
        {"a pad that ends the file before a chunk", oddBeforeAChunk,
         Le32(0xFFFFFFFF) + Bytes("\x01\0", 2)},
        {"nothing the layout does not rebuild", even,
         Le32(static_cast<uint32_t>(even.size() - 8)) + Bytes("\0\0", 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Compress(c.source).status, RNDR_STATUS_DONE);
        Bytes packed = vsm::test::readFile(Path("packed"));
        const size_t quib = 12 + 8 + 16;
        ASSERT_EQ(packed.substr(quib, 4), "QUIB");
        const size_t end =
            quib + 8 +
            (static_cast<uint8_t>(packed[quib + 4]) | static_cast<uint8_t>(packed[quib + 5]) << 8);
        ASSERT_EQ(packed.substr(end - 10, 4), "QEND");
        packed.replace(end - 6, 6, c.record);
        const Outcome outcome = Decompress(packed, 1, 24);
        EXPECT_EQ(outcome.result, VSM_E_PLUGIN_UNEXPECTED_FORMAT);
        EXPECT_EQ(outcome.status, RNDR_STATUS_FAILED);
    }
}

TEST_F(FileLayoutTest, CancelledCompressionStopsAfterOnePass) {
    const int32_t control = 4;
    const Bytes source = Riff({{"fmt ", WaveFmt(1, 2, 44100, 16)}, {"data", Pcm(128 * 20, 2, 16)}});
    const Outcome outcome = Compress(source, nullptr, &control);
    EXPECT_EQ(outcome.result, VSM_OK);
    EXPECT_EQ(outcome.status, RNDR_STATUS_CANCELLED);
    // The header, the QUIB header and one pass at most.
    EXPECT_LT(vsm::test::readFile(Path("packed")).size(), 12u + 24 + 24 + 2 * 512);

    const int32_t deleted = 3; // any other state word goes on
    EXPECT_EQ(Compress(source, nullptr, &deleted).status, RNDR_STATUS_DONE);
}

TEST_F(FileLayoutTest, RefusesWhatIsNotACompressedFile) {
    const Bytes plain = Riff({{"fmt ", WaveFmt(1, 2, 44100, 16)}, {"data", Pcm(300, 2, 16)}});
    ASSERT_EQ(Compress(plain).status, RNDR_STATUS_DONE);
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
        EXPECT_EQ(outcome.status, RNDR_STATUS_FAILED);
    }
}

// The coded stream may be whole while the chunks after it are not: the form
// size says how much should follow, and a restored file without the end of
// its chunks is not the file that was compressed.
TEST_F(FileLayoutTest, RefusesAFileCutOrGrownAfterItsStream) {
    const Bytes list = Bytes("INFOISFT") + Le32(6) + "Vesmar";
    const Bytes source = Riff({{"fmt ", WaveFmt(1, 2, 44100, 16)},
                               {"data", Pcm(1000, 2, 16)},
                               {"LIST", list},
                               {"LIST", list}});
    ASSERT_EQ(Compress(source).status, RNDR_STATUS_DONE);
    const Bytes packed = vsm::test::readFile(Path("packed"));
    const size_t chunk = 8 + list.size();
    const size_t trailer = packed.size() - 2 * chunk;
    ASSERT_EQ(packed.substr(trailer, 4), "LIST");
    const struct {
        const char* name;
        size_t length;
    } cases[] = {
        {"inside the last chunk's data", packed.size() - 3}, {"the last byte", packed.size() - 1},
        {"between the two chunks", trailer + chunk},         {"inside a chunk header", trailer + 5},
        {"every chunk after the stream", trailer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = Decompress(packed.substr(0, c.length), 2, 16);
        EXPECT_EQ(outcome.result, VSM_E_PLUGIN_UNEXPECTED_FORMAT);
        EXPECT_EQ(outcome.status, RNDR_STATUS_FAILED);
    }
    {
        // Nor is one with bytes after the end of its form, which would be
        // restored inside the form.
        SCOPED_TRACE("bytes after the form");
        const Outcome outcome = Decompress(packed + "ID3", 2, 16);
        EXPECT_EQ(outcome.result, VSM_E_PLUGIN_UNEXPECTED_FORMAT);
        EXPECT_EQ(outcome.status, RNDR_STATUS_FAILED);
    }
    const Outcome whole = Decompress(packed, 2, 16);
    EXPECT_EQ(whole.status, RNDR_STATUS_DONE);
    EXPECT_TRUE(vsm::test::readFile(Path("restored")) == source);
}

TEST_F(FileLayoutTest, CompressRefusesSoundItCannotGiveBack) {
    const NamedFile cases[] = {
        // A QUIB chunk ahead of the data chunk is not sound to code.
        {"already compressed", Riff({{"fmt ", WaveFmt(1, 1, 8000, 16)},
                                     {"QUIB", Bytes(16, '\0')},
                                     {"data", Pcm(10, 1, 16)}})},
        // Decompression could not tell a partial frame from a damaged size.
        {"sound data not a whole number of frames",
         Riff({{"fmt ", WaveFmt(1, 5, 48000, 16)},
               {"data", Pcm(130, 5, 16).substr(0, 130 * 10 - 2)}})},
    };
    for (const NamedFile& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = Compress(c.file);
        EXPECT_EQ(outcome.result, VSM_E_PLUGIN_INVALID_FILE);
        EXPECT_EQ(outcome.status, RNDR_STATUS_FAILED);
    }
}

// 4000 stereo frames: 31 passes of 128 frames and a last one of 32.
const Bytes kStereo = Riff({{"fmt ", WaveFmt(1, 2, 44100, 16)}, {"data", Pcm(4000, 2, 16)}});
constexpr size_t kFmtChannels = 12 + 8 + 2;
constexpr size_t kFmtBits = 12 + 8 + 14;
constexpr size_t kQuib = 12 + 8 + 16;
constexpr size_t kStoredSize = kQuib + 12;
constexpr size_t kStream = kQuib + 24;

TEST_F(FileLayoutTest, HeaderEditsAreRefused) {
    ASSERT_EQ(Compress(kStereo).status, RNDR_STATUS_DONE);
    const Bytes packed = vsm::test::readFile(Path("packed"));
    ASSERT_EQ(packed.substr(kStoredSize, 4), Le32(16000));
    auto edited = [&](size_t at, const Bytes& bytes) {
        Bytes file = packed;
        file.replace(at, bytes.size(), bytes);
        return file;
    };
    struct Case {
        const char* name;
        Bytes file;
        uint16_t channels, bits; // what the task says, as a host that read the file
    };
    const Case cases[] = {
        {"one channel", edited(kFmtChannels, Le16(1)), 1, 16},
        {"three channels", edited(kFmtChannels, Le16(3)), 3, 16},
        {"24 bits", edited(kFmtBits, Le16(24)), 2, 24},
        {"8 bits", edited(kFmtBits, Le16(8)), 2, 8},
        {"the task's format is not the file's", packed, 1, 16},
        {"stored size 1 byte long", edited(kStoredSize, Le32(16001)), 2, 16},
        {"stored size 2 bytes short", edited(kStoredSize, Le32(15998)), 2, 16},
        {"stored size a frame short", edited(kStoredSize, Le32(15996)), 2, 16},
        {"stored size a pass short", edited(kStoredSize, Le32(16000 - 512)), 2, 16},
        {"stored size eight passes long", edited(kStoredSize, Le32(16000 + 8 * 512)), 2, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = Decompress(c.file, c.channels, c.bits);
        EXPECT_EQ(outcome.result, VSM_E_PLUGIN_UNEXPECTED_FORMAT);
        EXPECT_EQ(outcome.status, RNDR_STATUS_FAILED);
    }
}

// The stream has no checksum, but a flipped bit almost always puts the decoder
// out of step, and then the stream no longer ends where its length says. A
// flip that keeps it in step changes the samples from there on, which the
// zeros after the last frame of this file's short last pass then show.
TEST_F(FileLayoutTest, FlippedBitsInTheStreamAreRefused) {
    const Bytes source = Riff({{"fmt ", WaveFmt(1, 2, 44100, 16)}, {"data", Pcm(1000, 2, 16)}});
    ASSERT_EQ(Compress(source).status, RNDR_STATUS_DONE);
    const Bytes packed = vsm::test::readFile(Path("packed"));
    const size_t streamBytes = packed.size() - kStream;
    std::mt19937 random(13);
    constexpr int kFlips = 300;
    int refused = 0;
    for (int i = 0; i < kFlips; ++i) {
        const size_t bit = random() % (streamBytes * 8);
        Bytes file = packed;
        file[kStream + bit / 8] = static_cast<char>(file[kStream + bit / 8] ^ (0x80 >> (bit % 8)));
        // In memory: a few hundred runs through files would take long.
        FlatStore in(reinterpret_cast<const uint8_t*>(file.data()), file.size());
        FlatStore out;
        int32_t status = 0;
        const int32_t result = DecompressAudioFile(in, out, 2, 16, CodecTask{}, &status);
        if (status == RNDR_STATUS_FAILED) {
            EXPECT_EQ(result, VSM_E_PLUGIN_UNEXPECTED_FORMAT);
            ++refused;
        } else {
            // Accepted: the flip kept the decoder in step, which only a
            // checksum could catch.
            EXPECT_EQ(status, RNDR_STATUS_DONE);
        }
    }
    std::printf("%d of %d flipped bits refused\n", refused, kFlips);
    EXPECT_GE(refused, kFlips * 95 / 100);
}

// The most channels a header can declare, two frames of them: per-channel
// state must stay small, and the pass buffers no larger than the sound data.
VSM_TEST_CHILD(manyChannels) {
    const std::string folder = args.at(0);
    constexpr uint16_t kChannels = 65535;
    const Bytes source =
        Riff({{"fmt ", WaveFmt(1, kChannels, 8000, 16)}, {"data", Pcm(2, kChannels, 16)}});
    vsm::test::writeFile(folder + "/source", source);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    int32_t status = 0;
    {
        CPersistentFile in(folder + "/source", CPersistentFile::kOpenForReading);
        AudioFileFormat format;
        uint32_t soundSize = 0;
        CPersistentFile out(folder + "/packed", CPersistentFile::kCreateForWriting);
        if (ReadWaveFormat(&format, &soundSize, &in) != VSM_OK ||
            CompressAudioFile(in, out, format, soundSize, CodecTask{}, &status) != VSM_OK)
            return 2;
    }
    {
        CPersistentFile in(folder + "/packed", CPersistentFile::kOpenForReading);
        CPersistentFile out(folder + "/restored", CPersistentFile::kCreateForWriting);
        if (DecompressAudioFile(in, out, kChannels, 16, CodecTask{}, &status) != VSM_OK)
            return 3;
    }
    if (vsm::test::readFile(folder + "/restored") != source)
        return 4;
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const long grownKb = after.ru_maxrss - before.ru_maxrss;
    std::printf("65535 channels: %zu bytes in, %zu compressed, peak memory grew by %ld KiB\n",
                source.size(), vsm::test::readFile(folder + "/packed").size(), grownKb);
    return grownKb < 32 * 1024 ? 0 : 5;
}

TEST_F(FileLayoutTest, ManyChannelsNeedLittleMemory) {
    if (vsm::test::kUnderSanitizer)
        GTEST_SKIP() << "the sanitizers' own memory hides the codec's";
    EXPECT_EQ(vsm::test::ChildProcess::start("manyChannels", {folder.path()}).wait(), 0);
}

} // namespace
