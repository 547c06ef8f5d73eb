/*
 * Reads and writes the chunked headers of WAVE and AIFF files through one set of helpers, with the
 * byte order passed along as an argument. A reader checks the file header, then looks up the
 * format chunk and last the sample chunk, which is what leaves the file at the samples. A writer
 * checks its lengths, goes back to position 0 and sends the fields through a chained writer. The
 * data header goes wherever the stream then stands, so it must be written straight after the main
 * header.
 */
#include "foundation/AudioFileHeaders.h"

#include "foundation/BigEndian.h"
#include "foundation/ErrorCodes.h"
#include "foundation/ExtendedToDouble.h"
#include "foundation/LittleEndian.h"
#include "foundation/VsmAudioFormat.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <strings.h>

namespace {

enum class Order { Little, Big };

uint32_t Get32(const unsigned char* p, Order order) {
    return order == Order::Big ? vsm::be::Get32(p) : vsm::le::Get32(p);
}

uint16_t Get16(const unsigned char* p, Order order) {
    return order == Order::Big ? vsm::be::Get16(p) : vsm::le::Get16(p);
}

bool ReadBytes(FILE* file, unsigned char* out, size_t n) {
    return std::fread(out, 1, n, file) == n;
}

// The id in the file has no terminating zero, so the comparison is bounded to 4 bytes. It ignores
// case, and the space in "fmt " counts.
bool SameId(const unsigned char* id, const char* expected) {
    return strncasecmp(reinterpret_cast<const char*>(id), expected, 4) == 0;
}

// Checks the 12-byte file header: tag, length, form type.
bool ReadFileHeader(FILE* file, const char* tag, const char* form) {
    unsigned char header[12];
    // The file may stand anywhere before this; rewind also clears an earlier end-of-file or error
    // mark.
    std::rewind(file);
    return ReadBytes(file, header, sizeof header) && SameId(header, tag) &&
           SameId(header + 8, form);
}

// Walks the chunks from offset 12 to the one named; leaves the file at its data
// and gives its length.
bool FindChunk(FILE* file, const char* id, Order order, uint32_t& length) {
    // Each search starts again behind the file header, so the chunks may come in any order and a
    // caller needn't read a chunk to its end.
    if (fseeko(file, 12, SEEK_SET) != 0)
        return false;
    unsigned char header[8];
    while (ReadBytes(file, header, sizeof header)) {
        length = Get32(header + 4, order);
        if (SameId(header, id))
            return true;
        // Chunks are padded to an even size that their length leaves out: a length of 5 skips 6
        // bytes. A skip beyond the end of the file can still succeed; the next header read then
        // fails and ends the walk.
        const off_t skip = static_cast<off_t>(length) + (length & 1);
        if (fseeko(file, skip, SEEK_CUR) != 0)
            return false;
    }
    return false;
}

// Writes fields one after another in a single chained expression. No step reports an error: a
// failed stream stays failed and ignores later writes, so one test in Result covers the whole
// chain.
class HeaderWriter {
public:
    explicit HeaderWriter(std::ostream& out) : m_out(out) {}
    HeaderWriter& Id(const char* id) {
        m_out.write(id, 4);
        return *this;
    }
    HeaderWriter& U32(uint32_t value, Order order) {
        unsigned char bytes[4];
        if (order == Order::Big)
            vsm::be::Put32(bytes, value);
        else
            vsm::le::Put32(bytes, value);
        return Bytes(bytes, sizeof bytes);
    }
    HeaderWriter& U16(uint16_t value, Order order) {
        unsigned char bytes[2];
        if (order == Order::Big)
            vsm::be::Put16(bytes, value);
        else
            vsm::le::Put16(bytes, value);
        return Bytes(bytes, sizeof bytes);
    }
    HeaderWriter& Bytes(const unsigned char* bytes, size_t n) {
        m_out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(n));
        return *this;
    }
    int32_t Result() const { return m_out.good() ? VSM_OK : VSM_E_UNKNOWN; }

private:
    std::ostream& m_out;
};

