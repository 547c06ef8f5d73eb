// Blobs in memory and in spill files.
#include "tests/persistence/PersistenceTestSupport.h"

#include "foundation/ErrorCodes.h"
#include "foundation/Memory.h"
#include "foundation/PersistentFile.h"
#include "foundation/VsmException.h"
#include "persistence/BlobProperty.h"
#include "persistence/PropertyRegistry.h"
#include "tests/support/AllocationHook.h"
#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vsm::test {
namespace {

class BlobPropertyTest : public PersistenceTest {};

// Builds one blob record by hand (id, declared length, payload) and reads it through the registry.
// The declared length counts the payload's own size word, so 100000 value bytes are announced as
// 100004. Callers pass a wrong length, or a shortened payload, to get a damaged record.
std::unique_ptr<CBlobProperty> LoadBlob(int32_t id, const Bytes& payload, uint32_t declared) {
    // The store dies when this function returns, so whatever a test reads from the blob later
    // comes from the property's own block or spill file.
    std::unique_ptr<CPersistentMemoryBuffer> store(
        NewStore(Concat({U32(static_cast<uint32_t>(id)), U32(declared), payload})));
    // A refused record yields a null pointer, which passes through the cast and lets callers test
    // for the refusal.
    return std::unique_ptr<CBlobProperty>(
        static_cast<CBlobProperty*>(CreatePropertyFromStore(store.get(), PROPERTY_TYPE_BLOB, 1)));
}

// Makes a size word followed by a pattern that repeats after 256 bytes, since each product is cut
// to eight bits: byte 19 is 247 and byte 20 is 260 - 256 = 4. Shifted or swapped pieces therefore
// show up in a comparison. The value itself starts at offset 4.
Bytes Payload(uint32_t size) {
    Bytes bytes = U32(size);
    for (uint32_t i = 0; i < size; ++i)
        bytes.push_back(static_cast<uint8_t>(i * 13));
    return bytes;
}

TEST_F(BlobPropertyTest, SpilledIdKeepsItsBytesOnlyInAFile) {
    const auto before = TempFiles();
    auto blob = LoadBlob(PROP_DATA, Payload(100000), 100004);
    ASSERT_TRUE(blob);
    // The size still has to be known although GetData has no block to hand out; a caller cannot
    // take the null pointer as a sign of an empty blob.
    EXPECT_EQ(blob->GetBlobSize(), 100000);
    EXPECT_EQ(blob->GetData(), nullptr);
    const std::string path = blob->GetSpillPath();
    // Has to stop the test here, because taking the last four characters of an empty path would
    // throw from substr.
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.substr(path.size() - 4), ".vsm");
    EXPECT_EQ(TempFiles().size(), before.size() + 1);
    const Bytes payload = Payload(100000);
    // The file holds the bare value, so the expected text skips the four-byte size word at the
    // front of the payload.
    EXPECT_EQ(readFile(path), std::string(payload.begin() + 4, payload.end()));

    // The saver copies the file back into the record.
    CPersistentMemoryBuffer out(1024);
    // DoSave writes the declared length, the size word and the value, 4 + 4 + 100000 bytes, and
    // leaves the id to its caller. The buffer starts at 1024 bytes and has to grow on the way.
    blob->DoSave(&out);
    EXPECT_EQ(StoreBytes(out), Concat({U32(100004), Payload(100000)}));

    // The property owns its spill file: destroying it must bring the list of temporary files back
    // to exactly what it was before the load.
    blob.reset();
    EXPECT_EQ(TempFiles(), before);
}

TEST_F(BlobPropertyTest, SettingASpilledBlobTwiceLeavesOneFile) {
    const auto before = TempFiles();
    CTestObject object;
    ASSERT_EQ(object.SetBlobProperty(PROP_DATA, "first value", 11), PROP_CREATED);
    // The second value is shorter than the first (6 bytes against 11), so a file rewritten in
    // place without being cut would give back "secondalue" with its old tail.
    EXPECT_EQ(object.SetBlobProperty(PROP_DATA, "second", 6), PROP_CHANGED);
    EXPECT_EQ(TempFiles().size(), before.size() + 1);
    char buffer[16] = {};
    // Goes in as the buffer's room and comes back as the number of bytes read, so it must be set
    // again before each call.
    int32_t size = sizeof buffer;
    EXPECT_EQ(object.GetBlobProperty(PROP_DATA, buffer, &size), 0);
    EXPECT_EQ(size, 6);
    EXPECT_EQ(std::string(buffer, 6), "second");
}

