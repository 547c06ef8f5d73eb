/*
 * Checks the byte layout of spool records in both directions: what CSpoolObjAdaptor writes is
 * compared with strings put together by hand, and such strings are fed back to its two readers.
 * Every record starts with a four-character tag and a big-endian length, and its strings carry
 * their own length. Small helpers build a filled record, write it to a memory store and wrap bytes
 * as a store set to its start. One reader takes just the head and steps over the body, the other
 * takes whole records, and each accepts its own set of tags. The last test sends a spool file
 * through a second process.
 */
#include "persistence/SpoolObjAdaptor.h"

#include "foundation/ErrorCodes.h"
#include "foundation/MediaClassId.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/SpoolFile.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Big-endian pieces of the expected bytes.
std::string U32(uint32_t value) {
    // Each cast keeps the low eight bits of the shifted value, highest byte first: 148 becomes 00
    // 00 00 94.
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

// A four-byte length and then the bytes, with no terminator. Empty text is therefore four zero
// bytes and not nothing.
std::string Text(const std::string& text) {
    return U32(static_cast<uint32_t>(text.size())) + text;
}

const CId kObject(0x11111111, 0x22222222, 0x33333333, 0x44444444);
// Small words next to full ones show that each word is written as eight hexadecimal digits with
// leading zeros, so 2 becomes 00000002.
const CId kClass(0xAAAA0001, 2, 3, 0xFFFFFFFF);
const CId kParent(5, 6, 7, 8);
const CId kRelated(9, 10, 11, 12);
const CId kProduct(0xC0FFEE, 0, 0, 1);
const CId kDataType(0xDA7A, 0, 0, 2);

const std::string kObjectText = Text("11111111222222223333333344444444");
const std::string kClassText = Text("aaaa00010000000200000003ffffffff");
const std::string kParentText = Text("00000005000000060000000700000008");
const std::string kRelatedText = Text("000000090000000a0000000b0000000c");
const std::string kNullText = Text("00000000000000000000000000000000");
// The head shared by the written records: four identifiers of 4 + 32 bytes and the value, 4 * 36 +
// 4 = 148 bytes. The order is object, class, parent, related, value, and the 7 matches m_value in
// Record.
const std::string kHeadText = kObjectText + kClassText + kParentText + kRelatedText + U32(7);

std::tm Date(int year, int month, int day, int hour, int minute, int second) {
    std::tm value{};
    // A std::tm counts years from 1900 and months from 0, so March 2001 is stored as 101 and 2.
    // The other members stay zero.
    value.tm_year = year - 1900;
    value.tm_mon = month - 1;
    value.tm_mday = day;
    value.tm_hour = hour;
    value.tm_min = minute;
    value.tm_sec = second;
    return value;
}

// Fills just the fields of the head; names, dates, flags and data keep their defaults until a test
// sets them.
CSpoolObject Record(int32_t type) {
    CSpoolObject record;
    record.m_objectId = kObject;
    record.m_classId = kClass;
    record.m_parentId = kParent;
    record.m_relatedId = kRelated;
    record.m_type = type;
    record.m_value = 7;
    return record;
}

// An object record's data store, freed with the fixture.
struct ObjectData {
    // The write leaves the store's position where it ended, and it is not rewound here.
    explicit ObjectData(const std::string& bytes) {
        store.Write(bytes.data(), 1, static_cast<unsigned int>(bytes.size()));
    }
    CPersistentMemoryBuffer store{64};
};

// Builds on Record with all that an object body can hold. The data pointer is only lent, so the
// store has to outlive the record and every write of it.
CSpoolObject ObjectRecord(int32_t type, CPersistentMemoryBuffer* data) {
    CSpoolObject record = Record(type);
    record.m_name = "abc";
    record.m_creationTime = Date(2001, 3, 15, 12, 34, 56);
    record.m_modificationTime = Date(2024, 12, 31, 23, 59, 1);
    record.m_flags = 0x99; // not part of an object body
    record.m_productId = kProduct;
    record.m_dataType = kDataType;
    record.m_data = data;
    return record;
}

std::string Contents(const CPersistentMemoryBuffer& store) {
    const auto* bytes = static_cast<const char*>(store.GetBuffer());
    // Takes the whole store up to its size, wherever the position is. A store without a buffer
    // gives an empty string, because a string must not be built from a null pointer.
    return bytes ? std::string(bytes, store.GetSize()) : std::string();
}

std::string Written(const CSpoolObject& record) {
    CPersistentMemoryBuffer store(256);
    // A failed write is reported here and the bytes are still returned, since an assertion that
    // leaves the function cannot be used where a value is returned. 256 is just the first
    // capacity: records of 300 bytes pass through here too.
    EXPECT_EQ(CSpoolObjAdaptor(&store).WriteObject(record), 0);
    return Contents(store);
}

// A store holding the given bytes, read from the start.
std::unique_ptr<CPersistentMemoryBuffer> Bytes(const std::string& bytes) {
    auto store = std::make_unique<CPersistentMemoryBuffer>(64);
    // An empty string skips the write, so a store with nothing in it can be read as well.
    if (!bytes.empty())
        store->Write(bytes.data(), 1, static_cast<unsigned int>(bytes.size()));
    // The readers start at the current position, which the write has moved to the end.
    store->SetPosition(0);
    return store;
}

std::string DataOf(const CSpoolObject& record) {
    // The marker text keeps a missing store apart from one that exists but is empty.
    return record.m_data ? Contents(*record.m_data) : "<null>";
}

std::string Down(const CId& classId, const std::string& content) {
    // This record has no common head: a zero word stands in the place of the length, and no
    // related identifier or value follows. The part before the content is 4 + 4 + 3 * 36 + 4 = 120
    // bytes, an even number, so the content's own length decides the padding. The first four bytes
    // of Text give just that length, which leaves the pad uncounted.
    return "DOWN" + U32(0) + kObjectText + Text(classId.ToHexString()) + kParentText +
           Text(content).substr(0, 4) + content + (content.size() % 2 ? std::string(1, '\0') : "");
}

// Thirteen characters without a length in front. The inline media sizes below count them as 13.
const std::string kMarker = "ghkbkagmndbqs";

} // namespace