// A sum of lengths that must fit a 32-bit field.
bool FitsField(int64_t total) {
    // The sum must be made in 64 bits before it comes here: two lengths of 2147483647 plus 36 give
    // 4294967330, which is refused, where 32 bits would have wrapped to a small number.
    return total >= 0 && total <= int64_t(std::numeric_limits<uint32_t>::max());
}

} // namespace

int32_t ReadWaveFormatFromFile(CVsmAudioFormat* format, int32_t* dataLength, FILE* file) {
    if (!format || !dataLength || !file || !ReadFileHeader(file, "RIFF", "WAVE"))
        return VSM_E_UNKNOWN;
    uint32_t length = 0;
    unsigned char fmt[16];
    // A longer chunk is accepted and its first 16 bytes are used; the fields taken start at offset
    // 2, behind the format tag.
    if (!FindChunk(file, "fmt ", Order::Little, length) || length < sizeof fmt ||
        !ReadBytes(file, fmt, sizeof fmt))
        return VSM_E_UNKNOWN;
    format->SetChannels(Get16(fmt + 2, Order::Little));
    format->SetSampleRate(Get32(fmt + 4, Order::Little));
    format->SetBytesPerSecond(Get32(fmt + 8, Order::Little));
    format->SetBlockAlign(Get16(fmt + 12, Order::Little));
    format->SetBitsPerSample(Get16(fmt + 14, Order::Little));
    // Looked up last so that the file ends at the samples. The length must also fit the signed
    // result, and dataLength is set only on success.
    if (!FindChunk(file, "data", Order::Little, length) ||
        length > uint32_t(std::numeric_limits<int32_t>::max()))
        return VSM_E_UNKNOWN;
    *dataLength = static_cast<int32_t>(length);
    return VSM_OK;
}

int32_t WriteWaveHeader(const CVsmAudioFormat* format, int32_t lengthA, int32_t lengthB,
                        std::ostream& out) {
    // 36 is what follows the length field besides the samples: 4 for "WAVE", 24 for the "fmt "
    // chunk and 8 for the data chunk's header. 1000 bytes of samples give 1036.
    const int64_t riffLength = int64_t(lengthA) + lengthB + 36;
    if (!format || lengthA < 0 || lengthB < 0 || !FitsField(riffLength))
        return VSM_E_UNKNOWN;
    out.seekp(0);
    return HeaderWriter(out)
        .Id("RIFF")
        .U32(static_cast<uint32_t>(riffLength), Order::Little)
        .Id("WAVE")
        .Id("fmt ")
        .U32(16, Order::Little)
        .U16(1, Order::Little)
        .U16(format->GetChannels(), Order::Little)
        .U32(format->GetSampleRate(), Order::Little)
        .U32(format->GetBytesPerSecond(), Order::Little)
        .U16(format->GetBlockAlign(), Order::Little)
        .U16(format->GetBitsPerSample(), Order::Little)
        .Result();
}

int32_t WriteWaveDataHeader(int32_t dataLength, std::ostream& out) {
    if (dataLength < 0)
        return VSM_E_UNKNOWN;
    return HeaderWriter(out)
        .Id("data")
        .U32(static_cast<uint32_t>(dataLength), Order::Little)
        .Result();
}

int32_t ReadAiffFormatFromFile(CVsmAudioFormat* format, int32_t* dataLength, FILE* file) {
    if (!format || !dataLength || !file || !ReadFileHeader(file, "FORM", "AIFF"))
        return VSM_E_UNKNOWN;
    uint32_t length = 0;
    unsigned char comm[18];
    // The 18 bytes are channels (2), frame count (4), sample width (2) and rate (10). The frame
    // count is passed over, since the data length comes from the "SSND" chunk.
    if (!FindChunk(file, "COMM", Order::Big, length) || length < sizeof comm ||
        !ReadBytes(file, comm, sizeof comm))
        return VSM_E_UNKNOWN;
    format->SetChannels(Get16(comm, Order::Big));
    format->SetBitsPerSample(Get16(comm + 6, Order::Big));
    uint32_t rate = 0;
    if (!ExtendedToSampleRate(comm + 8, &rate))
        return VSM_E_UNKNOWN;
    format->SetSampleRate(rate);
    unsigned char offsetAndBlock[8];
    // The chunk's length includes the 8 bytes of offset and block size, so 1008 means 1000 bytes
    // of samples. Testing for less than 8 first keeps the subtraction from wrapping.
    if (!FindChunk(file, "SSND", Order::Big, length) || length < 8 ||
        length - 8 > uint32_t(std::numeric_limits<int32_t>::max()) ||
        !ReadBytes(file, offsetAndBlock, sizeof offsetAndBlock))
        return VSM_E_UNKNOWN;
    *dataLength = static_cast<int32_t>(length - 8);
    return VSM_OK;
}

