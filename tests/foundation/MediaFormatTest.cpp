/*
 * Checks the media format, extended data and render parameter records against byte images written
 * out by hand. Expected images are pieced together from an identifier image and little-endian
 * fields, then compared with what the records write; many are also read back into a new record.
 * The other cases cover the variable-length blocks: the smallest size each class accepts,
 * defaults, copying, release, and images whose stated length does not fit. Blocks from the
 * creating functions are mostly held in smart pointers that call the matching release function.
 */
#include "foundation/DataKinds.h"
#include "foundation/MidiMapTypes.h"
#include "foundation/RenderParameters.h"
#include "foundation/TrackAttributes.h" // compiled here for its layout checks
#include "foundation/VsmAudioFormat.h"
#include "foundation/VsmMidiFormat.h"
#include "foundation/VsmTempoData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Owns a block of New/Copy for the length of a test.
struct FormatDeleter {
    // A block can be longer than its class, such as 200 bytes for a 92-byte audio format, so it
    // goes back through the family's own Delete. That call clears the pointer it is given, which
    // here is just the local parameter.
    void operator()(CVsmMediaFormat* format) const { CVsmMediaFormat::Delete(format); }
};
using FormatPtr = std::unique_ptr<CVsmMediaFormat, FormatDeleter>;

// Render parameter blocks have their own release function and are not media formats, so they need
// a separate deleter.
struct RenderParametersDeleter {
    void operator()(RenderParameters* block) const { DeleteRenderParameters(block); }
};
using RenderParametersPtr = std::unique_ptr<RenderParameters, RenderParametersDeleter>;

// The 60-byte image of an identifier: class data 0, the words little-endian,
// an empty text cache.
Bytes IdImage(uint32_t d1, uint32_t d2, uint32_t d3, uint32_t d4) {
    Bytes out(60, 0);
    const uint32_t words[] = {d1, d2, d3, d4};
    // Word w starts at byte 4 + 4w, lowest byte first: 0x76B46842 puts 42 68 B4 76 at offsets 4 to
    // 7. The words end at byte 20, and the remaining 40 bytes stay zero for the cache.
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b)
            out[4 + 4 * w + b] = static_cast<uint8_t>(words[w] >> (8 * b));
    return out;
}

// Taking Bytes lets a braced list stand beside an identifier image: {68, 0, 0, 0} becomes four
// bytes, not a size.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes Image(const CVsmMediaFormat& format) {
    // Filled with 0xEE so that a byte WriteImage skips, padding included, shows up instead of
    // passing for a zero.
    Bytes out(format.GetLength(), 0xEE);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(format.WriteImage(out.data(), out.size()));
    return out;
}

// Spelled out as numbers, so the image comparison also pins the value of the audio kind and does
// not simply follow the constant.
const Bytes kAudioKind = IdImage(0x76B46842, 0xBC9811D2, 0x8FE70010, 0x4BD0F194);

} // namespace