TEST(SpoolRecord, ADefaultRecordIsUnset) {
    const CSpoolObject record;
    EXPECT_TRUE(!record.m_objectId && !record.m_classId && !record.m_parentId &&
                !record.m_relatedId && !record.m_productId && !record.m_dataType);
    // A record that was never given a type has one that no record kind uses here.
    EXPECT_EQ(record.m_type, '?');
    EXPECT_EQ(record.m_value, 0);
    EXPECT_EQ(record.m_data, nullptr);
    // The head alone copies out, as the notification queue takes it.
    const CDataNotificationRecord head = Record(DATA_DELETE);
    EXPECT_EQ(head.m_objectId, kObject);
    EXPECT_EQ(head.m_type, DATA_DELETE);
}

TEST(SpoolRecord, HeadOnlyRecordsAreTagLengthAndHead) {
    struct Case {
        int32_t type;
        const char* tag;
    };
    for (const Case c : {Case{DATA_DELETE, "DELE"}, Case{DATA_SPOOL_MEDIA_REMOVAL, "DEFI"}}) {
        SCOPED_TRACE(c.tag);
        CSpoolObject record = Record(c.type);
        // Set to show that a body field does not find its way into a record that has only a head.
        record.m_name = "ignored";
        const std::string bytes = Written(record);
        // The length counts what follows it, so tag and length add eight bytes: 4 + 4 + 148 = 156.
        EXPECT_EQ(bytes, c.tag + U32(148) + kHeadText);
        EXPECT_EQ(bytes.size(), 156u);
    }
}

