// The object stream: CreateFromStore, LoadFromStore and SaveToStore.
#include "tests/persistence/PersistenceTestSupport.h"

#include "foundation/InternalClassIds.h"
#include "foundation/Memory.h"
#include "persistence/DataLocator.h"
#include "persistence/Property.h"

#include <algorithm>
#include <memory>

namespace vsm::test {
namespace {

// A record of a 32-bit integer, as a stream of version 1 holds it.
Bytes Int32Record(uint32_t id, uint32_t value) {
    // Type, id, payload length and value, 14 bytes in all. There is no property version field, so
    // the record fits only objects whose version does not call for one.
    return Concat({U16(4), U32(id), U32(4), U32(value)});
}

// Builds the 22-byte header, 16 for the class id, 2 for the version and 4 for the count, then
// appends the records. The count is passed apart from the records, so a test can declare more than
// it supplies.
Bytes Stream(const CId& classId, uint16_t version, uint32_t count,
             std::initializer_list<Bytes> records) {
    Bytes bytes = Concat({ClassIdBytes(classId), U16(version), U32(count)});
    for (const Bytes& record : records)
        bytes.insert(bytes.end(), record.begin(), record.end());
    return bytes;
}

std::unique_ptr<CPersistent> Create(const Bytes& bytes, int32_t* status,
                                    int32_t* position = nullptr) {
    std::unique_ptr<CPersistentMemoryBuffer> store(NewStore(bytes));
    std::unique_ptr<CPersistent> object(CPersistent::CreateFromStore(store.get(), status));
    // Read before the store is destroyed on return; it shows how far the reader got, also when no
    // object came back.
    if (position)
        *position = store->GetPosition();
    return object;
}

// A missing property fails the test here and also yields -1, so the caller's own comparison fails
// with it.
int32_t Int32Of(CPersistent& object, int32_t id) {
    int32_t value = -1;
    EXPECT_EQ(object.GetInt32Property(id, &value), 0) << "id " << id;
    return value;
}

// The text comes back in a buffer the caller must release with VsmDeallocate. The status is not
// checked, so a missing property reads as an empty string.
std::string StringOf(CPersistent& object, int32_t id) {
    char* text = nullptr;
    object.GetStringProperty(id, &text);
    std::string result = text ? text : "";
    VsmDeallocate(text);
    return result;
}

class ObjectStreamTest : public PersistenceTest {};

TEST_F(ObjectStreamTest, WritesTheWorkedExampleAsThirtyThreeBytes) {
    CTestObject object;
    ASSERT_EQ(object.SetBoolProperty(3, true), PROP_CREATED);
    // 22 header bytes and an 11-byte record: type 1 in two bytes, id 3 and length 1 in four bytes
    // each, then the value in one. Numbers are stored with the high byte first.
    const Bytes expected =
        Concat({ClassIdBytes(CTestObject::kClassId), U16(1), U32(1),
                Bytes{0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x01}});
    EXPECT_EQ(SaveObject(object), expected);
    EXPECT_EQ(expected.size(), 33u);
}

TEST_F(ObjectStreamTest, EmptyObjectIsTwentyTwoBytesAndReadsBack) {
    CTestObject object;
    const Bytes bytes = SaveObject(object);
    // An object without properties still writes its header, with a count of 0.
    EXPECT_EQ(bytes.size(), 22u);
    int32_t status = -1;
    auto read = Create(bytes, &status);
    ASSERT_TRUE(read);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(read->GetProperties().empty());
    EXPECT_EQ(read->GetVersion(), 1);
}

TEST_F(ObjectStreamTest, CreateRunsTheHooksAroundTheRecords) {
    int32_t status = -1;
    auto object = Create(Stream(CTestObject::kClassId, 1, 1, {Int32Record(7, 42)}), &status);
    ASSERT_TRUE(object);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Int32Of(*object, 7), 42);
    // The cast relies on the class id in the stream having selected CTestObject. The list pins the
    // order: PreLoad first, PostLoad last, and neither called twice.
    EXPECT_EQ(static_cast<CTestObject&>(*object).calls,
              (std::vector<std::string>{"PreLoad", "PostLoad"}));
}

TEST_F(ObjectStreamTest, UnknownOrNonPersistentClassGivesStatusTwoAfterTheClassId) {
    for (const CId& classId :
         {CId(1, 2, 3, 4), CTestNotPersistent::kClassId, CTestHoldsPersistent::kClassId}) {
        int32_t status = -1;
        int32_t position = -1;
        auto object = Create(Stream(classId, 1, 1, {Int32Record(7, 42)}), &status, &position);
        EXPECT_FALSE(object);
        EXPECT_EQ(status, 2);
        // Reading stops right after the 16-byte class id. Version, count and records are still
        // ahead in the store, so the next read from it would not start at a new object.
        EXPECT_EQ(position, 16);
    }
}

TEST_F(ObjectStreamTest, LoadIntoAnotherClassLeavesTheObjectUntouched) {
    CTestObject object;
    object.SetInt32Property(7, 1);
    object.SetVersion(1);
    // The stream is well formed and differs in version and in property 7, so a load that compared
    // the class too late would show in either of them.
    std::unique_ptr<CPersistentMemoryBuffer> store(
        NewStore(Stream(CPresetObject::kClassId, 5, 1, {Int32Record(7, 2)})));
    int32_t status = -1;
    CPersistent::LoadFromStore(&object, store.get(), &status);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(store->GetPosition(), 16);
    EXPECT_EQ(Int32Of(object, 7), 1);
    EXPECT_EQ(object.GetVersion(), 1);
    // Not even PreLoad may run before the class has been accepted.
    EXPECT_TRUE(object.calls.empty());
}

TEST_F(ObjectStreamTest, LoadMergesAndTakesTheStreamVersionWithoutHooks) {
    CTestObject object;
    object.SetInt32Property(7, 1);
    object.SetInt32Property(8, 2);
    // The stream names id 8 only. Property 7 must survive, because loading into an existing object
    // merges and does not clear first.
    std::unique_ptr<CPersistentMemoryBuffer> store(
        NewStore(Stream(CTestObject::kClassId, 1, 1, {Int32Record(8, 20)})));
    int32_t status = -1;
    CPersistent::LoadFromStore(&object, store.get(), &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Int32Of(object, 7), 1);
    EXPECT_EQ(Int32Of(object, 8), 20);
    // Only CreateFromStore runs PreLoad and PostLoad; code that relies on them gets no call when a
    // stream is merged into a living object.
    EXPECT_TRUE(object.calls.empty());
}

TEST_F(ObjectStreamTest, LegacyClipEventIdReadsAsTheCurrentOne) {
    const CId legacy(0x5AFAB4C7, 0xAD8111D2, 0x8FDF0010, 0x4BD0F194);
    int32_t status = -1;
    auto object = Create(Stream(legacy, 1, 0, {}), &status);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->GetClassId(), INTERNAL_CLSID_VESMAR_CLIP_EVENT);
    // The old id is accepted on reading but not written again: the first 16 bytes of the saved
    // stream are the current id.
    const Bytes saved = SaveObject(*object);
    EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 16),
              ClassIdBytes(INTERNAL_CLSID_VESMAR_CLIP_EVENT));

    // Loading into an existing object must translate the old id before comparing classes, or this
    // would end with status 2 as for a foreign class.
    CTestClipEvent existing;
    std::unique_ptr<CPersistentMemoryBuffer> store(
        NewStore(Stream(legacy, 1, 1, {Int32Record(6, 9)})));
    CPersistent::LoadFromStore(&existing, store.get(), &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Int32Of(existing, 6), 9);
}