// The identifier takes 60 bytes and eight four-byte groups follow, which makes 92. The length sits
// at offset 60, the value at 64 and the audio fields from 68. The value and the reserved field are
// never set here, so their defaults, -1 and 0, are part of the expected image.
TEST(MediaFormat, AudioImageMatchesTheFixedLayout) {
    FormatPtr format(CVsmAudioFormat::New(92));
    ASSERT_NE(format, nullptr);
    auto* audio = static_cast<CVsmAudioFormat*>(format.get());
    audio->SetChannels(2);
    audio->SetSampleRate(44100);
    audio->SetBitsPerSample(16);
    audio->SetBytesPerSecond(176400);
    audio->SetBlockAlign(4);
    const Bytes golden = Cat({kAudioKind,
                              {0x5C, 0, 0, 0},          // length 92
                              {0xFF, 0xFF, 0xFF, 0xFF}, // value -1
                              {0x02, 0, 0, 0},          // channels, padding
                              {0x44, 0xAC, 0, 0},       // 44100
                              {0x10, 0, 0, 0},          // 16 bits, padding
                              {0, 0, 0, 0},             // reserved
                              {0x10, 0xB1, 0x02, 0},    // 176400
                              {0x04, 0, 0, 0}});        // block align, padding
    ASSERT_EQ(golden.size(), 92u);
    EXPECT_EQ(Image(*format), golden);

    // The kind stored in the image decides which class is made; the cast to the audio class below
    // depends on that.
    FormatPtr back(CVsmMediaFormat::NewFromImage(golden.data(), golden.size()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetDataKind(), DATAKIND_VESMAR_AUDIO);
    auto* audioBack = static_cast<CVsmAudioFormat*>(back.get());
    EXPECT_EQ(audioBack->GetSampleRate(), 44100u);
    EXPECT_EQ(audioBack->GetBlockAlign(), 4);
    // Writing the image again covers the fields not read one by one above.
    EXPECT_EQ(Image(*back), golden);
}

TEST(MediaFormat, PlainAndMidiImagesMatchTheFixedLayout) {
    FormatPtr plain(CVsmMediaFormat::New(68));
    // 68 bytes is the bare record: identifier, length and value. Four different bytes make the
    // order visible, 0x01020304 being stored as 04 03 02 01.
    plain->SetValue(0x01020304);
    EXPECT_EQ(Image(*plain), Cat({IdImage(0x76B46840, 0xBC9811D2, 0x8FE70010, 0x4BD0F194),
                                  {68, 0, 0, 0},
                                  {0x04, 0x03, 0x02, 0x01}}));

    FormatPtr midi(CVsmMidiFormat::New(72));
    // The MIDI class adds a 16-bit field and two bytes of padding, which brings 68 to 72.
    static_cast<CVsmMidiFormat*>(midi.get())->SetMidiFormat(0x0102);
    const Bytes golden = Cat({IdImage(0x76B46841, 0xBC9811D2, 0x8FE70010, 0x4BD0F194),
                              {72, 0, 0, 0},
                              {0xFF, 0xFF, 0xFF, 0xFF},
                              {0x02, 0x01, 0, 0}});
    EXPECT_EQ(Image(*midi), golden);
    FormatPtr back(CVsmMediaFormat::NewFromImage(golden.data(), golden.size()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetDataKind(), DATAKIND_VESMAR_MIDI);
    EXPECT_EQ(static_cast<CVsmMidiFormat*>(back.get())->GetMidiFormat(), 0x0102);
}

TEST(MediaFormat, NewMakesTheDefaultsOfEachClass) {
    struct Case {
        // A raw pointer, since the blocks are made while the table is filled; the loop hands each
        // one to a FormatPtr.
        CVsmMediaFormat* format;
        const CVesmarId& kind;
        uint32_t length;
    };
    const Case cases[] = {
        {CVsmMediaFormat::New(68), DATAKIND_VESMAR_UNDEFINED, 68},
        {CVsmMediaFormat::New(100), DATAKIND_VESMAR_UNDEFINED, 100},
        {CVsmAudioFormat::New(92), DATAKIND_VESMAR_AUDIO, 92},
        {CVsmAudioFormat::New(200), DATAKIND_VESMAR_AUDIO, 200},
        {CVsmMidiFormat::New(72), DATAKIND_VESMAR_MIDI, 72},
    };
    for (const auto& c : cases) {
        FormatPtr format(c.format);
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(format->GetDataKind(), c.kind);
        EXPECT_EQ(format->GetLength(), c.length);
        EXPECT_EQ(format->GetValue(), -1);
        // Kind data is everything after the first 68 bytes, the class's own fields included: 24
        // bytes for a 92-byte audio format, none for a plain one of 68.
        EXPECT_EQ(format->GetKindDataSize(), c.length - 68);
        const Bytes image = Image(*format);
        // Compares the whole tail with zeros, so both the declared fields and any extra bytes must
        // start cleared.
        EXPECT_EQ(Bytes(image.begin() + 68, image.end()), Bytes(c.length - 68, 0));
    }
}

// The minimum is that of the class asked for: 68 plain, 92 audio, 72 MIDI. Each of 67, 91 and 71
// is one byte short.
TEST(MediaFormat, NewRefusesSizesBelowTheClass) {
    EXPECT_EQ(CVsmMediaFormat::New(0), nullptr);
    EXPECT_EQ(CVsmMediaFormat::New(67), nullptr);
    EXPECT_EQ(CVsmAudioFormat::New(91), nullptr);
    EXPECT_EQ(CVsmMidiFormat::New(71), nullptr);
    // The largest 32-bit length gives null too, so a caller has to expect null for huge sizes as
    // well as small ones.
    EXPECT_EQ(CVsmMediaFormat::New(0xFFFFFFFF), nullptr);
}

TEST(MediaFormat, CopyDuplicatesTheWholeBlock) {
    FormatPtr source(CVsmAudioFormat::New(200));
    ASSERT_NE(source, nullptr);
    source->SetValue(7);
    // Fills all 132 bytes after the header, audio fields as well as the extra tail. Steps of 3
    // modulo 256 do not repeat within that range, so a shifted or shortened copy would differ.
    for (uint32_t i = 0; i < source->GetKindDataSize(); ++i)
        source->GetKindData()[i] = static_cast<uint8_t>(i * 3 + 1);
    // Copied through the base class, yet the full 200 bytes and the audio kind must survive.
    FormatPtr copy(CVsmMediaFormat::Copy(source.get()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetLength(), 200u);
    EXPECT_EQ(Image(*copy), Image(*source));
    EXPECT_EQ(copy->GetDataKind(), DATAKIND_VESMAR_AUDIO);
    EXPECT_EQ(CVsmMediaFormat::Copy(nullptr), nullptr);
}

TEST(MediaFormat, DeleteClearsThePointer) {
    CVsmMediaFormat* format = CVsmMidiFormat::New(72);
    ASSERT_NE(format, nullptr);
    CVsmMediaFormat::Delete(format);
    EXPECT_EQ(format, nullptr);
    // The first call set the pointer to null through its reference, so a second release has
    // nothing to free and must be harmless.
    CVsmMediaFormat::Delete(format);
    EXPECT_EQ(format, nullptr);
}

TEST(MediaFormat, ValueCopiesCarryOnlyWhatTheClassDeclares) {
    FormatPtr block(CVsmAudioFormat::New(200));
    auto* audio = static_cast<CVsmAudioFormat*>(block.get());
    audio->SetChannels(6);
    audio->SetReserved(0xABCD);
    audio->SetValue(3);

    // Copying by value behaves differently from Copy: the 108 extra bytes of the block are left
    // behind and the copy states a length of 92, not the source's 200.
    CVsmAudioFormat copy(*audio);
    EXPECT_EQ(copy.GetChannels(), 6);
    EXPECT_EQ(copy.GetReserved(), 0xABCDu);
    EXPECT_EQ(copy.GetValue(), 3);
    EXPECT_EQ(copy.GetLength(), 92u) << "a value holds no more than its class";
    EXPECT_EQ(Image(copy).size(), 92u);

    // Slicing to the base class cuts the length to 68 but keeps the audio kind, so the kind alone
    // does not prove that the audio fields are there.
    const CVsmMediaFormat sliced(*audio);
    EXPECT_EQ(sliced.GetLength(), 68u);
    EXPECT_EQ(sliced.GetDataKind(), DATAKIND_VESMAR_AUDIO);
    EXPECT_EQ(sliced.GetValue(), 3);

    CVsmAudioFormat assigned;
    assigned = copy;
    const auto& assignedItself = assigned; // assignment to itself
    assigned = assignedItself;
    // The channels must still be 6 after the object was assigned to itself.
    EXPECT_EQ(assigned.GetChannels(), 6);

    const CVsmAudioFormat fresh;
    EXPECT_EQ(fresh.GetLength(), 92u);
    EXPECT_EQ(fresh.GetChannels(), 0);
    const CVsmMidiFormat midi;
    EXPECT_EQ(midi.GetLength(), 72u);
    EXPECT_EQ(midi.GetDataKind(), DATAKIND_VESMAR_MIDI);
}

TEST(MediaFormat, ImagesThatLieAboutTheirLengthAreRefused) {
    const FormatPtr format(CVsmAudioFormat::New(92));
    Bytes image = Image(*format);
    // The image states 92 bytes but only 91 are offered; 67 is not even enough for the fixed part.
    EXPECT_EQ(CVsmMediaFormat::NewFromImage(image.data(), 91), nullptr);
    EXPECT_EQ(CVsmMediaFormat::NewFromImage(image.data(), 67), nullptr);
    EXPECT_EQ(CVsmMediaFormat::NewFromImage(nullptr, 92), nullptr);
    // Offset 60 holds the lowest byte of the length. A stated 60 is less than the 68 every format
    // needs.
    image[60] = 60; // length below the header
    EXPECT_EQ(CVsmMediaFormat::NewFromImage(image.data(), image.size()), nullptr);
    image[60] = 0x5C;
    // The highest length byte turns 92 into 0x8000005C, far more than the buffer holds.
    image[63] = 0x80; // a length far beyond the image
    EXPECT_EQ(CVsmMediaFormat::NewFromImage(image.data(), image.size()), nullptr);
    // An audio record too short for the audio fields is still an audio format:
    // its missing fields read as 0 and writing them touches nothing.
    image[63] = 0;
    // A stated 70 covers the 68-byte base and two more bytes. The buffer may be longer than the
    // stated length, and the record takes the stated one.
    image[60] = 70;
    // Offset 72 is where the sample rate would start, beyond the stated 70 bytes. If the reader
    // went past the record's end, the rate would come out as 0x44 and not 0.
    image[72] = 0x44;
    FormatPtr shortOne(CVsmMediaFormat::NewFromImage(image.data(), image.size()));
    ASSERT_NE(shortOne, nullptr);
    EXPECT_EQ(shortOne->GetLength(), 70u);
    auto* audio = static_cast<CVsmAudioFormat*>(shortOne.get());
    EXPECT_EQ(audio->GetSampleRate(), 0u);
    audio->SetSampleRate(48000);
    EXPECT_EQ(audio->GetSampleRate(), 0u);
    EXPECT_EQ(Image(*shortOne).size(), 70u);
}

TEST(ExtendedData, HeaderAndTempoRecords) {
    const CVsmExtendedData header;
    EXPECT_EQ(header.GetDataKind(), DATAKIND_VESMAR_UNDEFINED);
    // Only identifier and length, 60 + 4 bytes; unlike a media format, this header has no value
    // field.
    EXPECT_EQ(header.GetLength(), 64u);
    Bytes image(64, 0xEE);
    // Takes no buffer size, so the caller must supply at least the 64 bytes it writes.
    header.WriteHeaderImage(image.data());
    EXPECT_EQ(image, Cat({IdImage(0x76B46840, 0xBC9811D2, 0x8FE70010, 0x4BD0F194), {64, 0, 0, 0}}));

    // The tempo record adds 12 bytes to the header: a 32-bit number at offset 64, then 16-bit
    // ones. 500000 is 0x7A120 and is stored as 20 A1 07 00, -2 becomes FE FF at 68, and the last
    // field lands at 74. The four zeros between belong to fields left unset.
    CVsmTempoData tempo;
    EXPECT_EQ(tempo.GetLength(), 76u);
    EXPECT_EQ(tempo.GetDataKind(), DATAKIND_VESMAR_TEMPO);
    tempo.m_tempo1 = 500000;
    tempo.m_tempo2 = -2;
    tempo.m_tempo5 = 0x1234;
    Bytes tempoImage(76, 0xEE);
    tempo.WriteImage(tempoImage.data());
    EXPECT_EQ(tempoImage, Cat({IdImage(0x76B46843, 0xBC9811D2, 0x8FE70010, 0x4BD0F194),
                               {76, 0, 0, 0},
                               {0x20, 0xA1, 0x07, 0x00},
                               {0xFE, 0xFF, 0, 0, 0, 0, 0x34, 0x12}}));
    CVsmTempoData back;
    // Spoils the default kind first, so the tempo kind found afterwards must have come from the
    // image.
    back.SetDataKind(DATAKIND_VESMAR_UNDEFINED);
    ASSERT_TRUE(back.ReadImage(tempoImage.data(), tempoImage.size()));
    EXPECT_EQ(back.GetDataKind(), DATAKIND_VESMAR_TEMPO);
    EXPECT_EQ(back.m_tempo1, 500000);
    EXPECT_EQ(back.m_tempo2, -2);
    EXPECT_EQ(back.m_tempo5, 0x1234);
    EXPECT_FALSE(back.ReadImage(tempoImage.data(), 75));
}

// A block of 72 is 60 bytes of identifier, four of value, four of length and four of parameters.
// The value comes before the length here, the reverse of a media format.
TEST(RenderParametersBlock, MadeZeroedAndImagedAtFixedOffsets) {
    RenderParametersPtr block(NewRenderParameters(72));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(!block->kind);
    EXPECT_EQ(block->value, -1);
    EXPECT_EQ(block->length, 72u);
    EXPECT_EQ(Bytes(block->GetParameters(), block->GetParameters() + 4), Bytes(4, 0));
    block->kind = CVesmarId(1, 2, 3, 4);
    block->value = 2;
    // Parameters are raw bytes and appear in the image in the order they were copied in.
    std::memcpy(block->GetParameters(), "\x01\x02\x03\x04", 4);

    const Bytes golden =
        Cat({IdImage(1, 2, 3, 4), {2, 0, 0, 0}, {72, 0, 0, 0}, {0x01, 0x02, 0x03, 0x04}});
    Bytes image(72, 0xEE);
    ASSERT_TRUE(block->WriteImage(image.data(), image.size()));
    EXPECT_EQ(image, golden);
    // Writing needs room for the whole block; 71 bytes for a block of 72 is refused, and so is
    // reading from 71 below.
    EXPECT_FALSE(block->WriteImage(image.data(), 71));

    RenderParametersPtr back(NewRenderParametersFromImage(golden.data(), golden.size()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->kind, CVesmarId(1, 2, 3, 4));
    EXPECT_EQ(back->value, 2);
    EXPECT_EQ(std::memcmp(back->GetParameters(), "\x01\x02\x03\x04", 4), 0);
    EXPECT_EQ(NewRenderParametersFromImage(golden.data(), 71), nullptr);

    RenderParametersPtr copy(CopyRenderParameters(back.get()));
    ASSERT_NE(copy, nullptr);
    Bytes copyImage(72);
    ASSERT_TRUE(copy->WriteImage(copyImage.data(), copyImage.size()));
    EXPECT_EQ(copyImage, golden);
}

// 68 bytes is the fixed part, so a block of exactly that size is valid and has no parameters.
TEST(RenderParametersBlock, SizeLimitsAndRelease) {
    EXPECT_EQ(NewRenderParameters(67), nullptr);
    EXPECT_EQ(NewRenderParameters(0xFFFFFFFF), nullptr);
    RenderParameters* block = NewRenderParameters(68);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->GetParametersSize(), 0u);
    // Passed by reference and set to null, which is what makes the repeated call at the end
    // acceptable.
    DeleteRenderParameters(block);
    EXPECT_EQ(block, nullptr);
    DeleteRenderParameters(block);
}
