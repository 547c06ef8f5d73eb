/*
 * Turns serialized identifier lists into vectors, comparing the size a count promises with the
 * bytes left before any memory is reserved. ReadIdList takes the count from the store and leaves
 * the rest to ReadIds.
 */
#include "commands/IdListReader.h"

#include "foundation/Id.h"
#include "foundation/PersistentStore.h"
#include "foundation/StreamOperators.h"

namespace {

// Bytes of one identifier in the stream form.
constexpr int64_t kIdBytes = 16;

} // namespace

bool ReadIdList(CPersistentStore& store, std::vector<CVesmarId>& ids) {
    ids.clear();
    if (store.GetBytesRemaining() < 4)
        return false;
    int32_t count = 0;
    store >> count;
    return count <= 0 || ReadIds(store, count, ids);
}

bool ReadIds(CPersistentStore& store, int32_t count, std::vector<CVesmarId>& ids) {
    ids.clear();
    // The product is formed in 64 bits, so a huge count cannot wrap: 3 identifiers need 48 bytes,
    // and 47 remaining fail.
    if (count < 0 || store.GetBytesRemaining() < int64_t{count} * kIdBytes)
        return false;
    ids.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        CId id;
        store >> id;
        ids.push_back(id);
    }
    return true;
}

CVesmarId UserIdOf(int32_t userNumber) {
    return CVesmarId(0, 0, 0, static_cast<uint32_t>(userNumber));
}