TEST_F(ObjectStreamTest, SkipsRecordsOfUnknownTypeWhole) {
    // The declared length, 3 here and 0 in the next record, is all the reader has to find the
    // following record of an unknown type.
    const Bytes unknown0 = Concat({U16(0), U32(50), U32(3), Bytes{1, 2, 3}});
    const Bytes unknown99 = Concat({U16(99), U32(51), U32(0)});
    // The library's registry ends at the fade, so it skips pathname and file
    // records the same way.
    const Bytes pathname = Concat({U16(19), U32(52), U32(9), U32(2), U32(1), Bytes{'x'}});
    int32_t status = -1;
    // The count of 5 includes the records that get skipped. Property 2 comes last, so its value
    // shows that each skip ended on a record boundary.
    auto object =
        Create(Stream(CTestObject::kClassId, 1, 5,
                      {Int32Record(1, 11), unknown0, unknown99, pathname, Int32Record(2, 22)}),
               &status);
    ASSERT_TRUE(object);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Int32Of(*object, 1), 11);
    EXPECT_EQ(Int32Of(*object, 2), 22);
    EXPECT_FALSE(object->FindProperty(50));
    EXPECT_FALSE(object->FindProperty(51));
#ifdef VSM_CONTROL_BUILD
    // With VSM_CONTROL_BUILD defined the pathname type is known, so the same record becomes a
    // property.
    EXPECT_TRUE(object->FindProperty(52));