TEST_F(BlobPropertyTest, IdFortyFourSpillsOnlyInTheControlApplication) {
    // The same record is loaded in both builds; the id and the build decide between block and
    // file, not the length of ten bytes.
    auto blob = LoadBlob(44, Payload(10), 14);
    ASSERT_TRUE(blob);
#ifdef VSM_CONTROL_BUILD
    EXPECT_FALSE(blob->GetSpillPath().empty());
    EXPECT_EQ(blob->GetData(), nullptr);
#else
    EXPECT_TRUE(blob->GetSpillPath().empty());
    EXPECT_NE(blob->GetData(), nullptr);
#endif
}

TEST_F(BlobPropertyTest, BlobsAmongOtherRecordsOfAnObjectStreamReadBackWhole) {
    // In memory, empty and spilled blobs between other records: each value
    // comes back, and the object writes the same bytes again.
    CTestObject object;
    object.SetInt32Property(1, 11);
    object.SetBlobProperty(2, "abcde", 5);
    // Id 3 gets a value first because an empty in-memory blob cannot be created from nothing: the
    // setter refuses with 0x88140106 while there is no block. Once the ten-byte block exists, the
    // empty value on the next line is accepted.
    object.SetBlobProperty(3, "0123456789", 10);
    object.SetBlobProperty(3, "", 0);
    object.SetBlobProperty(PROP_DATA, "spilled bytes", 13);
    object.SetInt32Property(PROP_DATA + 1, 22);
    const Bytes saved = SaveObject(object);

    std::unique_ptr<CPersistentMemoryBuffer> store(NewStore(saved));
    int32_t status = -1;
    std::unique_ptr<CPersistent> loaded(CPersistent::CreateFromStore(store.get(), &status));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(status, 0);
    // The reader must stop exactly at the end of the object. A blob that took too many or too few
    // bytes would also misplace the records after it.
    EXPECT_EQ(store->GetPosition(), static_cast<int32_t>(saved.size()));
    // An empty blob read from a stream holds no block to hand out.
    const struct {
        int32_t id;
        int32_t code;
        std::string value;
    } blobs[] = {{2, 0, "abcde"}, {3, VsmCode(0x8414010D), ""}, {PROP_DATA, 0, "spilled bytes"}};
    for (const auto& blob : blobs) {
        char buffer[16] = {};
        int32_t size = sizeof buffer;
        EXPECT_EQ(loaded->GetBlobProperty(blob.id, buffer, &size), blob.code) << blob.id;
        // On a refused read the buffer and size are not compared; for id 3 the check is the code
        // here and the size of 0 below.
        if (blob.code == 0) {
            EXPECT_EQ(std::string(buffer, static_cast<size_t>(size)), blob.value) << blob.id;
        }
        // Starts at -1 so that a call which succeeds without storing a size cannot pass for the
        // empty blob's 0.
        int32_t held = -1;
        EXPECT_EQ(loaded->GetBlobSizeProperty(blob.id, &held), 0) << blob.id;
        EXPECT_EQ(held, static_cast<int32_t>(blob.value.size())) << blob.id;
    }
    EXPECT_FALSE(
        static_cast<CBlobProperty*>(loaded->FindProperty(PROP_DATA))->GetSpillPath().empty());
    int32_t last = 0;
    // This record was set after the spilled blob, and its value shows that reading went on at the
    // right place once the payload had gone to a file.
    EXPECT_EQ(loaded->GetInt32Property(PROP_DATA + 1, &last), 0);
    EXPECT_EQ(last, 22);
    EXPECT_EQ(SaveObject(*loaded), saved);
}