TEST(SpoolRecord, ObjectRecordsCarryTheirBodyAndAreEvenPadded) {
    ObjectData data("0123456789");
    struct Case {
        int32_t type;
        const char* tag;
    };
    for (const Case c : {Case{DATA_CREATE_START, "CREA"}, Case{DATA_UPDATE, "UPDA"}}) {
        SCOPED_TRACE(c.tag);
        const std::string bytes = Written(ObjectRecord(c.type, &data.store));
        // 148 + 7 + 4 + 23 + 23 + 36 + 36 + 4 + 10 = 291, odd: one pad byte.
        const std::string expected = c.tag + U32(291) + kHeadText + Text("abc") + Text("") +
                                     Text("03/15/2001 12:34:56") + Text("12/31/2024 23:59:01") +
                                     Text("00c0ffee000000000000000000000001") +
                                     Text("0000da7a000000000000000000000002") + U32(10) +
                                     "0123456789" + std::string(1, '\0');
        // The length field says 291 and leaves out the pad, so the whole record is 8 + 291 + 1 =
        // 300 bytes. All ten data bytes are expected although the store was not rewound before the
        // write.
        EXPECT_EQ(bytes, expected);
        EXPECT_EQ(bytes.size(), 300u);
    }
    // The data store's position is put back.
    data.store.SetPosition(3);
    Written(ObjectRecord(DATA_UPDATE, &data.store));
    EXPECT_EQ(data.store.GetPosition(), 3);
}

TEST(SpoolRecord, DiskMediaRecord) {
    CSpoolObject record = Record(DATA_SPOOL_MEDIA_FILE);
    record.m_mediaFileName = "take1.wav";
    // Here the path is just text: the record is written without the file having to exist, unlike
    // the inline kind.
    record.m_mediaFilePath = "C:\\Audio\\take1.wav";
    record.m_cacheFileName = "r1.wav";
    record.m_flags = 1;
    const std::string body =
        Text("take1.wav") + U32(1) + Text("C:\\Audio\\take1.wav") + Text("r1.wav");
    // The body is 13 + 4 + 22 + 10 = 49 bytes, which makes the length 197. That is odd, so one pad
    // byte follows, again outside the length.
    const uint32_t length = 148 + static_cast<uint32_t>(body.size());
    EXPECT_EQ(Written(record),
              "DSKM" + U32(length) + kHeadText + body + std::string(length % 2, '\0'));
}

TEST(SpoolRecord, InlineMediaRecordCopiesTheFile) {
    vsm::test::TempFolder folder;
    const std::string path = folder.file("groove.mid");
    // The length 18 is given because the text holds zero bytes; without it the string would end
    // after its first four characters.
    vsm::test::writeFile(path, std::string("MThd\0\0\0\x06midi bytes", 18));
    const std::string media = vsm::test::readFile(path);

    CSpoolObject record = Record(DATA_SPOOL_MEDIA_INLINE);
    record.m_mediaFileName = "groove.mid";
    record.m_mediaFilePath = path;
    record.m_creationTime = Date(2020, 1, 2, 3, 4, 5);
    record.m_modificationTime = Date(2020, 1, 2, 3, 4, 5);
    record.m_productId = kProduct;
    record.m_dataType = kDataType; // written as the null identifier
    // Counts everything behind it: marker, name length, the ten characters of the name and the
    // file's bytes, 13 + 4 + 10 + 18 = 45. With the 278 bytes before it the content comes to 323,
    // so one pad byte follows.
    const uint32_t count = 13 + 4 + 10 + static_cast<uint32_t>(media.size());
    const std::string content = kHeadText + Text("") + Text("") + Text("01/02/2020 03:04:05") +
                                Text("01/02/2020 03:04:05") +
                                Text("00c0ffee000000000000000000000001") + kNullText + U32(count) +
                                kMarker + Text("groove.mid") + media;
    EXPECT_EQ(Written(record), "RAMM" + U32(static_cast<uint32_t>(content.size())) + content +
                                   std::string(content.size() % 2, '\0'));
}

