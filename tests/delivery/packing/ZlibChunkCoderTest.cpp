/*
 * Holds a reused coder to zlib's own one-shot functions: its streams must equal those of compress2
 * byte for byte, and its failures must carry the codes uncompress gives. The coder's two buffers
 * swap roles: Compress reads Input and fills Output, Uncompress reads Output and fills Input. The
 * helpers therefore copy results out into strings before the next call overwrites them.
 */
#include "delivery/packing/ZlibChunkCoder.h"

#include "tests/delivery/packing/DeliveryTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <zlib.h>

using vsm::delivery::ZlibChunkCoder;
using vsm::test::delivery::RandomBytes;
using vsm::test::delivery::TextBytes;

namespace {

// The level, 4 here, decides the bytes, so it must stay in step with the coder's or the comparison
// of streams fails. `length` goes in as the room available and comes back as the bytes written.
std::string Compress2(const std::string& input) {
    std::string out(compressBound(input.size()), '\0');
    uLongf length = out.size();
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &length,
                        reinterpret_cast<const Bytef*>(input.data()), input.size(), 4),
              Z_OK);
    out.resize(length);
    return out;
}

std::string Compress(ZlibChunkCoder& coder, const std::string& input) {
    std::memcpy(coder.Input(), input.data(), input.size());
    uint32_t length = 0;
    EXPECT_EQ(coder.Compress(static_cast<uint32_t>(input.size()), &length), Z_OK);
    return std::string(reinterpret_cast<const char*>(coder.Output()), length);
}

// A failed call may still report some bytes, so `restored` means something only after Z_OK.
int Uncompress(ZlibChunkCoder& coder, const std::string& coded, uint32_t limit,
               std::string* restored) {
    std::memcpy(coder.Output(), coded.data(), coded.size());
    uint32_t n = 0;
    const int r = coder.Uncompress(static_cast<uint32_t>(coded.size()), limit, &n);
    restored->assign(reinterpret_cast<const char*>(coder.Input()), n);
    return r;
}

} // namespace

// One coder codes a delivery's chunks one after another: each must be the
// stream a fresh compress2 makes, whatever came before it.
TEST(ZlibChunkCoder, CodesEveryChunkToTheBytesOfAFreshCompressAndBack) {
    // The order matters: long, short, empty and incompressible chunks alternate, so state left by
    // one would show in the next. Random bytes at full chunk size grow slightly when coded, so the
    // output must hold more than kInputChunk.
    const std::string cases[] = {
        TextBytes(4096),       std::string(1, 'x'),
        RandomBytes(40000, 3), TextBytes(ZlibChunkCoder::kInputChunk),
        std::string(),         RandomBytes(ZlibChunkCoder::kInputChunk, 4),
        TextBytes(4097),       RandomBytes(100, 5),
    };
    ZlibChunkCoder coder;
    for (const std::string& input : cases) {
        SCOPED_TRACE(input.size());
        const std::string coded = Compress(coder, input);
        EXPECT_TRUE(coded == Compress2(input));
        std::string restored;
        EXPECT_EQ(Uncompress(coder, coded, ZlibChunkCoder::kInputChunk, &restored), Z_OK);
        EXPECT_TRUE(restored == input);
    }
}

// A damaged stream fails as uncompress fails it, and leaves the coder whole
// for the next chunk.
TEST(ZlibChunkCoder, RefusesWhatUncompressRefusesAndGoesOnAfterIt) {
    ZlibChunkCoder coder;
    const std::string input = TextBytes(20000);
    const std::string coded = Compress(coder, input);
    std::string flipped = coded;
    flipped[flipped.size() / 2] ^= 0x5A;
    // The limits sit right at the edge: 19999 is one byte short of the 20000 restored, while 20000
    // fits exactly and the 100 zero bytes after the stream are ignored.
    struct Case {
        const char* name;
        std::string coded;
        uint32_t limit;
        int expected;
    } cases[] = {
        {"cut short", coded.substr(0, coded.size() / 2), ZlibChunkCoder::kInputChunk, Z_DATA_ERROR},
        {"restoring more than its limit", coded, 19999, Z_BUF_ERROR},
        {"damaged", flipped, ZlibChunkCoder::kInputChunk, Z_DATA_ERROR},
        {"not zlib", "not a zlib stream at all", ZlibChunkCoder::kInputChunk, Z_DATA_ERROR},
        {"followed by padding", coded + std::string(100, '\0'), 20000, Z_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> plain(c.limit + 1);
        uLongf n = c.limit;
        // The expected code is checked against the library first, which tells a wrong expectation
        // from a wrong coder.
        EXPECT_EQ(uncompress(plain.data(), &n, reinterpret_cast<const Bytef*>(c.coded.data()),
                             c.coded.size()),
                  c.expected)
            << "uncompress itself";
        std::string restored;
        EXPECT_EQ(Uncompress(coder, c.coded, c.limit, &restored), c.expected);
        // The intact stream goes through the same coder after each case, so a failure that left
        // inflate state behind would surface here.
        ASSERT_EQ(Uncompress(coder, coded, 20000, &restored), Z_OK);
        EXPECT_TRUE(restored == input);
    }
}