TEST_F(BlobPropertyTest, LoadedBlobsOfEveryLengthKeepTheirBytesAndTakeNewValues) {
    // Read from bytes in memory, and through the store's reads (a class of
    // its own keeps the bytes to the store).
    class CStoreReads : public CPersistentMemoryBuffer {
    public:
        CStoreReads() : CPersistentMemoryBuffer(256) {}
    };
    // Makes a value whose bytes step by 7 from the seed, cut to eight bits. Different seeds give
    // different first bytes, so two values cannot be mistaken for each other even at length 1.
    const auto value = [](size_t size, uint8_t seed) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(seed + i * 7);
        return bytes;
    };
    // Asks for the size first and makes the buffer exactly that long, so a size reported too small
    // makes the comparison fail, as does a read that changes the size's meaning. It also serves
    // for empty values, where the string's data pointer is still not null.
    const auto blobOf = [](CPersistent& object) {
        int32_t size = 0;
        object.GetBlobSizeProperty(5, &size);
        std::string bytes(static_cast<size_t>(size), '\0');
        EXPECT_EQ(object.GetBlobProperty(5, bytes.data(), &size), 0);
        return bytes;
    };
    // Beside their property and beyond a shared block's room (32 KiB).
    const size_t lengths[] = {1, 3, 4, 7, 8, 9, 100, 5000, 40000};
    for (const bool storeReads : {false, true}) {
        // Loaded one after another, as a project's objects are, and all kept.
        std::vector<std::unique_ptr<CPersistent>> loaded;
        for (const size_t length : lengths) {
            CTestObject object;
            // The seed is the length cut to eight bits, for example 5000 gives 136 and 40000 gives
            // 64. The check further down rebuilds the value from the length alone.
            const std::string bytes = value(length, static_cast<uint8_t>(length));
            object.SetBlobProperty(5, bytes.data(), static_cast<int32_t>(length));
            // Placed behind the blob to show that the reader finds the next record whatever the
            // blob's length, including lengths that are not whole words such as 3, 7 and 9.
            object.SetInt32Property(6, static_cast<int32_t>(length));
            const Bytes saved = SaveObject(object);
            std::unique_ptr<CPersistentMemoryBuffer> store(
                storeReads ? new CStoreReads : new CPersistentMemoryBuffer(256));
            store->Write(saved.data(), 1, static_cast<unsigned int>(saved.size()));
            // Writing leaves the position behind the bytes, and CreateFromStore reads from the
            // current position, so it has to go back first.
            store->ResetPosition();
            int32_t status = -1;
            loaded.emplace_back(CPersistent::CreateFromStore(store.get(), &status));
            ASSERT_TRUE(loaded.back()) << length;
            EXPECT_EQ(status, 0) << length;
        }
        // Checks begin after all nine objects are loaded and their stores are gone. A blob that
        // still pointed into its store, or into room that a later load reused, would show wrong
        // bytes here.
        for (size_t i = 0; i < loaded.size(); ++i) {
            const size_t length = lengths[i];
            CPersistent& object = *loaded[i];
            EXPECT_EQ(blobOf(object), value(length, static_cast<uint8_t>(length)))
                << length << (storeReads ? " through the store" : "");
            int32_t next = 0;
            EXPECT_EQ(object.GetInt32Property(6, &next), 0);
            EXPECT_EQ(next, static_cast<int32_t>(length)) << "the record after the blob";
            // A value that fits the block read, then one that does not.
            for (const size_t size : {length / 2, 2 * length + 1}) {
                // For a loaded length of 8 the new sizes are 4 and 17; for length 1 they are 0 and
                // 3, so the empty value is covered too. Seed 99 equals none of the loaded seeds,
                // which keeps old bytes from passing as new ones.
                const std::string bytes = value(size, 99);
                // The empty value is accepted here because a loaded blob of at least one byte
                // already holds a block.
                ASSERT_EQ(object.SetBlobProperty(5, bytes.data(), static_cast<int32_t>(size)),
                          PROP_CHANGED);
                EXPECT_EQ(blobOf(object), bytes) << length << " then " << size;
            }
        }
    }
}

