// The header a decompression restores is not covered by the coded stream, so
// it is checked against the task's format and against the sound data: a
// damaged header is refused instead of restored as a different file.
#include "codec/DecompressDriver.h"
#include "foundation/BigEndian.h"
#include "tests/codec/PlugInModule.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/FlatStore.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace {

using namespace vsm::test::audio;
using vsm::test::codec::PlugInTask;

class HeaderDamageTest : public ::testing::Test {
protected:
    void SetUp() override {
        entry = vsm::test::codec::LoadPlugIn();
        ASSERT_NE(entry.doRendering, nullptr);
    }

    // Compresses `source`; the compressed bytes, and the task kept for the
    // format it handed out.
    Bytes Compress(const Bytes& source, PlugInTask& task) {
        vsm::test::writeFile(task.source.path.GetPath(), source);
        EXPECT_TRUE(task.Compress(entry));
        return vsm::test::readFile(task.destination.path.GetPath());
    }

    // Decompresses `packed`; the restored bytes, or nothing when refused.
    std::optional<Bytes> Restore(const Bytes& packed, const PlugInTask& compressed) {
        vsm::test::writeFile(folder.file("damaged"), packed);
        PlugInTask task(folder.file("damaged"), folder.file("restored"));
        if (task.Decompress(entry, compressed) != 0 || task.status != RNDR_STATUS_DONE)
            return std::nullopt;
        return vsm::test::readFile(folder.file("restored"));
    }

    vsm::test::TempFolder folder;
    StRndrPlugInEntryPoints entry{};
};

// The format a decompress task is given, as the driver takes it.
vsm::codec::AudioFileFormat ExpectedFormat(const CVsmMediaFormat* media) {
    const auto* audio = static_cast<const CVsmAudioFormat*>(media);
    vsm::codec::AudioFileFormat format;
    format.channels = vsm::be::FromNetwork16(audio->GetChannels());
    format.bitsPerSample = vsm::be::FromNetwork16(audio->GetBitsPerSample());
    format.sampleRate = audio->GetSampleRate();
    format.bytesPerSecond = audio->GetBytesPerSecond();
    format.blockAlign = audio->GetBlockAlign();
    return format;
}

// Decompresses in memory, as the plug-in's task does on files.
std::optional<Bytes> RestoreInMemory(const Bytes& packed,
                                     const vsm::codec::AudioFileFormat& expected) {
    vsm::test::FlatStore source(reinterpret_cast<const uint8_t*>(packed.data()), packed.size());
    vsm::test::FlatStore restored;
    int32_t status = 0;
    if (vsm::codec::DecompressAudioFile(source, restored, expected, vsm::codec::CodecTask{},
                                        &status) != 0 ||
        status != RNDR_STATUS_DONE)
        return std::nullopt;
    return Bytes(restored.Bytes().begin(), restored.Bytes().end());
}

Bytes Replaced(Bytes bytes, size_t at, const Bytes& with) {
    return bytes.replace(at, with.size(), with);
}

// Offsets in the compressed files below: WAVE "fmt " fields from 20, the QUIB
// info (replaced id, size, two words) from 44; AIFF "COMM" fields from 20,
// the QUIB info from 46.
TEST_F(HeaderDamageTest, RefusesRestoredHeadersThatDisagree) {
    PlugInTask wave(folder.file("in.wav"), folder.file("packed.wav"));
    const Bytes packedWave =
        Compress(Riff({{"fmt ", WaveFmt(1, 2, 44100, 16)}, {"data", Pcm(2000, 2, 16)}}), wave);
    PlugInTask aiff(folder.file("in.aif"), folder.file("packed.aif"));
    const Bytes packedAiff = Compress(Form({{"COMM", AiffComm(1, 1500, 24, 96000)},
                                            {"SSND", Be32(0) + Be32(0) + Pcm(1500, 1, 24, true)}}),
                                      aiff);
    struct Case {
        const char* name;
        bool isAiff;
        size_t at;
        Bytes with;
        bool refused;
    };
    const Case cases[] = {
        {"replaced id not data", false, 44, "dbta", true},
        {"replaced id in another case: kept", false, 44, "DATA", false},
        {"format tag not PCM", false, 20, Le16(3), true},
        {"channels", false, 22, Le16(1), true},
        {"sample rate", false, 24, Le32(44101), true},
        {"byte rate", false, 28, Le32(44100 * 4 + 1), true},
        {"block align", false, 32, Le16(6), true},
        {"bits", false, 34, Le16(24), true},
        {"unused info word", false, 52, Le32(1), true},
        {"replaced id not SSND", true, 46, "SSNE", true},
        {"replaced id in another case: kept", true, 46, "ssnd", false},
        {"frame count", true, 22, Be32(1501), true},
        {"sample rate", true, 28, AiffComm(1, 1500, 24, 48000).substr(8, 10), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.isAiff ? "AIFF: " : "WAVE: ") + c.name);
        const Bytes damaged = Replaced(c.isAiff ? packedAiff : packedWave, c.at, c.with);
        const std::optional<Bytes> restored = Restore(damaged, c.isAiff ? aiff : wave);
        EXPECT_EQ(!restored, c.refused);
        if (restored) {
            const Bytes original =
                vsm::test::readFile(c.isAiff ? folder.file("in.aif") : folder.file("in.wav"));
            EXPECT_TRUE(*restored == Replaced(original, c.at - 8, c.with));
        }
    }
}

