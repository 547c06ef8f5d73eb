// The memory of objects read from a stream: what a loaded project holds beside
// its stream, and objects freed in any order, on any thread, while others load.
#include "tests/persistence/PersistenceTestSupport.h"

#include "foundation/Factory.h"
#include "foundation/Memory.h"
#include "foundation/VsmEditRate.h"
#include "persistence/PropertyIds.h"
#include "tests/support/AllocationHook.h"
#include "tests/support/ObjectModelShapes.h"

#include <cstddef>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vsm::test {
namespace {

const CId kPlainClassId(0x0BE4C401, 1, 2, 3);

// A bag and nothing more, so that what it holds is the bag's own.
class CPlainObject : public CPersistent {
public:
    CId GetClassId() override { return kPlainClassId; }
};

CFactory<CPlainObject>& PlainFactory() {
    static CFactory<CPlainObject> factory(kPlainClassId);
    return factory;
}

// A stream of that many filled objects, one after another.
std::unique_ptr<CPersistentMemoryBuffer> StreamOf(int objects) {
    PlainFactory();
    auto store = std::make_unique<CPersistentMemoryBuffer>(1 << 16);
    for (int i = 0; i < objects; ++i) {
        CPlainObject object;
        FillLikeAnObjectModelObject(object, i);
        object.SaveToStore(store.get());
    }
    store->ResetPosition();
    return store;
}

std::unique_ptr<CPersistent> Load(CPersistentStore& store) {
    int32_t status = -1;
    std::unique_ptr<CPersistent> object(CPersistent::CreateFromStore(&store, &status));
    EXPECT_EQ(status, 0);
    return object;
}

// The object's index, read back through its properties.
int IndexOf(CPersistent& object) {
    CId id;
    EXPECT_EQ(object.GetVesmarIdProperty(PROP_OBJECT_ID, &id), 0);
    char* name = nullptr;
    EXPECT_EQ(object.GetStringProperty(PROP_NAME, &name), 0);
    const std::string text = name ? name : "";
    VsmDeallocate(name);
    EXPECT_EQ(text, "Track " + std::to_string(id.GetD4()));
    return static_cast<int>(id.GetD4());
}

// Adds up the bytes operator new hands out on this thread.
class CHeapBytes final : public AllocationHook {
public:
    bool Allow(std::size_t bytes, Allocator allocator) noexcept override {
        if (allocator == Allocator::New)
            m_bytes += bytes;
        return true;
    }
    std::size_t Bytes() const { return m_bytes; }

private:
    std::size_t m_bytes = 0;
};

class ObjectMemoryTest : public PersistenceTest {};

// A project's objects stay loaded together: what they take from the heap is
// held for as long as the project is open. One block of its own per object
// held over three and a half times the stream; calendar times held whole,
// identifier objects and texts in heap blocks of their own two and a half.
TEST_F(ObjectMemoryTest, LoadedObjectsHoldAtMostTwiceTheirStream) {
    if (!AllocationHook::Available())
        GTEST_SKIP() << "the sanitizer's allocator cannot be watched";
    constexpr int kObjects = 3000;
    auto store = StreamOf(kObjects);
    std::vector<std::unique_ptr<CPersistent>> loaded;
    loaded.reserve(kObjects);
    CHeapBytes heap;
    {
        ScopedAllocationHook watching(heap);
        for (int i = 0; i < kObjects; ++i)
            loaded.push_back(Load(*store));
    }
    ASSERT_EQ(store->GetPosition(), store->GetSize());
    EXPECT_LE(heap.Bytes(), 2u * static_cast<std::size_t>(store->GetSize()));
    EXPECT_EQ(IndexOf(*loaded.front()), 0);
    EXPECT_EQ(IndexOf(*loaded.back()), kObjects - 1);
}

// An object read and freed before the next is read, as a merge's or a
// refused download's, gives its memory to the next one.
TEST_F(ObjectMemoryTest, ObjectsFreedOneByOneTakeNoNewMemory) {
    if (!AllocationHook::Available())
        GTEST_SKIP() << "the sanitizer's allocator cannot be watched";
    constexpr int kObjects = 3000;
    auto store = StreamOf(kObjects);
    Load(*store);
    CHeapBytes heap;
    {
        ScopedAllocationHook watching(heap);
        for (int i = 1; i < kObjects; ++i)
            Load(*store);
    }
    // Each object's own allocation alone: its texts, long ones too, are in
    // the block its properties take.
    EXPECT_LE(heap.Bytes(), (kObjects - 1) * sizeof(CPlainObject));
}

// Objects that shared memory go one at a time, in any order and on any
// thread, while this thread reads more, changes them and merges into them.
TEST_F(ObjectMemoryTest, ObjectsGoInAnyOrderOnAnyThreadWhileOthersLoad) {
    constexpr int kObjects = 4000;
    auto store = StreamOf(kObjects);
    std::vector<std::unique_ptr<CPersistent>> first;
    for (int i = 0; i < kObjects / 2; ++i)
        first.push_back(Load(*store));
    // Every other one goes now, the rest on another thread below.
    std::vector<std::unique_ptr<CPersistent>> elsewhere;
    for (int i = 0; i < kObjects / 2; ++i) {
        if (i % 2)
            first[i].reset();
        else
            elsewhere.push_back(std::move(first[i]));
    }
    std::thread freeing([objects = std::move(elsewhere)]() mutable {
        for (auto it = objects.rbegin(); it != objects.rend(); ++it)
            it->reset();
    });
    std::vector<std::unique_ptr<CPersistent>> second;
    for (int i = kObjects / 2; i < kObjects; ++i) {
        second.push_back(Load(*store));
        // A grown list and a replaced property of an object read before.
        CPersistent& object = *second.back();
        EXPECT_EQ(object.SetInt32Property(PROP_LENGTH, i), PROP_CHANGED);
        for (int32_t id = 1001; id < 1030; id += 2)
            object.SetInt32Property(id, id);
    }
    freeing.join();
    std::unique_ptr<CPersistentMemoryBuffer> change(NewStore(SaveObject(*second.front())));
    int32_t status = -1;
    CPersistent::LoadFromStore(second.back().get(), change.get(), &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(IndexOf(*second.back()), kObjects / 2);
    for (int i = 0; i + 1 < static_cast<int>(second.size()); ++i) {
        ASSERT_EQ(IndexOf(*second[i]), kObjects / 2 + i);
        int32_t length = 0;
        EXPECT_EQ(second[i]->GetInt32Property(PROP_LENGTH, &length), 0);
        EXPECT_EQ(length, kObjects / 2 + i);
    }
}

} // namespace
} // namespace vsm::test
