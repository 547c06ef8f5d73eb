#include "codec/ChunkIo.h"

#include "foundation/PersistentStore.h"

namespace vsm::codec {

uint32_t UpperFourCc(uint32_t id) {
    uint32_t result = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        uint32_t c = (id >> shift) & 0xFF;
        if (c >= 'a' && c <= 'z')
            c -= 'a' - 'A';
        result |= c << shift;
    }
    return result;
}

bool ReadBigEndian32(CPersistentStore& store, uint32_t& value) {
    unsigned char bytes[4];
    if (store.Read(bytes, 1, 4) != 4)
        return false;
    value = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
            static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
    return true;
}

bool ReadLittleEndian32(CPersistentStore& store, uint32_t& value) {
    uint32_t reversed;
    if (!ReadBigEndian32(store, reversed))
        return false;
    value = __builtin_bswap32(reversed);
    return true;
}

bool WriteBigEndian32(CPersistentStore& store, uint32_t value) {
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
        static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    return store.Write(bytes, 1, 4) == 4;
}

bool WriteLittleEndian32(CPersistentStore& store, uint32_t value) {
    return WriteBigEndian32(store, __builtin_bswap32(value));
}

int64_t BytesLeft(const CPersistentStore& store) {
    const int64_t left = static_cast<int64_t>(store.GetSize()) - store.GetPosition();
    return left > 0 ? left : 0;
}

bool PatchFormSize(CPersistentStore& store, uint32_t formSize, bool aiff) {
    return store.SetPosition(4) == 0 &&
           (aiff ? WriteBigEndian32(store, formSize) : WriteLittleEndian32(store, formSize));
}

} // namespace vsm::codec