// Every single-bit flip in the first 64 bytes of a compressed file is refused
// or restores the original, except the kinds the format cannot tell: the case
// of a chunk id's letters, a stored size grown by silence the stream's last
// block and padding also decode to, and in AIFF the SSND offset and block-size
// words and the bits of the sample rate below its whole number.
TEST_F(HeaderDamageTest, SingleBitFlipsInTheFirst64Bytes) {
    struct Case {
        const char* name;
        Bytes file;
        std::function<bool(size_t byte, int bit)> undetectable;
    };
    const auto caseBit = [](const std::vector<size_t>& ids) {
        return [ids](size_t byte, int bit) {
            for (size_t id : ids) {
                if (byte >= id && byte < id + 4 && bit == 5)
                    return true;
            }
            return false;
        };
    };
    const auto waveKinds = [ids = caseBit({0, 8, 12, 36, 44})](size_t byte, int bit) {
        return ids(byte, bit) || (byte >= 48 && byte < 52);
    };
    const auto aiffIds = caseBit({0, 8, 12, 38, 46});
    const Case cases[] = {
        {"16-bit stereo WAVE",
         Riff({{"fmt ", WaveFmt(1, 2, 44100, 16)}, {"data", Pcm(1000, 2, 16)}}), waveKinds},
        {"24-bit stereo WAVE",
         Riff({{"fmt ", WaveFmt(1, 2, 96000, 24)}, {"data", Pcm(1000, 2, 24)}}), waveKinds},
        {"24-bit mono AIFF",
         Form({{"COMM", AiffComm(1, 1000, 24, 16000)},
               {"SSND", Be32(0) + Be32(0) + Pcm(1000, 1, 24, true)}}),
         [aiffIds](size_t byte, int bit) {
             // 16000 Hz: exponent 13, so the mantissa below its top 14 bits
             // (bytes 30 to 37) is a fraction.
             const bool fraction = byte >= 31 && byte < 38 && (byte > 31 || bit < 2);
             return aiffIds(byte, bit) || (byte >= 50 && byte < 62) || fraction;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = folder.file("in");
        vsm::test::writeFile(in, c.file);
        PlugInTask compress(in, folder.file("packed"));
        ASSERT_TRUE(compress.Compress(entry));
        const vsm::codec::AudioFileFormat expected = ExpectedFormat(compress.record.outputFormat);
        const Bytes packed = vsm::test::readFile(folder.file("packed"));
        ASSERT_TRUE(RestoreInMemory(packed, expected) == c.file);
        const Bytes& original = c.file;
        for (size_t byte = 0; byte < 64; ++byte) {
            for (int bit = 0; bit < 8; ++bit) {
                Bytes damaged = packed;
                damaged[byte] = static_cast<char>(damaged[byte] ^ (1 << bit));
                const std::optional<Bytes> restored = RestoreInMemory(damaged, expected);
                if (restored && *restored != original) {
                    EXPECT_TRUE(c.undetectable(byte, bit)) << "byte " << byte << " bit " << bit;
                }
            }
        }
    }
}

} // namespace