TEST(SpoolRecord, RecordsThatCannotBeWrittenWholeAreNotWrittenOrCounted) {
    vsm::test::TempFolder folder;
    CSpoolFile spool(folder.file("out.vxsf"), CSpoolFile::MODE_WRITE);
    CSpoolObjAdaptor adaptor(&spool);

    // The refusals come first, on an empty spool, so that a single stray byte or count would show
    // in the two checks after them. Each has its own cause: no data store, no media file, and two
    // types that have no record to write.
    CSpoolObject noData = ObjectRecord(DATA_CREATE_START, nullptr);
    EXPECT_EQ(adaptor.WriteObject(noData), VSM_E_NULL_POINTER);
    CSpoolObject missingFile = Record(DATA_SPOOL_MEDIA_INLINE);
    missingFile.m_mediaFilePath = folder.file("absent.mid");
    EXPECT_EQ(adaptor.WriteObject(missingFile), VSM_E_FILE_NOT_FOUND);
    EXPECT_EQ(adaptor.WriteObject(Record(DATA_CREATE_COMPLETE)), VSM_E_UNKNOWN);
    EXPECT_EQ(adaptor.WriteObject(Record('X')), VSM_E_UNKNOWN);
    // The stream operator returns the adaptor and not a code, so its outcome has to be fetched
    // with GetLastResult. The good record further down sets that back to 0.
    adaptor << noData;
    EXPECT_EQ(adaptor.GetLastResult(), VSM_E_NULL_POINTER);
    EXPECT_EQ(spool.GetRecordCount(), 0);
    // The position still stands right behind the file header, so a refused record leaves nothing
    // for a reader to trip over.
    EXPECT_EQ(spool.GetPosition(), CSpoolFile::kHeaderSize);

    adaptor << Record(DATA_DELETE);
    EXPECT_EQ(adaptor.GetLastResult(), 0);
    EXPECT_EQ(spool.GetRecordCount(), 1);
    // The file is read back after closing. It holds the 24-byte header and one record of 156
    // bytes, and the last four header bytes carry the record count, big-endian.
    spool.Close();
    const std::string file = vsm::test::readFile(folder.file("out.vxsf"));
    EXPECT_EQ(file.size(), 24u + 156u);
    EXPECT_EQ(file.substr(20, 4), U32(1));
}

TEST(SpoolRecord, AHalfWrittenRecordIsCutFromAMemoryStore) {
    // A fixed block that holds one head record but not the next record's data.
    CPersistentMemoryBuffer store(std::malloc(600), 600);
    // Empties the store while the block stays in place, so the first record starts at 0 and all
    // 600 bytes are there to fill.
    store.Truncate(0);
    CSpoolObjAdaptor adaptor(&store);
    ASSERT_EQ(adaptor.WriteObject(Record(DATA_DELETE)), 0);
    const std::string first = Contents(store);
    // The parts before the data still fit: 156 + 289 = 445 of 600 bytes. The 1000 data bytes do
    // not, so the write fails when most of the record is already in the store and has to be taken
    // back.
    ObjectData data(std::string(1000, 'd'));
    EXPECT_EQ(adaptor.WriteObject(ObjectRecord(DATA_CREATE_START, &data.store)), VSM_E_MEDIA_WRITE);
    // Both position and size return to the end of the first record, so the next write would follow
    // it directly.
    EXPECT_EQ(store.GetPosition(), 156);
    EXPECT_EQ(Contents(store), first);
}

