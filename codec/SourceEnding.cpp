/*
 * Packs the end of a source into a ten-byte record and reads it back. The reader checks only the
 * identifier and the flag bits; whether the values fit the sound data is left to
 * IsRecordOfASource. Both directions need the same aiff value, or the form size comes back
 * byte-reversed.
 */
#include "codec/SourceEnding.h"

#include "codec/ChunkIo.h"
#include "foundation/BigEndian.h"
#include "foundation/LittleEndian.h"
#include "foundation/PersistentStore.h"

namespace vsm::codec {

namespace {
// Identifier, form size, flags, pad byte.
constexpr uint32_t kMagic = vsm::be::FourCC("QEND");
constexpr uint8_t kPadEndsFile = 1;
} // namespace

bool WriteSourceEnding(CPersistentStore& store, const SourceEnding& ending, bool aiff) {
    uint8_t bytes[kSourceEndingSize];
    vsm::be::Put32(bytes, kMagic);
    if (aiff)
        vsm::be::Put32(bytes + 4, ending.formSize);
    else
        vsm::le::Put32(bytes + 4, ending.formSize);
    bytes[8] = ending.padEndsFile ? kPadEndsFile : 0;
    bytes[9] = ending.pad;
    return store.Write(bytes, 1, sizeof bytes) == sizeof bytes;
}

std::optional<SourceEnding> ReadSourceEnding(CPersistentStore& store, bool aiff) {
    uint8_t bytes[kSourceEndingSize];
    if (store.Read(bytes, 1, sizeof bytes) != sizeof bytes || vsm::be::Get32(bytes) != kMagic ||
        (bytes[8] & ~kPadEndsFile) != 0)
        return std::nullopt;
    SourceEnding ending;
    ending.formSize = aiff ? vsm::be::Get32(bytes + 4) : vsm::le::Get32(bytes + 4);
    ending.padEndsFile = bytes[8] & kPadEndsFile;
    ending.pad = bytes[9];
    return ending;
}

bool IsRecordOfASource(const SourceEnding& ending, bool oddSound, bool moreFollows,
                       int64_t rebuiltFormSize) {
    if (ending.padEndsFile && (!oddSound || moreFollows))
        return false;
    // A nonzero pad byte needs odd-sized sound data and a byte that was there to read: either more
    // of the file follows, or the flag says the pad ends it.
    if (ending.pad != 0 && (!oddSound || (!moreFollows && !ending.padEndsFile)))
        return false;
    return ending.padEndsFile || ending.pad != 0 || int64_t{ending.formSize} != rebuiltFormSize;
}

} // namespace vsm::codec
