#pragma once

#include <cstdint>
#include <memory>

namespace vsm::delivery {

// The zlib coders and chunk buffers the objects of one delivery share: made
// once, and reset rather than rebuilt for every chunk. Setting a coder up
// (its tables over fresh pages) and faulting in and giving back the buffers
// cost many times the coding of a small file. One thread at a time.
class ZlibChunkCoder {
public:
    static constexpr uint32_t kInputChunk = 262144;
    static constexpr uint32_t kOutputChunk = 294912;

    ZlibChunkCoder();
    ~ZlibChunkCoder();
    ZlibChunkCoder(const ZlibChunkCoder&) = delete;
    ZlibChunkCoder& operator=(const ZlibChunkCoder&) = delete;

    // kInputChunk bytes: a chunk's plain bytes.
    uint8_t* Input() { return m_input.get(); }
    // kOutputChunk bytes: a chunk's coded bytes.
    uint8_t* Output() { return m_output.get(); }

    // Codes the first n bytes of Input() into Output() as one complete zlib
    // stream at level 4, byte for byte what compress2 makes of them; *length
    // gets its size. Z_OK or zlib's code.
    [[nodiscard]] int Compress(uint32_t n, uint32_t* length);
    // Restores the complete zlib stream of the first length bytes of Output()
    // into Input(), at most limit (<= kInputChunk) bytes; *n gets the count.
    // Z_OK, or zlib's code as uncompress gives it (Z_DATA_ERROR for a stream
    // damaged or cut short, Z_BUF_ERROR for one that restores more than limit).
    [[nodiscard]] int Uncompress(uint32_t length, uint32_t limit, uint32_t* n);

private:
    struct Streams;
    std::unique_ptr<uint8_t[]> m_input;
    std::unique_ptr<uint8_t[]> m_output;
    std::unique_ptr<Streams> m_streams;
};

} // namespace vsm::delivery