TEST(SpoolRecord, ReadingWholeRecords) {
    CSpoolObject disk = Record(DATA_SPOOL_MEDIA_FILE);
    disk.m_mediaFileName = "a.wav";
    disk.m_mediaFilePath = "/media/a.wav";
    disk.m_cacheFileName = "c.wav";
    disk.m_flags = 1;
    CSpoolObject nullIds;
    nullIds.m_type = DATA_DELETE;
    // Three records back to back. Each read must stop exactly at the next tag, or the following
    // one fails.
    auto store = Bytes(Written(Record(DATA_DELETE)) + Written(disk) + Written(nullIds));
    CSpoolObjAdaptor adaptor(store.get());

    CSpoolObject out;
    // A head-only record leaves the body fields of the target alone. A target that is used again
    // therefore keeps older names.
    out.m_name = "kept";
    ASSERT_EQ(adaptor.ReadRecord(out), 0);
    EXPECT_EQ(out.m_type, DATA_DELETE);
    EXPECT_EQ(out.m_objectId, kObject);
    EXPECT_EQ(out.m_classId, kClass);
    EXPECT_EQ(out.m_parentId, kParent);
    EXPECT_EQ(out.m_relatedId, kRelated);
    EXPECT_EQ(out.m_value, 7);
    EXPECT_EQ(out.m_data, nullptr);
    EXPECT_EQ(out.m_name, "kept");
    EXPECT_EQ(store->GetPosition(), 156);

    CSpoolObject media;
    adaptor.GetRecord(media);
    ASSERT_EQ(adaptor.GetLastResult(), 0);
    EXPECT_EQ(media.m_type, DATA_SPOOL_MEDIA_FILE);
    EXPECT_EQ(media.m_mediaFileName, "a.wav");
    EXPECT_EQ(media.m_mediaFilePath, "/media/a.wav");
    EXPECT_EQ(media.m_cacheFileName, "c.wav");
    EXPECT_EQ(media.m_flags, 1u);
    EXPECT_EQ(store->GetPosition() % 2, 0);

    // Filled beforehand, so the empty identifiers seen below must come from the record: null
    // identifiers are stored and overwrite, they are not skipped.
    CSpoolObject zeros = Record(DATA_UPDATE);
    ASSERT_EQ(adaptor.ReadRecord(zeros), 0);
    EXPECT_TRUE(!zeros.m_objectId && !zeros.m_classId && !zeros.m_parentId && !zeros.m_relatedId);
    // The end of the store is reported as missing data and not as an unknown tag.
    EXPECT_EQ(adaptor.ReadRecord(zeros), VSM_E_NOT_ENOUGH_DATA);
}

TEST(SpoolRecord, ReadingHeadsStepsOverBodies) {
    ObjectData data("0123456789");
    const std::string crea = Written(ObjectRecord(DATA_CREATE_START, &data.store));
    std::string all = crea + Written(Record(DATA_SPOOL_MEDIA_REMOVAL));
    // Head-only records that only other writers make.
    for (const char* tag : {"CSNO", "UPNO", "DENO", "CCNO"})
        all += tag + U32(148) + kHeadText;
    auto store = Bytes(all);
    CSpoolObjAdaptor adaptor(store.get());

    // One type for each record in order. CSNO gives the same 'C' as CREA, so the type alone does
    // not tell which tag was read, while CCNO has a type of its own.
    const int32_t types[] = {'C', '0', 'C', 'U', 'D', 'F'};
    for (int32_t type : types) {
        CSpoolObject out;
        out.m_name = "untouched";
        adaptor >> out;
        ASSERT_EQ(adaptor.GetLastResult(), 0);
        EXPECT_EQ(out.m_type, type);
        EXPECT_EQ(out.m_objectId, kObject);
        EXPECT_EQ(out.m_relatedId, kRelated);
        EXPECT_EQ(out.m_value, 7);
        EXPECT_EQ(out.m_name, "untouched");
        EXPECT_EQ(out.m_data, nullptr);
        // The body and its pad have been stepped over: 8 + 291 + 1 = 300, and the next tag begins
        // there.
        if (type == 'C' && store->GetPosition() == 300) {
            EXPECT_EQ(std::string(static_cast<const char*>(store->GetBuffer()) + 300, 4), "DEFI");
        }
    }
    EXPECT_EQ(store->GetPosition(), store->GetSize());
}

