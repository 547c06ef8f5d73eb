#pragma once

// Shared by the persistence tests: persistent classes the factories can make,
// byte helpers for golden streams, and a watch on the temporary folder that
// fails a test which leaves spill or backing files behind.

#include "foundation/Id.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "persistence/Persistent.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vsm::test {

using Bytes = std::vector<uint8_t>;

// A persistent class with hooks that record the order they ran in.
class CTestObject : public CPersistent {
public:
    static const CId kClassId;

    CId GetClassId() override { return kClassId; }
    void PreLoad() override { calls.push_back("PreLoad"); }
    void PostLoad() override { calls.push_back("PostLoad"); }

    std::vector<std::string> calls;
};

// A class whose constructor makes a property, as the object model's do.
class CPresetObject : public CPersistent {
public:
    static const CId kClassId;

    CPresetObject();
    CId GetClassId() override { return kClassId; }
};

// Stands for the internal clip event.
class CTestClipEvent : public CPersistent {
public:
    CId GetClassId() override;
};

// A class the factories know that is not persistent.
class CTestNotPersistent : public CDynamic {
public:
    static const CId kClassId;
};

// Not persistent, but makes a persistent object as it is made, as a class
// may make its parts: that part is not what a load of this class gives.
class CTestHoldsPersistent : public CDynamic {
public:
    static const CId kClassId;

    CTestHoldsPersistent() : held(std::make_unique<CTestObject>()) {}
    std::unique_ptr<CTestObject> held;
};

// Registers the factories of the classes above (once per process).
void RegisterTestClasses();

// The class id's four words, as a stream starts.
Bytes ClassIdBytes(const CId& id);
Bytes Concat(std::initializer_list<Bytes> parts);
Bytes U16(uint16_t value);
Bytes U32(uint32_t value);

// A memory store holding the bytes, positioned at 0.
CPersistentMemoryBuffer* NewStore(const Bytes& bytes);
// The bytes a store holds.
Bytes StoreBytes(const CPersistentStore& store);
Bytes SaveObject(CPersistent& object);

// The result code of the CVsmException the call throws; 0 when it throws none.
int32_t ThrownCode(const std::function<void()>& call);

// The ".vsm" files in the user's private temporary folder.
std::set<std::string> TempFiles();

// Fails the test when it leaves ".vsm" files behind.
class PersistenceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    std::set<std::string> m_before;
};

} // namespace vsm::test
