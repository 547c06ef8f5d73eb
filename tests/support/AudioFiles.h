#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Builders of WAVE and AIFF files for the codec tests: chunks are laid out as
// given, each followed by its pad byte when its size is odd.
namespace vsm::test::audio {

using Bytes = std::string;

struct Chunk {
    std::string id; // four characters, case kept
    Bytes data;
    bool pad = true; // write the pad byte after an odd-sized chunk
};

Bytes Le16(uint16_t v);
Bytes Le32(uint32_t v);
Bytes Be16(uint16_t v);
Bytes Be32(uint32_t v);

// "fmt " payload: tag, channels, rate, bits (block align and byte rate derived).
Bytes WaveFmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits);
// "COMM" payload with the rate as an 80-bit extended number.
Bytes AiffComm(uint16_t channels, uint32_t frames, uint16_t bits, uint32_t rate);

Bytes Riff(const std::vector<Chunk>& chunks, const char* riff = "RIFF", const char* wave = "WAVE");
Bytes Form(const std::vector<Chunk>& chunks, const char* formType = "AIFF");

// Interleaved little-endian PCM of `frames` frames: a sine with some noise.
Bytes Pcm(uint32_t frames, uint16_t channels, uint16_t bits, bool bigEndian = false,
          uint32_t seed = 1);

struct NamedFile {
    const char* name;
    Bytes file;
};
// Well-formed 16- and 24-bit PCM files whose end the compressed layout does
// not rebuild by itself: a form size other than the length less 8, and
// odd-sized sound data followed by a pad byte that ends the file, by a chunk
// without a pad byte, or by a pad byte that is not zero. Their compressed form
// records it after the coded stream, which older readers refuse.
std::vector<NamedFile> FilesWithAnEndOfTheirOwn();

} // namespace vsm::test::audio