TEST(SpoolRecord, EachReaderRefusesTheTagsItDoesNotRead) {
    ObjectData data("xy");
    struct Case {
        std::string bytes;
        bool header;
        bool whole;
    };
    // The flags give which reader accepts the tag. Records with object data and DEFI are for the
    // head reader alone, DOWN is for the whole reader alone, and the two deletion tags suit both.
    const Case cases[] = {
        {Written(ObjectRecord(DATA_CREATE_START, &data.store)), true, false},
        {Written(Record(DATA_SPOOL_MEDIA_REMOVAL)), true, false},
        {Written(Record(DATA_DELETE)), true, true},
        {"DENO" + U32(148) + kHeadText, true, true},
        {Down(kClass, "data"), false, true},
        {"JUNK" + U32(148) + kHeadText, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 4));
        CSpoolObject header = Record(DATA_UPDATE);
        // An identifier that no record here contains, so any write to the target before the
        // refusal would be seen.
        header.m_objectId = CId(1, 1, 1, 1);
        auto store = Bytes(c.bytes);
        const int32_t headerResult = CSpoolObjAdaptor(store.get()).ReadRecordHeader(header);
        EXPECT_EQ(headerResult, c.header ? 0 : VSM_E_UNKNOWN);
        if (!c.header) {
            EXPECT_EQ(header.m_objectId, CId(1, 1, 1, 1));
            // A refusal consumes just the tag. The length and the rest of the record are still
            // unread.
            EXPECT_EQ(store->GetPosition(), 4);
        }

        CSpoolObject whole = Record(DATA_UPDATE);
        whole.m_objectId = CId(1, 1, 1, 1);
        // A new store, since the first reader has moved the position of the old one.
        store = Bytes(c.bytes);
        const int32_t wholeResult = CSpoolObjAdaptor(store.get()).ReadRecord(whole);
        EXPECT_EQ(wholeResult, c.whole ? 0 : VSM_E_UNKNOWN);
        if (!c.whole) {
            EXPECT_EQ(whole.m_objectId, CId(1, 1, 1, 1));
        }
        // A DOWN record hands over a new data store that the caller must delete. For the other
        // cases the pointer is null and this does nothing.
        delete whole.m_data;
    }
}

