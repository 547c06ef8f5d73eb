/*
 * Supplies the persistence tests with registered classes, byte builders, memory stores and a check
 * for leftover files. Expected streams are put together from U16, U32 and ClassIdBytes through
 * Concat, then either loaded through NewStore or compared with what SaveObject returns.
 * PersistenceTest ties the rest to each test: SetUp registers the factories and lists the
 * temporary files, and TearDown lists them again and compares.
 */
#include "tests/persistence/PersistenceTestSupport.h"

#include "foundation/Factory.h"
#include "foundation/InternalClassIds.h"
#include "foundation/VsmException.h"
#include "platform/UserFolders.h"

#include <dirent.h>
#include <memory>
#include <mutex>

namespace vsm::test {

const CId CTestObject::kClassId(0x7E570001, 0x00010001, 0x00010001, 0x00000001);
const CId CPresetObject::kClassId(0x7E570002, 0x00010001, 0x00010001, 0x00000002);
const CId CTestNotPersistent::kClassId(0x7E570003, 0x00010001, 0x00010001, 0x00000003);
const CId CTestHoldsPersistent::kClassId(0x7E570004, 0x00010001, 0x00010001, 0x00000004);

CPresetObject::CPresetObject() {
    SetStringProperty(12, "made by the constructor");
}

CId CTestClipEvent::GetClassId() {
    return INTERNAL_CLSID_VESMAR_CLIP_EVENT;
}

void RegisterTestClasses() {
    static std::once_flag once;
    // SetUp calls this before each test, so the flag keeps later calls from making a second set of
    // factories.
    std::call_once(once, [] {
        // Kept for the life of the test program.
        new CFactory<CTestObject>(CTestObject::kClassId);
        new CFactory<CPresetObject>(CPresetObject::kClassId);
        new CFactory<CTestClipEvent>(INTERNAL_CLSID_VESMAR_CLIP_EVENT);
        new CFactory<CTestNotPersistent>(CTestNotPersistent::kClassId);
        new CFactory<CTestHoldsPersistent>(CTestHoldsPersistent::kClassId);
    });
}

Bytes U16(uint16_t value) {
    // High byte first: 0x1234 becomes 12 34.
    return {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

Bytes U32(uint32_t value) {
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

Bytes ClassIdBytes(const CId& id) {
    return Concat({U32(id.GetD1()), U32(id.GetD2()), U32(id.GetD3()), U32(id.GetD4())});
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

CPersistentMemoryBuffer* NewStore(const Bytes& bytes) {
    auto* store = new CPersistentMemoryBuffer(256);
    // An empty vector may have a null data pointer, so nothing is written for it.
    if (!bytes.empty())
        store->Write(bytes.data(), 1, static_cast<unsigned int>(bytes.size()));
    // Writing moved the position to the end; a load has to start at the first byte. The caller
    // receives a raw pointer to a store made with new.
    store->ResetPosition();
    return store;
}

int32_t ThrownCode(const std::function<void()>& call) {
    try {
        // Only CVsmException is turned into a code. Another exception type passes through to the
        // test.
        call();
    } catch (const CVsmException& exception) {
        return exception.GetVsmErrorType();
    }
    return 0;
}

Bytes StoreBytes(const CPersistentStore& store) {
    // Casting to a reference throws std::bad_cast when the store is not a memory buffer.
    const auto& memory = dynamic_cast<const CPersistentMemoryBuffer&>(store);
    const auto* data = static_cast<const uint8_t*>(memory.GetBuffer());
    return data ? Bytes(data, data + memory.GetSize()) : Bytes();
}

Bytes SaveObject(CPersistent& object) {
    CPersistentMemoryBuffer store(256);
    // A failed save is recorded but does not stop here, so the bytes written so far are still
    // returned.
    EXPECT_EQ(object.SaveToStore(&store), 0);
    return StoreBytes(store);
}

std::set<std::string> TempFiles() {
    std::set<std::string> files;
    const std::string folder = vsm::platform::privateTempFolder();
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // The name must be longer than the suffix: "a.vsm" counts, a file named just ".vsm"
            // does not.
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".vsm") == 0)
                files.insert(folder + "/" + name);
        }
        closedir(dir);
    }
    return files;
}

void PersistenceTest::SetUp() {
    RegisterTestClasses();
    m_before = TempFiles();
}

void PersistenceTest::TearDown() {
    // The sets must be equal, so removing a file that was there before the test fails it too.
    EXPECT_EQ(TempFiles(), m_before) << "the test left temporary files behind";
}

} // namespace vsm::test