TEST_F(BlobPropertyTest, ALoadedBlobWithoutMemoryRefusesTheObject) {
    if (!AllocationHook::Available())
        GTEST_SKIP() << "the sanitizer's allocator cannot be watched";
    // Refuses the blocks of a large blob, whichever allocator it asks.
    class CRefuseLarge final : public AllocationHook {
    public:
        // Lets small requests through, so the object and its other parts can still be made while a
        // request for 40000 bytes or more fails.
        bool Allow(std::size_t bytes, Allocator) noexcept override { return bytes < 40000; }
    };
    CTestObject object;
    // Exactly the hook's limit: a block for this value is the smallest request that is refused.
    const std::string bytes(40000, 'b');
    object.SetBlobProperty(5, bytes.data(), static_cast<int32_t>(bytes.size()));
    object.SetInt32Property(6, 1);
    const Bytes saved = SaveObject(object);
    // The second round loads the same bytes without the hook and must succeed, which shows that
    // the refusal comes from memory and not from the record.
    for (const bool refused : {true, false}) {
        // Built before the hook is set, since the store itself needs a block larger than the limit
        // for the saved object.
        std::unique_ptr<CPersistentMemoryBuffer> store(NewStore(saved));
        int32_t status = -1;
        std::unique_ptr<CPersistent> loaded;
        {
            CRefuseLarge refusing;
            // Declared after the hook it refers to, so it is destroyed first. The optional stays
            // empty in the round that refuses nothing.
            std::optional<ScopedAllocationHook> watching;
            if (refused)
                watching.emplace(refusing);
            loaded.reset(CPersistent::CreateFromStore(store.get(), &status));
        }
        EXPECT_EQ(loaded == nullptr, refused);
        EXPECT_EQ(status, refused ? CPersistent::kStatusBadRecord : CPersistent::kStatusOk);
        // Even a refused object is read to its end, leaving the position where a following object
        // in the same stream would begin.
        EXPECT_EQ(store->GetPosition(), static_cast<int32_t>(saved.size())) << "read to its end";
    }
}

TEST_F(BlobPropertyTest, MemoryBlockIsReusedWhileValuesFit) {
    CTestObject object;
    ASSERT_EQ(object.SetBlobProperty(64, "0123456789", 10), PROP_CREATED);
    EXPECT_EQ(object.SetBlobProperty(64, "abcd", 4), PROP_CHANGED);
    auto* blob = static_cast<CBlobProperty*>(object.FindProperty(64));
    // Capacity and size part here: the block made for ten bytes stays, while the value counts four
    // of them.
    EXPECT_EQ(blob->GetCapacity(), 10);
    EXPECT_EQ(blob->GetBlobSize(), 4);
    char buffer[4] = {};
    int32_t size = 4;
    EXPECT_EQ(object.GetBlobProperty(64, buffer, &size), 0);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    // One byte short of the value. An in-memory blob answers with its own code, 0x8814010B,
    // whereas a spilled one reports a failed read after filling the buffer.
    size = 3;
    EXPECT_EQ(object.GetBlobProperty(64, buffer, &size), VsmCode(0x8814010B));
    // The same bytes again still count as a change.
    EXPECT_EQ(object.SetBlobProperty(64, "abcd", 4), PROP_CHANGED);
}

TEST_F(BlobPropertyTest, SpilledBlobReadIntoASmallBufferFailsAfterThePartThatFits) {
    CTestObject object;
    ASSERT_EQ(object.SetBlobProperty(PROP_DATA, "0123456789", 10), PROP_CREATED);
    char buffer[4] = {};
    int32_t size = 4;
    // The read from the file fills the four bytes there are and then fails for the missing six, so
    // a caller that gets this code finds its buffer already changed.
    EXPECT_EQ(object.GetBlobProperty(PROP_DATA, buffer, &size), VsmCode(0x84140103));
    EXPECT_EQ(std::string(buffer, 4), "0123");
}

TEST_F(BlobPropertyTest, EmptyValueNeedsABlockOrASpillFile) {
    // One row per starting state. A null "before" means the blob never had a value, and a code of
    // 0 means the call must not throw.
    struct Case {
        const char* what;
        int32_t id;
        const char* before;
        int32_t setCode;
        int32_t getCode;
    };
    const Case cases[] = {
        {"in memory, no block", 64, nullptr, VsmCode(0x88140106), VsmCode(0x8414010D)},
        {"in memory, block kept", 64, "0123456789", 0, 0},
        {"spilled", PROP_DATA, nullptr, 0, 0},
        {"spilled, replacing a value", PROP_DATA, "0123456789", 0, 0},
    };
    for (const Case& c : cases) {
        CBlobProperty blob;
        // The id has to be set before the first value, because it decides whether SetBlob uses a
        // block or a spill file.
        blob.SetId(c.id);
        if (c.before)
            blob.SetBlob(nullptr, c.before, static_cast<int32_t>(std::strlen(c.before)));
        // The blob is called directly, without an object around it, so a refusal arrives as an
        // exception. In the first row the setter throws and the size must still be 0 afterwards.
        EXPECT_EQ(ThrownCode([&] { blob.SetBlob(nullptr, "", 0); }), c.setCode) << c.what;
        EXPECT_EQ(blob.GetBlobSize(), 0) << c.what;
        if (c.id == PROP_DATA) {
            EXPECT_EQ(readFile(blob.GetSpillPath()), "") << c.what;
        }
        char buffer[4];
        int32_t size = sizeof buffer;
        EXPECT_EQ(ThrownCode([&] { blob.GetBlob(nullptr, buffer, &size); }), c.getCode) << c.what;
        if (c.getCode == 0) {
            EXPECT_EQ(size, 0) << c.what;
        }
        CPersistentMemoryBuffer out(16);
        blob.DoSave(&out);
        // Each of the four states saves the same record: a declared length of 4, covering the size
        // word alone, and a size of 0. Whether a block was held is thus lost in a stream.
        EXPECT_EQ(StoreBytes(out), Concat({U32(4), U32(0)})) << c.what;
    }
}