TEST(SpoolRecord, DownloadedRecords) {
    struct Case {
        const char* name;
        CId classId;
        std::string content;
        uint32_t flags;
        std::string mediaName;
        std::string data;
    };
    const std::string media = "MThd-bytes";
    // The marker counts only for the media class and only when a name length follows it. Then
    // marker and name are cut from the data, and flags and name are set. A bare marker, a marker
    // with one wrong letter, or the same bytes under another class are kept whole as data, and the
    // earlier 5 and "old" survive. Empty content still gives a store, just an empty one.
    const Case cases[] = {
        {"inline media", CLSID_MEDIA, kMarker + Text("song.mid") + media, 0x4D494449, "song.mid",
         media},
        {"inline media, empty", CLSID_MEDIA, kMarker + Text(""), 0x4D494449, "", ""},
        {"marker only", CLSID_MEDIA, kMarker, 5, "old", kMarker},
        {"media without marker", CLSID_MEDIA, "ghkbkagmndbqX" + Text("x"), 5, "old",
         "ghkbkagmndbqX" + Text("x")},
        {"object stream", kClass, kMarker + Text("a") + "b", 5, "old", kMarker + Text("a") + "b"},
        {"empty object", kClass, "", 5, "old", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The content of the first case is 13 + 12 + 10 = 35 bytes, so a pad precedes "NEXT". The
        // fourth has 18 bytes and no pad. Both have to end on that word.
        auto store = Bytes(Down(c.classId, c.content) + "NEXT");
        CSpoolObject out = Record(DATA_UPDATE);
        out.m_objectId = out.m_parentId = CId::NoId();
        out.m_flags = 5;
        out.m_mediaFileName = "old";
        ASSERT_EQ(CSpoolObjAdaptor(store.get()).ReadRecord(out), 0);
        // Takes ownership before the checks, so the store is freed even if one of the assertions
        // below ends the test.
        std::unique_ptr<CPersistentMemoryBuffer> owned(out.m_data);
        EXPECT_EQ(out.m_objectId, kObject);
        EXPECT_EQ(out.m_classId, c.classId);
        EXPECT_EQ(out.m_parentId, kParent);
        EXPECT_EQ(out.m_relatedId, kRelated); // not carried
        // The record carries no type and no value, so the caller's own stay in place.
        EXPECT_EQ(out.m_type, DATA_UPDATE);
        EXPECT_EQ(out.m_value, 7);
        EXPECT_EQ(out.m_flags, c.flags);
        EXPECT_EQ(out.m_mediaFileName, c.mediaName);
        EXPECT_EQ(DataOf(out), c.data);
        ASSERT_NE(out.m_data, nullptr);
        // The new store is handed over rewound, ready to be read from its first byte.
        EXPECT_EQ(out.m_data->GetPosition(), 0);
        EXPECT_EQ(
            std::string(static_cast<const char*>(store->GetBuffer()) + store->GetPosition(), 4),
            "NEXT");
    }
}

TEST(SpoolRecord, TruncatedAndCorruptRecordsStopWithAnError) {
    ObjectData data("0123456789");
    CSpoolObject disk = Record(DATA_SPOOL_MEDIA_FILE);
    disk.m_mediaFilePath = "/a/b.wav";
    const std::string records[] = {
        Written(ObjectRecord(DATA_CREATE_START, &data.store)),
        Written(Record(DATA_DELETE)),
        Written(disk),
        Down(CLSID_MEDIA, kMarker + Text("n.mid") + "bytes"),
    };
    for (const std::string& record : records) {
        for (size_t cut = 0; cut + 1 < record.size(); ++cut) {
            SCOPED_TRACE(record.substr(0, 4) + " cut at " + std::to_string(cut));
            // A record's last byte may be its pad, which a reader may go without.
            if (cut + 1 == record.size() - 1 && record.back() == '\0')
                continue;
            // Both readers get each piece. A cut inside the body has to fail the head reader too,
            // because it must be able to step over that body.
            for (bool header : {true, false}) {
                auto store = Bytes(record.substr(0, cut));
                CSpoolObject out = Record(DATA_UPDATE);
                out.m_objectId = CId(1, 1, 1, 1);
                CSpoolObjAdaptor adaptor(store.get());
                const int32_t result =
                    header ? adaptor.ReadRecordHeader(out) : adaptor.ReadRecord(out);
                // No particular code is asked for, because a reader may also refuse the piece for
                // its tag, as the head reader does with DOWN.
                EXPECT_NE(result, 0);
                // The target is changed only after the record has been read in full; until then
                // its identifier and data pointer stay as they were.
                EXPECT_EQ(out.m_objectId, CId(1, 1, 1, 1));
                EXPECT_EQ(out.m_data, nullptr);
            }
        }
    }

    // Lengths that claim more than the record or less than a head.
    const std::string corrupt[] = {
        "DELE" + U32(147) + kHeadText,
        "DELE" + U32(0x7FFFFFF0) + kHeadText,
        "DSKM" + U32(148) + kHeadText + Text("a") + U32(0) + Text("b") + Text("c"),
        "DOWN" + U32(0) + kObjectText + Text(CLSID_MEDIA.ToHexString()) + kParentText + U32(20) +
            kMarker + U32(4) + "abc",
        "DOWN" + U32(0) + kObjectText + kClassText + kParentText + U32(0xFFFFFFFF) + "abc",
        "CREA" + U32(148) + Text("1234"),
    };
    // 147 is one byte less than a head. The DSKM length of 148 leaves no room for the body that
    // follows. In the first DOWN record the 20 bytes of content are there, 13 + 4 + 3, but the
    // name claims four characters where three are left. In the second the length is the largest
    // 32-bit number, where adding even one pad byte would wrap to 0.
    for (const std::string& bytes : corrupt) {
        SCOPED_TRACE(bytes.substr(0, 12));
        auto store = Bytes(bytes);
        CSpoolObject out;
        CSpoolObjAdaptor adaptor(store.get());
        // CREA has to go to the head reader, since the whole reader would refuse the tag before it
        // came to the faulty length.
        const int32_t result = bytes.starts_with("CREA") || bytes.starts_with("DELE")
                                   ? adaptor.ReadRecordHeader(out)
                                   : adaptor.ReadRecord(out);
        EXPECT_EQ(result, VSM_E_NOT_ENOUGH_DATA);
        EXPECT_TRUE(!out.m_objectId);
        EXPECT_EQ(out.m_data, nullptr);
    }
}

namespace {

// Writes one record of every written tag into a spool file.
void WriteEveryTag(const std::string& spoolPath, const std::string& mediaPath) {
    CSpoolFile spool(spoolPath, CSpoolFile::MODE_WRITE);
    CSpoolObjAdaptor adaptor(&spool);
    // The records below only point to this store, so it has to live until the last one is written.
    ObjectData data("object stream bytes");
    CSpoolObject disk = Record(DATA_SPOOL_MEDIA_FILE);
    disk.m_mediaFileName = "take.wav";
    disk.m_mediaFilePath = mediaPath;
    disk.m_cacheFileName = "cache.wav";
    CSpoolObject ram = Record(DATA_SPOOL_MEDIA_INLINE);
    ram.m_mediaFileName = "take.wav";
    ram.m_mediaFilePath = mediaPath;
    // The child process expects this order. The inline record copies the media file at this
    // moment, so the file must already exist.
    adaptor << ObjectRecord(DATA_CREATE_START, &data.store)
            << ObjectRecord(DATA_UPDATE, &data.store) << Record(DATA_DELETE) << disk << ram
            << Record(DATA_SPOOL_MEDIA_REMOVAL);
    // Closed here so that the file is complete before another process opens it.
    spool.Close();
}

} // namespace

// Runs in its own process and gets the spool path and then the media path as arguments. The return
// value tells which step failed: 10 for the record count, 20 plus the type for a head, 30 for the
// whole records.
VSM_TEST_CHILD(read_every_tag) {
    // The spool another process wrote: heads of all, then the whole records.
    CSpoolFile spool(args.at(0), CSpoolFile::MODE_READ);
    spool.SetKeep(true);
    if (spool.GetRecordCount() != 6)
        return 10;
    CSpoolObjAdaptor adaptor(&spool);
    const int32_t types[] = {'C', 'U', 'D', 'M', 'I', '0'};
    // A wrong third head returns 20 + 68 = 88, for 'D'. The sums for these six types differ from
    // each other and from 10 and 30.
    for (int32_t type : types) {
        CSpoolObject out;
        if (adaptor.ReadRecordHeader(out) != 0 || out.m_type != type || out.m_objectId != kObject ||
            out.m_classId != kClass || out.m_parentId != kParent || out.m_relatedId != kRelated ||
            out.m_value != 7)
            return 20 + type;
    }
    // The first pass has used up the records, so the second starts again from the beginning with a
    // new adaptor.
    spool.ReopenForReading();
    CSpoolObjAdaptor again(&spool);
    CSpoolObject skip;
    // The first two records carry object data and are passed by their heads, because the whole
    // reader refuses CREA. After that it stands on the deletion.
    again >> skip >> skip;
    CSpoolObject deleted;
    CSpoolObject disk;
    again.GetRecord(deleted).GetRecord(disk);
    if (again.GetLastResult() != 0 || deleted.m_type != 'D' || disk.m_type != 'M' ||
        disk.m_mediaFileName != "take.wav" || disk.m_mediaFilePath != args.at(1) ||
        disk.m_cacheFileName != "cache.wav")
        return 30;
    return 0;
}

// The parent only writes the file and waits; wait gives the child's return value, so a failure
// shows as the number of the step.
TEST(SpoolRecord, ASecondProcessReadsEveryWrittenTag) {
    vsm::test::TempFolder folder;
    const std::string media = folder.file("take.wav");
    vsm::test::writeFile(media, "RIFF....WAVE");
    WriteEveryTag(folder.file("every.vxsf"), media);
    EXPECT_EQ(
        vsm::test::ChildProcess::start("read_every_tag", {folder.file("every.vxsf"), media}).wait(),
        0);
}
