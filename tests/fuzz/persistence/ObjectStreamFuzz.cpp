// Feeds the object stream reader arbitrary bytes: once as a whole stream, once
// after a known class id (so the records get explored), and once merged into an
// object that already holds properties. Whatever it makes must write a stream
// that reads back the same.
#include "foundation/Factory.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/VsmException.h"
#include "persistence/DataLocator.h"
#include "persistence/Persistent.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const CId kFuzzClassId(0x0F0F0F0F, 1, 2, 3);

class CFuzzObject : public CPersistent {
public:
    CId GetClassId() override { return kFuzzClassId; }
};

std::vector<uint8_t> Save(CPersistent& object) {
    CPersistentMemoryBuffer store(1024);
    object.SaveToStore(&store);
    const auto* data = static_cast<const uint8_t*>(store.GetBuffer());
    return data ? std::vector<uint8_t>(data, data + store.GetSize()) : std::vector<uint8_t>();
}

std::unique_ptr<CPersistent> Create(const uint8_t* data, size_t size, int32_t* status) {
    void* block = size ? std::malloc(size) : nullptr;
    if (block)
        std::memcpy(block, data, size);
    CPersistentMemoryBuffer store(block, static_cast<uint32_t>(size));
    return std::unique_ptr<CPersistent>(CPersistent::CreateFromStore(&store, status));
}

// A stream written from an object must read back into the same stream.
void CheckRoundTrip(CPersistent& object) {
    const std::vector<uint8_t> saved = Save(object);
    int32_t status = -1;
    auto again = Create(saved.data(), saved.size(), &status);
    if (!again || status != 0 || Save(*again) != saved)
        std::abort();
}

void Run(const uint8_t* data, size_t size) {
    int32_t status = -1;
    if (auto object = Create(data, size, &status))
        CheckRoundTrip(*object);

    std::vector<uint8_t> framed(16);
    const uint32_t words[4] = {kFuzzClassId.GetD1(), kFuzzClassId.GetD2(), kFuzzClassId.GetD3(),
                               kFuzzClassId.GetD4()};
    for (int i = 0; i < 16; ++i)
        framed[i] = static_cast<uint8_t>(words[i / 4] >> (24 - 8 * (i % 4)));
    framed.insert(framed.end(), data, data + size);
    if (auto object = Create(framed.data(), framed.size(), &status))
        CheckRoundTrip(*object);

    CFuzzObject existing;
    DataLocator locator;
    locator.path.SetPath("/local/path");
    existing.SetDataLocatorProperty(37, locator);
    existing.SetStringProperty(12, "name");
    void* block = std::malloc(framed.size());
    std::memcpy(block, framed.data(), framed.size());
    CPersistentMemoryBuffer store(block, static_cast<uint32_t>(framed.size()));
    CPersistent::LoadFromStore(&existing, &store, &status);
    CheckRoundTrip(existing);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CFactory<CFuzzObject>* factory = new CFactory<CFuzzObject>(kFuzzClassId);
    (void)factory;
    try {
        Run(data, size);
    } catch (const CVsmException&) {
        // File-backed payloads report failures by exception; that is an answer.
    }
    return 0;
}