TEST_F(BlobPropertyTest, TypedAccessReportsTheEmptyBlobCodes) {
    CTestObject object;
    ASSERT_EQ(object.SetBlobProperty(64, "0123456789", 10), PROP_CREATED);
    EXPECT_EQ(object.SetBlobProperty(64, "", 0), PROP_CHANGED);

    // Read back, the empty in-memory blob holds no block.
    std::unique_ptr<CPersistentMemoryBuffer> store(NewStore(SaveObject(object)));
    int32_t status = -1;
    std::unique_ptr<CPersistent> read(CPersistent::CreateFromStore(store.get(), &status));
    ASSERT_TRUE(read);
    char buffer[4];
    int32_t size = sizeof buffer;
    EXPECT_EQ(read->GetBlobProperty(64, buffer, &size), VsmCode(0x8414010D));
    // On an existing property the refusal comes back as a return code, unlike the creation below,
    // where the same code is thrown.
    EXPECT_EQ(read->SetBlobProperty(64, "", 0), VsmCode(0x88140106));

    // Creating one passes the setter's refusal on and inserts nothing.
    EXPECT_EQ(ThrownCode([&] { read->SetBlobProperty(66, "", 0); }), VsmCode(0x88140106));
    // A property left behind after the failed creation would turn the next call from a creation
    // into a change.
    EXPECT_FALSE(read->FindProperty(66));
}

TEST_F(BlobPropertyTest, CutSpilledPayloadFailsAndLeavesNoFile) {
    Bytes payload = Payload(1000);
    // Keeps the size word, which still says 1000, but leaves 600 of the value's bytes. For a
    // spilled id the shortage ends in an exception, not in a null property.
    payload.resize(4 + 600);
    int32_t code = 0;
    std::string context;
    try {
        LoadBlob(PROP_DATA, payload, 1004);
    } catch (const CVsmException& exception) {
        code = exception.GetVsmErrorType();
        // The copy belongs to the caller and must go back through VsmDeallocate; the string takes
        // the text before that.
        char* text = exception.GetContextCopy();
        context = text;
        VsmDeallocate(text);
    }
    EXPECT_EQ(code, VsmCode(0x84140103));
    EXPECT_EQ(context, "CBlobProperty::DoLoad");
}

TEST_F(BlobPropertyTest, CutMemoryPayloadIsRefused) {
    Bytes payload = Payload(1000);
    payload.resize(4 + 600);
    // Unlike a spilled blob, the in-memory one refuses the short payload with a null result and
    // without an exception.
    EXPECT_FALSE(LoadBlob(64, payload, 1004));
    // A declared length of 0 does not help either: the size word of 1000 still asks for more than
    // the store holds.
    EXPECT_FALSE(LoadBlob(64, payload, 0));
}

TEST_F(BlobPropertyTest, SpilledBlobWithoutItsFileFailsToSave) {
    CTestObject object;
    ASSERT_EQ(object.SetBlobProperty(PROP_DATA, "abc", 3), PROP_CREATED);
    auto* blob = static_cast<CBlobProperty*>(object.FindProperty(PROP_DATA));
    // Takes the file away behind the property's back. The value exists nowhere else, so DoSave has
    // to fail instead of writing an empty record.
    std::remove(blob->GetSpillPath().c_str());
    CPersistentMemoryBuffer out(16);
    EXPECT_EQ(ThrownCode([&] { blob->DoSave(&out); }), VsmCode(0x84140103));
}