#else
    EXPECT_FALSE(object->FindProperty(52));
#endif
}

TEST_F(ObjectStreamTest, PropertyVersionFieldOnlyInsideObjectsAboveVersionOne) {
    struct Case {
        uint16_t version;
        bool withField;
    };
    // The version is compared as a signed 16-bit number: 0x7FFF is 32767 and has the field, while
    // 0x8000 is -32768 and 0xFFFF is -1, so they are not above 1.
    for (const Case& c : {Case{1, false}, Case{0, false}, Case{2, true}, Case{0x7FFF, true},
                          Case{0x8000, false}, Case{0xFFFF, false}}) {
        // The field is two bytes between id and length. A reader that took it wrongly would read
        // the length from the wrong place and miss the records that follow.
        const Bytes field = c.withField ? U16(1) : Bytes();
        const Bytes known = Concat({U16(4), U32(1), field, U32(4), U32(77)});
        // The field must be consumed before the type is looked up or skipped, since unknown types
        // carry it too.
        const Bytes unknown = Concat({U16(42), U32(2), field, U32(2), Bytes{9, 9}});
        const Bytes last = Concat({U16(4), U32(3), field, U32(4), U32(88)});
        int32_t status = -1;
        auto object =
            Create(Stream(CTestObject::kClassId, c.version, 3, {known, unknown, last}), &status);
        ASSERT_TRUE(object) << "version " << c.version;
        EXPECT_EQ(status, 0);
        // The stored version stays as it was in the stream: 0xFFFF reads back as 65535, although
        // it counts as negative when the field is decided.
        EXPECT_EQ(object->GetVersion(), c.version);
        EXPECT_EQ(Int32Of(*object, 1), 77);
        EXPECT_EQ(Int32Of(*object, 3), 88);
    }
}

TEST_F(ObjectStreamTest, ObjectAboveVersionOneIsWrittenSoItReadsBack) {
    CTestObject object;
    // From version 2 on the writer must add the property version field to each record, because the
    // reader will expect it.
    object.SetVersion(2);
    object.SetInt32Property(1, 5);
    object.SetStringProperty(2, "text");
    int32_t status = -1;
    auto read = Create(SaveObject(object), &status);
    ASSERT_TRUE(read);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read->GetVersion(), 2);
    EXPECT_EQ(Int32Of(*read, 1), 5);
    EXPECT_EQ(StringOf(*read, 2), "text");
}

