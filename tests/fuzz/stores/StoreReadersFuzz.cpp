// Feeds arbitrary bytes to the readers of the byte stores: strings, records and
// date texts from memory and file stores, and spool files (header, records,
// skipping). Whatever the bytes, no reader may read or allocate beyond them.
#include "foundation/PersistentFile.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/RenderParameters.h"
#include "foundation/SpoolFile.h"
#include "foundation/StreamOperators.h"
#include "foundation/VsmMediaFormat.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

// Reads values in an order chosen by the data itself until the store runs dry.
void ReadValues(CPersistentStore& store, size_t inputSize) {
    for (int step = 0; step < 64 && !store.IsFailed() && store.GetBytesRemaining() > 0; ++step) {
        unsigned char choice = 0;
        store >> choice;
        switch (choice % 8) {
        case 0: {
            std::string text;
            store >> text;
            Check(text.size() <= inputSize);
            break;
        }
        case 1: {
            struct tm value {};
            ReadDateText(store, value);
            break;
        }
        case 2: {
            struct tm value {};
            store >> value;
            break;
        }
        case 3: {
            int64_t wide = 0;
            int16_t narrow = 0;
            float real = 0;
            store >> wide >> narrow >> real;
            break;
        }
        case 4: {
            // What record readers do before allocating for a length they read.
            uint32_t length = 0;
            store >> length;
            if (store.CheckRemaining(length)) {
                std::string bytes(length, '\0');
                Check(store.ReadExactly(bytes.data(), length));
            }
            break;
        }
        case 5: {
            // Blocks: never larger than the input they came from.
            RenderParameters* block = nullptr;
            store >> block;
            if (block) {
                Check(block->length <= inputSize + 44);
                DeleteRenderParameters(block);
            }
            break;
        }
        case 6: {
            CVsmMediaFormat* format = nullptr;
            store >> format;
            if (format) {
                Check(format->GetLength() <= inputSize + 44);
                CVsmMediaFormat::Delete(format);
            }
            CId id;
            ReadIdHexText(store, id);
            break;
        }
        default: {
            int32_t position = 0;
            store >> position;
            store.SetPosition(position);
            break;
        }
        }
    }
}

// A file holding the data, without touching the disk.
class MemoryFile {
public:
    MemoryFile(const uint8_t* data, size_t size) : m_fd(memfd_create("fuzz", MFD_CLOEXEC)) {
        Check(m_fd >= 0);
        Check(write(m_fd, data, size) == static_cast<ssize_t>(size));
        m_path = "/proc/self/fd/" + std::to_string(m_fd);
    }
    ~MemoryFile() { close(m_fd); }
    const std::string& path() const { return m_path; }

private:
    int m_fd;
    std::string m_path;
};

void ReadSpool(const std::string& path, size_t inputSize) {
    CSpoolFile spool(path, CSpoolFile::MODE_READ);
    spool.SetKeep(true);
    // Record framing as the spool's users read it: tag, length, bytes; the
    // count from the header is never trusted beyond the data.
    int32_t records = 0;
    for (int32_t i = 0; i < spool.GetRecordCount(); ++i) {
        uint32_t tag = 0, length = 0;
        spool >> tag >> length;
        if (spool.IsFailed() || !spool.CheckRemaining(length))
            break;
        std::string body;
        spool >> body;
        ++records;
        if (spool.SetPosition(spool.GetPosition()) != 0)
            break;
    }
    Check(static_cast<size_t>(records) * 8 <= inputSize);
    const int32_t wanted = spool.GetRecordCount() % 1000;
    const int32_t reached = spool.SkipRecords(wanted);
    Check(reached >= 1 && (wanted <= 1 || reached <= wanted));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20)
        return 0;
    void* block = std::malloc(size ? size : 1);
    std::memcpy(block, data, size);
    CPersistentMemoryBuffer memory(block, static_cast<uint32_t>(size));
    ReadValues(memory, size);

    MemoryFile file(data, size);
    {
        CPersistentFile store(file.path(), CPersistentFile::kOpenForReading);
        ReadValues(store, size);
    }
    ReadSpool(file.path(), size);
    return 0;
}