TEST_F(BlobPropertyTest, SaveFailsWhenTheStoreTakesLessThanAnnounced) {
    CTestObject object;
    ASSERT_EQ(object.SetBlobProperty(PROP_DATA, "0123456789", 10), PROP_CREATED);
    auto* blob = static_cast<CBlobProperty*>(object.FindProperty(PROP_DATA));
    // A fixed block with room for the size words only.
    CPersistentMemoryBuffer out(std::malloc(12), 12);
    // Of the 12 bytes, 8 go to the declared length and the size word, which leaves 4 for a value
    // of 10. The short write must end in an exception.
    EXPECT_EQ(ThrownCode([&] { blob->DoSave(&out); }), VsmCode(0x84140103));
}

TEST_F(BlobPropertyTest, LargeSpilledBlobTravelsThroughFileStores) {
    TempFolder folder;
    const std::string path = folder.file("object.bin");
    const Bytes payload = Payload(100000);
    {
        CTestObject object;
        // Passes the value without its size word, which the property writes itself.
        ASSERT_EQ(object.SetBlobProperty(PROP_DATA, payload.data() + 4, 100000), PROP_CREATED);
        object.SetInt32Property(30, 5);
        CPersistentFile file(path, true);
        object.SaveToStore(&file);
        // The enclosing block ends the writing object and its file before the same path is opened
        // for reading, so the check below rests on what reached the disk.
        ASSERT_TRUE(file.Flush());
    }
    CPersistentFile file(path, false);
    int32_t status = -1;
    std::unique_ptr<CPersistent> read(CPersistent::CreateFromStore(&file, &status));
    ASSERT_TRUE(read);
    EXPECT_EQ(status, 0);
    auto* blob = static_cast<CBlobProperty*>(read->FindProperty(PROP_DATA));
    EXPECT_EQ(readFile(blob->GetSpillPath()), std::string(payload.begin() + 4, payload.end()));
    int32_t value = 0;
    EXPECT_EQ(read->GetInt32Property(30, &value), 0);
    EXPECT_EQ(value, 5);
}

TEST_F(BlobPropertyTest, RefusesNullDataAndANewBlob) {
    CBlobProperty blob;
    EXPECT_EQ(ThrownCode([&] { blob.SetBlob(nullptr, nullptr, 4); }), VsmCode(0x8414010D));
    char buffer[4];
    int32_t size = 4;
    EXPECT_EQ(ThrownCode([&] { blob.GetBlob(nullptr, nullptr, &size); }), VsmCode(0x8414010D));
    EXPECT_EQ(ThrownCode([&] { blob.GetBlob(nullptr, buffer, &size); }), VsmCode(0x8414010D));
    // Neither failed read may touch the size, so the caller still has its buffer's room in it.
    EXPECT_EQ(size, 4);
}

#ifdef VSM_CONTROL_BUILD
TEST_F(BlobPropertyTest, BlobFromAStoreTakesItAllAndKeepsItsPosition) {
    CTestObject object;
    CPersistentMemoryBuffer source(64);
    source.Write("whole content", 1, 13);
    // Puts the position in the middle, at "content". The blob must take all 13 bytes regardless
    // and then restore the 6.
    source.SetPosition(6);
    ASSERT_EQ(object.SetBlobPropertyFromStore(64, &source), PROP_CREATED);
    EXPECT_EQ(source.GetPosition(), 6);
    char buffer[16] = {};
    int32_t size = sizeof buffer;
    ASSERT_EQ(object.GetBlobProperty(64, buffer, &size), 0);
    EXPECT_EQ(std::string(buffer, size), "whole content");
    EXPECT_EQ(object.SetBlobPropertyFromStore(64, &source), PROP_CHANGED);
    EXPECT_EQ(object.SetBlobPropertyFromStore(64, nullptr), VsmCode(0x8414010D));

    // A spilled id gets its spill file, which its getter and saver need.
    ASSERT_EQ(object.SetBlobPropertyFromStore(PROP_DATA, &source), PROP_CREATED);
    // The previous read left 13 here; the full room is put back before the next one.
    size = sizeof buffer;
    ASSERT_EQ(object.GetBlobProperty(PROP_DATA, buffer, &size), 0);
    EXPECT_EQ(std::string(buffer, size), "whole content");
}
#endif

} // namespace
} // namespace vsm::test