TEST_F(ObjectStreamTest, LaterRecordOfTheSameIdReplacesTheEarlier) {
    int32_t status = -1;
    auto object = Create(
        Stream(CTestObject::kClassId, 1, 2, {Int32Record(5, 1), Int32Record(5, 2)}), &status);
    ASSERT_TRUE(object);
    // Two records were counted and read, but an id has one place in the list; the second value
    // replaces the first and does not sit beside it.
    EXPECT_EQ(object->GetProperties().size(), 1u);
    EXPECT_EQ(Int32Of(*object, 5), 2);
}

TEST_F(ObjectStreamTest, StreamPropertyReplacesOneFromTheConstructor) {
    // A text payload holds its own length and then the characters, without a terminator: 4 + 3 = 7
    // bytes.
    const Bytes name = Concat({U16(8), U32(12), U32(7), U32(3), Bytes{'n', 'e', 'w'}});
    int32_t status = -1;
    auto object = Create(Stream(CPresetObject::kClassId, 1, 1, {name}), &status);
    ASSERT_TRUE(object);
    EXPECT_EQ(StringOf(*object, 12), "new");
}

TEST_F(ObjectStreamTest, LoadKeepsTheLocalPathOfDataLocatorsOnly) {
    // The id decides, not the record type: 37 and 38 keep their local path, while 60 holds the
    // same kind of property and loses it.
    for (int32_t id : {37, 38, 60}) {
        CTestObject object;
        DataLocator local;
        local.medium = 1;
        local.size = 10;
        local.path.SetPath("/cache/local.wav");
        ASSERT_EQ(object.SetDataLocatorProperty(id, local), PROP_CREATED);

        // The 16 payload bytes are four 32-bit words: medium, size and two for the time. No path
        // is in the stream, so a kept one can only come from the property being replaced.
        const Bytes record =
            Concat({U16(14), U32(id), U32(16), U32(2), U32(500), U32(0x0065020F), U32(0x000C2238)});
        std::unique_ptr<CPersistentMemoryBuffer> store(
            NewStore(Stream(CTestObject::kClassId, 1, 1, {record})));
        int32_t status = -1;
        CPersistent::LoadFromStore(&object, store.get(), &status);
        ASSERT_EQ(status, 0);

        DataLocator loaded;
        ASSERT_EQ(object.GetDataLocatorProperty(id, &loaded), 0);
        EXPECT_EQ(loaded.medium, 2);
        EXPECT_EQ(loaded.size, 500);
        // The upper half of the first time word, 0x0065, is 101, and the last byte of the second,
        // 0x38, is 56.
        EXPECT_EQ(loaded.modificationTime.tm_year, 101);
        EXPECT_EQ(loaded.modificationTime.tm_sec, 56);
        EXPECT_EQ(std::string(loaded.path.GetPath()), id == 60 ? "" : "/cache/local.wav")
            << "id " << id;
    }
}

TEST_F(ObjectStreamTest, SurplusPayloadIsSkipped) {
    // The length says 14, but an integer needs 4. The reader must move on by the declared length,
    // or the ten 0xEE bytes would be taken for the next record.
    const Bytes padded = Concat({U16(4), U32(1), U32(14), U32(7), Bytes(10, 0xEE)});
    int32_t status = -1;
    auto object = Create(Stream(CTestObject::kClassId, 1, 2, {padded, Int32Record(2, 8)}), &status);
    ASSERT_TRUE(object);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Int32Of(*object, 1), 7);
    EXPECT_EQ(Int32Of(*object, 2), 8);
}

TEST_F(ObjectStreamTest, WritesPropertiesInAscendingIdOrder) {
    CTestObject object;
    // Set out of order on purpose; the bytes expected below have the ids ascending, so equal
    // contents give equal streams however they were set.
    for (int32_t id : {30, 2, 17, 9})
        object.SetInt32Property(id, id);
    const Bytes expected =
        Stream(CTestObject::kClassId, 1, 4,
               {Int32Record(2, 2), Int32Record(9, 9), Int32Record(17, 17), Int32Record(30, 30)});
    EXPECT_EQ(SaveObject(object), expected);
}