int32_t WriteAiffHeader(const CVsmAudioFormat* format, int32_t lengthA, int32_t lengthB,
                        std::ostream& out) {
    // 46 is 4 for "AIFF", 26 for the "COMM" chunk and 16 for the "SSND" header with its offset and
    // block size.
    const int64_t formLength = int64_t(lengthA) + lengthB + 46;
    if (!format || lengthA < 0 || lengthB < 0 || !FitsField(formLength))
        return VSM_E_UNKNOWN;
    // Two channels of 16 bits make 4 bytes a frame, so 1000 bytes are 250 frames. No channels or a
    // width below 8 bits gives 0, which has to be refused before the division below.
    const uint32_t frameBytes = uint32_t(format->GetChannels()) * (format->GetBitsPerSample() / 8);
    if (frameBytes == 0)
        return VSM_E_UNKNOWN;
    unsigned char rate[10];
    DoubleToExtended(format->GetSampleRate(), rate);
    out.seekp(0);
    return HeaderWriter(out)
        .Id("FORM")
        .U32(static_cast<uint32_t>(formLength), Order::Big)
        .Id("AIFF")
        .Id("COMM")
        .U32(18, Order::Big)
        .U16(format->GetChannels(), Order::Big)
        .U32(static_cast<uint32_t>(lengthA) / frameBytes, Order::Big)
        .U16(format->GetBitsPerSample(), Order::Big)
        .Bytes(rate, sizeof rate)
        .Result();
}

int32_t WriteAiffDataHeader(int32_t dataLength, std::ostream& out) {
    if (dataLength < 0)
        return VSM_E_UNKNOWN;
    // The length is made unsigned before the 8 is added, so even 2147483647 doesn't overflow.
    return HeaderWriter(out)
        .Id("SSND")
        .U32(static_cast<uint32_t>(dataLength) + 8, Order::Big)
        .U32(0, Order::Big)
        .U32(0, Order::Big)
        .Result();
}

// Lays the value out as a sign and 15-bit exponent in 2 bytes, then a 64-bit mantissa whose top
// bit is the written-out leading 1. 44100 is 0.6729... times 2 to the 16th, so the exponent is 16
// + 16382 = 0x400E and the bytes are 40 0E AC 44 and six zeros.
void DoubleToExtended(double value, unsigned char out[10]) {
    std::memset(out, 0, 10);
    const bool negative = std::signbit(value);
    const double magnitude = std::fabs(value);
    int biased = 0;
    uint64_t mantissa = 0;
    if (std::isnan(magnitude)) {
        biased = 0x7FFF;
        mantissa = 0xC000000000000000ull;
    } else if (std::isinf(magnitude)) {
        biased = 0x7FFF;
    } else if (magnitude != 0) {
        int exponent = 0;
        const double fraction = std::frexp(magnitude, &exponent); // in [0.5, 1)
        // The exponent's bias is 16383 for a mantissa from 1 up to 2; frexp's fraction is half
        // that, hence one less.
        biased = exponent + 16382;
        mantissa = static_cast<uint64_t>(std::ldexp(fraction, 64));
        if (biased >= 0x7FFF) {
            biased = 0x7FFF;
            mantissa = 0;
        } else if (biased <= 0) {
            const int shift = 1 - biased;
            mantissa = shift >= 64 ? 0 : mantissa >> shift;
            biased = 0;
        }
    } else {
        return; // zero of either sign: ten zero bytes
    }
    // The exponent takes the low 15 bits, which leaves the top one for the sign: -1.0 turns 0x3FFF
    // into 0xBFFF.
    if (negative)
        biased |= 0x8000;
    vsm::be::Put16(out, static_cast<uint16_t>(biased));
    vsm::be::Put64(out + 2, mantissa);
}
