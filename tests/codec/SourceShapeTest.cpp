// Audio files of many shapes taken through the plug-in as the rendering host
// does: every file whose samples the coder takes is selected, compressed and
// restored byte for byte, whatever surrounds its sound data; the rest are
// refused by the selection, for a reason the log gives.
#include "codec/AudioFileReader.h"
#include "codec/CompressDriver.h"
#include "codec/DecompressDriver.h"
#include "codec/RestorableSource.h"
#include "foundation/ErrorCodes.h"
#include "tests/codec/PlugInModule.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/FlatStore.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vsm::test::audio;
using vsm::test::codec::LoadPlugIn;
using vsm::test::codec::PlugInTask;

namespace {

struct Shape {
    std::string name;
    Bytes file;
    const char* refusal = nullptr; // why the selection refuses it; null: it is compressed
};

constexpr const char* kNotCodable = "its samples are not 8-, 16- or 24-bit integer PCM";

void Replace(Bytes& file, size_t at, const Bytes& bytes) {
    file.replace(at, bytes.size(), bytes);
}

// What may surround the sound data, and the ends that decompression cannot
// rebuild from the compressed layout alone.
enum class Setting {
    Plain,         // the format chunk and the sound chunk only
    ChunksAround,  // odd- and even-sized chunks before and after the sound chunk
    OddHeader,     // WAVE: a byte rate that is off; AIFF: an offset word of 1 byte
    BytesAfter,    // bytes after the end of the form (an appended tag)
    UnknownLength, // a form size of 0xFFFFFFFF, as a recorder that streams leaves it
};

Bytes WaveShape(uint16_t channels, uint16_t bits, uint32_t frames, Setting setting) {
    const Bytes pcm = Pcm(frames, channels, bits);
    Bytes fmt = WaveFmt(1, channels, 22050, bits);
    if (setting == Setting::OddHeader)
        Replace(fmt, 8, Le32(12345));
    std::vector<Chunk> chunks{{"fmt ", fmt}};
    if (setting == Setting::ChunksAround)
        chunks.push_back({"LIST", "INFOISFT\x03\0\0\0abc"});
    chunks.push_back({"data", pcm});
    if (setting == Setting::ChunksAround)
        chunks.push_back({"id3 ", "ID3 tag"});
    Bytes file = Riff(chunks);
    if (setting == Setting::BytesAfter)
        file += Bytes("ID3\x04\0\0\0\0\0\x05", 10) + "title";
    if (setting == Setting::UnknownLength)
        Replace(file, 4, Le32(0xFFFFFFFF));
    return file;
}

Bytes AiffShape(uint16_t channels, uint16_t bits, uint32_t frames, Setting setting) {
    const uint32_t offset = setting == Setting::OddHeader ? 1 : 0;
    const Bytes ssnd =
        Be32(offset) + Be32(0) + Bytes(offset, '\x7F') + Pcm(frames, channels, bits, true);
    std::vector<Chunk> chunks{{"COMM", AiffComm(channels, frames, bits, 44100)}};
    if (setting == Setting::ChunksAround)
        chunks.push_back({"NAME", "odd"});
    chunks.push_back({"SSND", ssnd});
    if (setting == Setting::ChunksAround)
        chunks.push_back({"ANNO", "note"});
    Bytes file = Form(chunks);
    if (setting == Setting::BytesAfter)
        file += "extra";
    if (setting == Setting::UnknownLength)
        Replace(file, 4, Be32(0xFFFFFFFF));
    return file;
}

std::vector<Shape> Shapes() {
    static const struct {
        Setting setting;
        const char* name;
    } kSettings[] = {
        {Setting::Plain, "plain"},
        {Setting::ChunksAround, "chunks around"},
        {Setting::OddHeader, "odd header"},
        {Setting::BytesAfter, "bytes after the form"},
        {Setting::UnknownLength, "form size 0xFFFFFFFF"},
    };
    std::vector<Shape> shapes;
    for (const bool aiff : {false, true}) {
        for (const uint16_t bits : {8, 16, 24, 32}) {
            for (uint16_t channels = 1; channels <= 8; ++channels) {
                // An odd frame count leaves odd-sized sound data, with its pad
                // byte, wherever the frame is an odd number of bytes.
                for (const uint32_t frames : {300u, 301u}) {
                    for (const auto& s : kSettings) {
                        Shape shape;
                        shape.name = std::string(aiff ? "AIFF" : "WAVE") + ", " +
                                     std::to_string(bits) + "-bit, " + std::to_string(channels) +
                                     " channels, " + std::to_string(frames) + " frames, " + s.name;
                        shape.file = aiff ? AiffShape(channels, bits, frames, s.setting)
                                          : WaveShape(channels, bits, frames, s.setting);
                        shape.refusal = bits == 32 ? kNotCodable : nullptr;
                        shapes.push_back(std::move(shape));
                    }
                }
            }
        }
    }

    const Bytes stereo = Pcm(300, 2, 16);
    Bytes blockAlignOff = WaveShape(2, 16, 300, Setting::Plain);
    Replace(blockAlignOff, 12 + 8 + 12, Le16(6));
    shapes.push_back({"WAVE, block align of a frame and a half", blockAlignOff,
                      "its block align is not one frame"});
    shapes.push_back({"WAVE, sound data ending inside a frame",
                      Riff({{"fmt ", WaveFmt(1, 2, 44100, 16)}, {"data", stereo.substr(0, 1198)}}),
                      "its sound data is not a whole number of frames"});
    shapes.push_back({"WAVE, float samples",
                      Riff({{"fmt ", WaveFmt(3, 1, 44100, 32)}, {"data", stereo}}), kNotCodable});
    shapes.push_back({"AIFF, frame count short of the sound data",
                      Form({{"COMM", AiffComm(2, 299, 16, 44100)},
                            {"SSND", Be32(0) + Be32(0) + Pcm(300, 2, 16, true)}}),
                      "its frame count does not match its sound data"});
    return shapes;
}

// The selection's answer for the file, as the rendering host asks for it.
int32_t SelectShape(const StRndrPlugInEntryPoints& entry, const std::string& path) {
    RenderParameters* params = nullptr;
    CVsmAudioFormat* format = nullptr;
    StRndrSelectRequest request{vsm::test::codec::kQuibPlugInId, &format, DataLocator(), 1,
                                ASSET_STANDARD_REND_CLASS};
    request.source.path.SetPath(path.c_str());
    const int32_t result = entry.selectRenderParameters(&params, request);
    EXPECT_EQ(params == nullptr, result != 0);
    EXPECT_EQ(format == nullptr, result != 0);
    DeleteRenderParameters(params);
    CVsmMediaFormat* media = format;
    CVsmMediaFormat::Delete(media);
    return result;
}

// The file read as the compress task reads it; refusal is why the codec will
// not take it, as the selection logs it (null when it takes it).
struct ShapeSource {
    vsm::codec::AudioFileFormat format;
    uint32_t soundSize = 0;
    const char* refusal = "unreadable";
};
ShapeSource ReadShape(vsm::test::FlatStore& file, bool aiff) {
    ShapeSource source;
    const int32_t read = aiff ? ReadAiffFormat(&source.format, &source.soundSize, &file)
                              : ReadWaveFormat(&source.format, &source.soundSize, &file);
    if (read == VSM_OK)
        source.refusal = vsm::codec::CheckSource(file, source.format, source.soundSize).refusal;
    return source;
}

// Compressed and restored in memory by the drivers the plug-in's tasks run,
// with the format the selection hands the host; empty when either fails.
Bytes RoundTripInMemory(const Bytes& file, bool aiff) {
    vsm::test::FlatStore source(reinterpret_cast<const uint8_t*>(file.data()), file.size());
    const ShapeSource read = ReadShape(source, aiff);
    vsm::test::FlatStore packed, restored;
    int32_t status = 0;
    if (vsm::codec::CompressAudioFile(source, packed, read.format, read.soundSize, {}, &status) !=
            VSM_OK ||
        status != RNDR_STATUS_DONE || !packed.SeekTo(0))
        return {};
    if (vsm::codec::DecompressAudioFile(packed, restored, read.format, {}, &status) != VSM_OK ||
        status != RNDR_STATUS_DONE)
        return {};
    return Bytes(restored.Bytes().begin(), restored.Bytes().end());
}

TEST(SourceShapeTest, EveryCodableShapeComesBackByteForByteAndTheRestAreRefusedWithAReason) {
    const StRndrPlugInEntryPoints entry = LoadPlugIn();
    ASSERT_NE(entry.selectRenderParameters, nullptr);
    vsm::test::TempFolder folder;
    const std::string source = folder.file("source"), packed = folder.file("packed"),
                      restored = folder.file("restored");
    for (const Shape& shape : Shapes()) {
        SCOPED_TRACE(shape.name);
        const bool aiff = shape.file.compare(0, 4, "FORM") == 0;
        vsm::test::FlatStore file(reinterpret_cast<const uint8_t*>(shape.file.data()),
                                  shape.file.size());
        EXPECT_STREQ(ReadShape(file, aiff).refusal, shape.refusal);
        vsm::test::writeFile(source, shape.file);
        if (shape.refusal) {
            EXPECT_EQ(SelectShape(entry, source), VSM_E_PLUGIN_UNSUPPORTED_TYPE);
            continue;
        }
        EXPECT_EQ(SelectShape(entry, source), 0);
        EXPECT_TRUE(RoundTripInMemory(shape.file, aiff) == shape.file);
        // The whole tasks too (each makes its output durable, which takes
        // long) for odd-sized sound data whose pad byte ends the file.
        if (shape.name.find(", 1 channels, 301 frames, plain") == std::string::npos)
            continue;
        PlugInTask compress(source, packed);
        if (!compress.Compress(entry)) {
            ADD_FAILURE() << "not compressed";
            continue;
        }
        EXPECT_EQ(vsm::test::readFile(packed).find("QUIB"), shape.file.find(aiff ? "SSND" : "data"))
            << "the sound chunk is replaced where it was";
        PlugInTask decompress(packed, restored);
        EXPECT_EQ(decompress.Decompress(entry, compress), 0);
        EXPECT_EQ(decompress.status, RNDR_STATUS_DONE);
        EXPECT_TRUE(vsm::test::readFile(restored) == shape.file);
    }
}

} // namespace
