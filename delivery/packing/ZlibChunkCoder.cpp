#include "delivery/packing/ZlibChunkCoder.h"

#include <zlib.h>

namespace vsm::delivery {

namespace {

constexpr int kLevel = 4;

} // namespace

// Each stream is set up on its first use: a sending delivery never inflates,
// a receiving one never deflates.
struct ZlibChunkCoder::Streams {
    z_stream deflating{};
    z_stream inflating{};
    bool deflateReady = false;
    bool inflateReady = false;

    ~Streams() {
        if (deflateReady)
            deflateEnd(&deflating);
        if (inflateReady)
            inflateEnd(&inflating);
    }

    // The deflater as deflateInit leaves it: compress2's own settings.
    int ReadyDeflater() {
        if (deflateReady && deflateReset(&deflating) == Z_OK)
            return Z_OK;
        if (deflateReady)
            deflateEnd(&deflating);
        deflating = z_stream{};
        const int r = deflateInit(&deflating, kLevel);
        deflateReady = r == Z_OK;
        return r;
    }

    int ReadyInflater() {
        if (inflateReady && inflateReset(&inflating) == Z_OK)
            return Z_OK;
        if (inflateReady)
            inflateEnd(&inflating);
        inflating = z_stream{};
        const int r = inflateInit(&inflating);
        inflateReady = r == Z_OK;
        return r;
    }
};

// Left uninitialised: a page is touched only when coding first reaches it.
ZlibChunkCoder::ZlibChunkCoder()
    : m_input(new uint8_t[kInputChunk]), m_output(new uint8_t[kOutputChunk]),
      m_streams(std::make_unique<Streams>()) {}

ZlibChunkCoder::~ZlibChunkCoder() = default;

int ZlibChunkCoder::Compress(uint32_t n, uint32_t* length) {
    *length = 0;
    if (n > kInputChunk)
        return Z_STREAM_ERROR;
    if (const int r = m_streams->ReadyDeflater(); r != Z_OK)
        return r;
    z_stream& stream = m_streams->deflating;
    stream.next_in = m_input.get();
    stream.avail_in = n;
    stream.next_out = m_output.get();
    stream.avail_out = kOutputChunk;
    // All the input and room for its worst case: one call ends the stream.
    const int r = deflate(&stream, Z_FINISH);
    if (r != Z_STREAM_END)
        return r == Z_OK ? Z_BUF_ERROR : r;
    *length = static_cast<uint32_t>(stream.total_out);
    return Z_OK;
}

int ZlibChunkCoder::Uncompress(uint32_t length, uint32_t limit, uint32_t* n) {
    *n = 0;
    if (length > kOutputChunk || limit > kInputChunk)
        return Z_STREAM_ERROR;
    if (const int r = m_streams->ReadyInflater(); r != Z_OK)
        return r;
    z_stream& stream = m_streams->inflating;
    stream.next_in = m_output.get();
    stream.avail_in = length;
    stream.next_out = m_input.get();
    stream.avail_out = limit;
    const int r = inflate(&stream, Z_FINISH);
    *n = static_cast<uint32_t>(stream.total_out);
    if (r == Z_STREAM_END)
        return Z_OK;
    // uncompress's codes: a stream that stops short with room left is
    // damaged; one that fills the room before its end restores too much.
    if (r == Z_NEED_DICT || (r == Z_BUF_ERROR && stream.avail_out > 0))
        return Z_DATA_ERROR;
    return r == Z_OK ? Z_BUF_ERROR : r;
}

} // namespace vsm::delivery
