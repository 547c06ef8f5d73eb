// Feeds arbitrary bytes to the spool-record readers: whatever a download or a
// damaged post spool holds, reading must stop with an error, never read or
// write outside its buffers, and never leak a record's data.
#include "foundation/PersistentMemoryBuffer.h"
#include "persistence/SpoolObjAdaptor.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20))
        return 0;
    // The first byte chooses the reader for each record, bit by bit.
    const uint8_t readers = data[0];
    void* copy = std::malloc(size - 1 ? size - 1 : 1);
    if (!copy)
        return 0;
    std::memcpy(copy, data + 1, size - 1);
    CPersistentMemoryBuffer store(copy, static_cast<uint32_t>(size - 1));
    CSpoolObjAdaptor adaptor(&store);
    for (int record = 0; record < 64; ++record) {
        CSpoolObject out;
        const bool whole = (readers >> (record % 8)) & 1;
        const int32_t result = whole ? adaptor.ReadRecord(out) : adaptor.ReadRecordHeader(out);
        delete out.m_data;
        if (result != 0)
            break;
    }
    return 0;
}
