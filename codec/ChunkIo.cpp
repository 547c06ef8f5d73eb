/*
 * Moves the 32-bit words of chunk headers between a store and memory in a stated byte order,
 * reporting a short transfer as false. Reads and writes advance the store's position, which the
 * chunk walk depends on.
 */
#include "codec/ChunkIo.h"

#include "foundation/BigEndian.h"
#include "foundation/LittleEndian.h"
#include "foundation/PersistentStore.h"

namespace vsm::codec {

// Only bytes from a to z change, whatever the locale: "data", 0x64617461, becomes "DATA",
// 0x44415441.
uint32_t UpperFourCc(uint32_t id) {
    uint8_t letters[4];
    be::Put32(letters, id);
    for (uint8_t& c : letters) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<uint8_t>(c - ('a' - 'A'));
    }
    return be::Get32(letters);
}

bool ReadBigEndian32(CPersistentStore& store, uint32_t& value) {
    uint8_t bytes[4];
    if (store.Read(bytes, 1, 4) != 4)
        return false;
    value = be::Get32(bytes);
    return true;
}

bool ReadLittleEndian32(CPersistentStore& store, uint32_t& value) {
    uint8_t bytes[4];
    if (store.Read(bytes, 1, 4) != 4)
        return false;
    value = le::Get32(bytes);
    return true;
}

bool WriteBigEndian32(CPersistentStore& store, uint32_t value) {
    uint8_t bytes[4];
    be::Put32(bytes, value);
    return store.Write(bytes, 1, 4) == 4;
}

bool WriteLittleEndian32(CPersistentStore& store, uint32_t value) {
    uint8_t bytes[4];
    le::Put32(bytes, value);
    return store.Write(bytes, 1, 4) == 4;
}

int64_t BytesLeft(const CPersistentStore& store) {
    const int64_t left = store.GetSize64() - store.GetPosition64();
    return left > 0 ? left : 0;
}

// The range is tested before the seek, so a size that does not fit leaves the store untouched and
// the cast below loses nothing. On success the position is left at byte 8, not at the end.
bool PatchFormSize(CPersistentStore& store, int64_t formSize, bool aiff) {
    if (formSize < 0 || formSize > kMaxFormSize || !store.SeekTo(4))
        return false;
    const auto size = static_cast<uint32_t>(formSize);
    return aiff ? WriteBigEndian32(store, size) : WriteLittleEndian32(store, size);
}

} // namespace vsm::codec
