#include "codec/ChunkIo.h"

#include "foundation/BigEndian.h"
#include "foundation/LittleEndian.h"
#include "foundation/PersistentStore.h"

namespace vsm::codec {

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
    const int64_t left = static_cast<int64_t>(store.GetSize()) - store.GetPosition();
    return left > 0 ? left : 0;
}

bool PatchFormSize(CPersistentStore& store, uint32_t formSize, bool aiff) {
    return store.SetPosition(4) == 0 &&
           (aiff ? WriteBigEndian32(store, formSize) : WriteLittleEndian32(store, formSize));
}

} // namespace vsm::codec