TEST_F(ObjectStreamTest, SavedObjectsFollowOneAnotherInOneStore) {
    CTestObject first;
    first.SetInt32Property(1, 1);
    CTestObject second;
    second.SetStringProperty(2, "second");
    CPersistentMemoryBuffer store(256);
    first.SaveToStore(&store);
    second.SaveToStore(&store);
    // Saving leaves the position behind the last byte written, so reading has to go back to the
    // start first.
    store.ResetPosition();
    int32_t status = -1;
    std::unique_ptr<CPersistent> a(CPersistent::CreateFromStore(&store, &status));
    std::unique_ptr<CPersistent> b(CPersistent::CreateFromStore(&store, &status));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(Int32Of(*a, 1), 1);
    EXPECT_EQ(StringOf(*b, 2), "second");
    // Objects have no separator or total length; each reader must stop exactly at its last record
    // for the next object to be found.
    EXPECT_EQ(store.GetPosition(), store.GetSize());
}

// A loaded object keeps its list where its properties are; the list must
// still grow and take properties in the middle long after the load, merges
// included, and save as any other.
TEST_F(ObjectStreamTest, LoadedObjectTakesManyMorePropertiesAfterTheLoad) {
    int32_t status = -1;
    auto object = Create(
        Stream(CTestObject::kClassId, 1, 2, {Int32Record(100, 1), Int32Record(200, 2)}), &status);
    ASSERT_TRUE(object);
    // Ids from both ends inward, so that most land between others.
    for (int32_t i = 0; i < 150; ++i) {
        // Even i gives 1, 3, up to 149 and odd i gives 299, 297, down to 151. These are 150
        // different odd ids, so the loaded 100 and 200 are not overwritten.
        const int32_t id = i % 2 ? 300 - i : 1 + i;
        object->SetInt32Property(id, id * 3);
        if (i % 40 == 0)
            object->SetStringProperty(1000 + i, "a text long enough to leave a short string");
    }
    // Id 150 is still free and falls between 149 and 151, so the merge has to insert in the middle
    // of the grown list.
    std::unique_ptr<CPersistentMemoryBuffer> merge(
        NewStore(Stream(CTestObject::kClassId, 1, 1, {Int32Record(150, 7)})));
    CPersistent::LoadFromStore(object.get(), merge.get(), &status);
    EXPECT_EQ(status, 0);

    const auto& properties = object->GetProperties();
    EXPECT_EQ(Int32Of(*object, 100), 1);
    EXPECT_EQ(Int32Of(*object, 149), 447);
    EXPECT_EQ(Int32Of(*object, 151), 453);
    EXPECT_EQ(Int32Of(*object, 200), 2);
    // Two loaded, 150 integers, four texts (i = 0, 40, 80 and 120) and one merged make 157. The
    // count also rules out duplicates, which the sort check below would let pass.
    EXPECT_EQ(properties.size(), 2u + 150u + 4u + 1u);
    EXPECT_EQ(Int32Of(*object, 150), 7);
    EXPECT_EQ(StringOf(*object, 1120), "a text long enough to leave a short string");
    EXPECT_TRUE(
        std::is_sorted(properties.begin(), properties.end(),
                       [](const auto& a, const auto& b) { return a->GetId() < b->GetId(); }));
    auto copy = Create(SaveObject(*object), &status);
    ASSERT_TRUE(copy);
    EXPECT_EQ(SaveObject(*copy), SaveObject(*object));
}

