/*
 * Builds WAVE and AIFF files in memory as byte strings, so that a test needs no sample files on
 * disk. Small integer writers feed the format and sound payloads, Chunks strings the payloads
 * together with their ids, sizes and pad bytes, and Riff or Form puts the outer header in front.
 * The one list of ready files at the end is made with these same builders, then bent at the end of
 * the file by patching bytes or appending some.
 */
#include "tests/support/AudioFiles.h"

#include <cmath>
#include <random>

namespace vsm::test::audio {

Bytes Le16(uint16_t v) {
    return Bytes{char(v & 0xFF), char(v >> 8)};
}
Bytes Le32(uint32_t v) {
    return Le16(uint16_t(v)) + Le16(uint16_t(v >> 16));
}
Bytes Be16(uint16_t v) {
    return Bytes{char(v >> 8), char(v & 0xFF)};
}
Bytes Be32(uint32_t v) {
    return Be16(uint16_t(v >> 16)) + Be16(uint16_t(v));
}

Bytes WaveFmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    // Bits round up to whole bytes per sample: 24-bit mono gives 3, 16-bit stereo gives 4. The
    // byte rate below is this times the rate.
    const uint16_t align = static_cast<uint16_t>(channels * ((bits + 7) / 8));
    return Le16(tag) + Le16(channels) + Le32(rate) + Le32(rate * align) + Le16(align) + Le16(bits);
}

Bytes AiffComm(uint16_t channels, uint32_t frames, uint16_t bits, uint32_t rate) {
    // Extended: exponent 16383 + e, mantissa with the integer bit at 63.
    int e = 0;
    // Finds the highest set bit of the rate: 8000 lies between 4096 and 8192, so e ends at 12. The
    // 64-bit one keeps the shift defined when e + 1 reaches 32.
    while ((uint64_t{1} << (e + 1)) <= rate)
        ++e;
    const uint64_t mantissa = static_cast<uint64_t>(rate) << (63 - e);
    Bytes extended = Be16(static_cast<uint16_t>(16383 + e)) + Be32(uint32_t(mantissa >> 32)) +
                     Be32(uint32_t(mantissa));
    return Be16(channels) + Be32(frames) + Be16(bits) + extended;
}

namespace {
Bytes Chunks(const std::vector<Chunk>& chunks, bool bigEndian) {
    Bytes out;
    for (const Chunk& c : chunks) {
        out += c.id;
        // The size field counts the data alone; the pad byte written below is not part of it.
        const uint32_t size = static_cast<uint32_t>(c.data.size());
        out += bigEndian ? Be32(size) : Le32(size);
        out += c.data;
        if ((size & 1) && c.pad)
            out += '\0';
    }
    return out;
}
} // namespace

Bytes Riff(const std::vector<Chunk>& chunks, const char* riff, const char* wave) {
    // The form size covers the form type and the chunks with their pad bytes, which makes it the
    // file length less 8.
    const Bytes body = Bytes(wave) + Chunks(chunks, false);
    return Bytes(riff) + Le32(static_cast<uint32_t>(body.size())) + body;
}

Bytes Form(const std::vector<Chunk>& chunks, const char* formType) {
    const Bytes body = Bytes(formType) + Chunks(chunks, true);
    return Bytes("FORM") + Be32(static_cast<uint32_t>(body.size())) + body;
}

Bytes Pcm(uint32_t frames, uint16_t channels, uint16_t bits, bool bigEndian, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-40, 40);
    const int width = bits / 8;
    // Largest positive sample, 32767 for 16 bits. The sine reaches 0.6 of it, so the added noise
    // cannot overflow the sample.
    const double full = std::ldexp(1.0, bits - 1) - 1;
    Bytes out;
    for (uint32_t i = 0; i < frames; ++i) {
        for (uint16_t c = 0; c < channels; ++c) {
            // Each channel gets a different frequency through c + 1. Noise is drawn once per
            // sample whatever the byte order, so one seed gives the same samples in both orders.
            int32_t x = static_cast<int32_t>(0.6 * full * std::sin(0.02 * i * (c + 1))) +
                        (bits > 8 ? noise(random) : noise(random) / 20);
            if (bits == 8)
                x += 128; // WAVE's 8-bit samples are unsigned
            for (int b = 0; b < width; ++b) {
                // For 24 bits the shifts run 16, 8, 0 in big-endian order and 0, 8, 16 in
                // little-endian order.
                const int shift = bigEndian ? 8 * (width - 1 - b) : 8 * b;
                out += static_cast<char>((x >> shift) & 0xFF);
            }
        }
    }
    return out;
}

std::vector<NamedFile> FilesWithAnEndOfTheirOwn() {
    // 301 frames of 24-bit mono: 903 bytes of sound data.
    const Chunk fmt{"fmt ", WaveFmt(1, 1, 8000, 24)};
    const Chunk odd{"data", Pcm(301, 1, 24)};
    const Chunk list{"LIST", "INFOabcd"};
    const Chunk comm{"COMM", AiffComm(1, 301, 24, 8000)};
    // Two zero 32-bit fields, offset and block size, precede the samples. They add 8 bytes, so the
    // chunk stays odd-sized at 911.
    const Chunk ssnd{"SSND", Be32(0) + Be32(0) + Pcm(301, 1, 24, true)};
    Bytes nonZeroPad = Riff({fmt, odd, list});
    // Form header, fmt header and payload, data header, then 903 sound bytes: index 947 is the pad
    // byte. Changing the frame count or the chunk order moves it.
    nonZeroPad[12 + 8 + 16 + 8 + 903] = 'x';
    const Bytes stereo = Riff({{"fmt ", WaveFmt(1, 2, 44100, 16)}, {"data", Pcm(300, 2, 16)}});
    const Bytes stereoAiff = Form({{"COMM", AiffComm(2, 300, 16, 44100)},
                                   {"SSND", Be32(0) + Be32(0) + Pcm(300, 2, 16, true)}});
    Bytes formSizeTooLarge = stereo;
    // Bytes 4 to 7 hold the form size. The file has 1244 bytes, so 1236 would be right: this
    // writes 1244, and the short variant below writes 1234.
    formSizeTooLarge.replace(4, 4, Le32(static_cast<uint32_t>(stereo.size())));
    Bytes formSizeShort = stereo;
    formSizeShort.replace(4, 4, Le32(static_cast<uint32_t>(stereo.size() - 10)));
    return {
        {"a pad byte after odd-sized sound data that ends the file", Riff({fmt, odd})},
        {"an AIFF pad byte after odd-sized sound data that ends the file", Form({comm, ssnd})},
        {"a chunk straight after odd-sized sound data, without a pad byte",
         Riff({fmt, {odd.id, odd.data, false}, list})},
        {"a pad byte that is not zero before the next chunk", nonZeroPad},
        {"bytes after the end of the form", stereo + "ID3 tag"},
        {"bytes after the end of an AIFF form", stereoAiff + "extra"},
        {"a form size past the end of the file", formSizeTooLarge},
        {"a form size short of the end of the file", formSizeShort},
    };
}

} // namespace vsm::test::audio