TEST_F(ObjectStreamTest, IdOutsideItsRangeIsRefusedAndSkipped) {
    // 0x10003 has 3 as its low 16 bits: an id shortened before the range check would overwrite
    // property 3, which is why the object holds one.
    for (uint32_t badId : {0u, 0x8000u, 0xFFFFFFFFu, 0x10003u}) {
        CTestObject object;
        object.SetInt32Property(3, 1);
        std::unique_ptr<CPersistentMemoryBuffer> store(
            NewStore(Stream(CTestObject::kClassId, 1, 3,
                            {Int32Record(1, 10), Int32Record(badId, 99), Int32Record(2, 20)})));
        int32_t status = -1;
        CPersistent::LoadFromStore(&object, store.get(), &status);
        // Status 6 does not mean that loading stopped at the bad record: the one after it is still
        // read, and both good values stay in the object.
        EXPECT_EQ(status, 6);
        EXPECT_EQ(object.GetProperties().size(), 3u);
        EXPECT_EQ(Int32Of(object, 1), 10);
        EXPECT_EQ(Int32Of(object, 2), 20);
        // The refused id never reached another property or the modified flag.
        EXPECT_EQ(Int32Of(object, 3), 1);
        // Property 3 was set by the test and may be marked as modified; values that come from a
        // stream must not be.
        for (const auto& property : object.GetProperties())
            EXPECT_FALSE(property->IsModified() && property->GetId() != 3);
    }
}

TEST_F(ObjectStreamTest, EveryCutOfAStreamEndsWithAStatus) {
    CTestObject object;
    object.SetInt32Property(1, 1);
    object.SetStringProperty(2, "some text");
    object.SetBlobProperty(3, "blob", 4);
    const Bytes whole = SaveObject(object);
    // Covers cuts between records too. At 36 bytes the header and the integer record are whole,
    // and only the count of 3 tells that something is missing. Cuts inside the class id must give
    // 6 as well, not the 2 of an unknown class.
    for (size_t length = 0; length < whole.size(); ++length) {
        int32_t status = -1;
        auto read = Create(Bytes(whole.begin(), whole.begin() + length), &status);
        EXPECT_FALSE(read) << "cut at " << length;
        EXPECT_TRUE(status == 6) << "cut at " << length << " status " << status;
    }
}

TEST_F(ObjectStreamTest, ImpossibleCountEndsWithTheStream) {
    int32_t status = -1;
    // The loop has to end with the data, not with the count. Taken as signed, the count would be
    // -1, and a loop that then read nothing would report success.
    auto object =
        Create(Stream(CTestObject::kClassId, 1, 0xFFFFFFFF, {Int32Record(1, 1)}), &status);
    EXPECT_FALSE(object);
    EXPECT_EQ(status, 6);

    CTestObject existing;
    std::unique_ptr<CPersistentMemoryBuffer> store(
        NewStore(Stream(CTestObject::kClassId, 1, 0xFFFFFFFF, {Int32Record(1, 1)})));
    // Unlike CreateFromStore, which returns no object after a broken stream, loading into an
    // existing object does not roll back.
    CPersistent::LoadFromStore(&existing, store.get(), &status);
    EXPECT_EQ(status, 6);
    // What was read before the stream ended stays.
    EXPECT_EQ(Int32Of(existing, 1), 1);
}

TEST_F(ObjectStreamTest, PayloadLengthBeyondTheStreamIsRefused) {
    // A text claiming more bytes than remain, and a record size that does.
    const Bytes longText = Concat({U16(8), U32(1), U32(8), U32(0x7FFFFFF0), Bytes{'a', 'b'}});
    // The integer itself can be read in full; it is the surplus the length claims that runs past
    // the end.
    const Bytes longSize = Concat({U16(4), U32(1), U32(0x7FFFFFF0), U32(1)});
    for (const Bytes& record : {longText, longSize}) {
        int32_t status = -1;
        auto object = Create(Stream(CTestObject::kClassId, 1, 1, {record}), &status);
        EXPECT_FALSE(object);
        EXPECT_EQ(status, 6);
    }
}

} // namespace
} // namespace vsm::test
