// The typed property classes: golden records of every type code, and each
// class's set test and getter.
#include "tests/persistence/PersistenceTestSupport.h"

#include "foundation/Memory.h"
#include "foundation/PersistentFile.h"
#include "foundation/RenderParameters.h"
#include "foundation/VsmEditRate.h"
#include "foundation/VsmMediaFormat.h"
#include "foundation/VsmTimeSignature.h"
#include "persistence/DataLocator.h"
#include "persistence/DataLocatorProperty.h"
#include "persistence/DateTimeProperty.h"
#include "persistence/EditRateProperty.h"
#include "persistence/FadeProperty.h"
#include "persistence/FileProperty.h"
#include "persistence/PlugInDescriptor.h"
#include "persistence/Property.h"
#include "persistence/PropertyCallbacks.h"
#include "persistence/PropertyRegistry.h"
#include "persistence/ScalarProperties.h"
#include "persistence/StringProperty.h"
#include "persistence/VesmarIdProperty.h"
#include "tests/support/FlatStore.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace vsm::test {
namespace {

// Pins how each typed property is written, read, compared and handed out. A table of golden cases
// sets one value per type under a shared id, compares the saved object with bytes put together by
// hand, then reads those bytes back and checks the value again. The later tests work on single
// property classes, often without an owning object, or feed handmade streams through two kinds of
// store. The last part swaps in hooks and watches the callbacks that depend on the property id;
// those hooks are shared by the whole process, so they must be taken out again after use.
constexpr int32_t kId = 60;

// Gives 15 March 2001, 12:34:56: tm_year counts from 1900 and tm_mon from 0, hence 101 and 2. The
// weekday, day of the year and zone fields stay zero, which matters to the tests that compare
// every field.
struct tm MarchFifteenth() {
    struct tm value {};
    value.tm_year = 101;
    value.tm_mon = 2;
    value.tm_mday = 15;
    value.tm_hour = 12;
    value.tm_min = 34;
    value.tm_sec = 56;
    return value;
}

// Length 100 comes with 32 parameter bytes, as the golden record shows, and they are filled with 0
// to 31 so that a shifted or shortened copy is noticed. The caller owns the block and frees it
// with DeleteRenderParameters.
RenderParameters* NewParameters() {
    RenderParameters* block = NewRenderParameters(100);
    block->kind = CVesmarId(1, 2, 3, 4);
    block->value = 7;
    for (uint32_t i = 0; i < block->GetParametersSize(); ++i)
        block->GetParameters()[i] = static_cast<uint8_t>(i);
    return block;
}

// Uses the same length as the render parameters, but other ids and bytes from 0x40 up, so that the
// two kinds of block cannot be mistaken for each other. The caller releases it with
// CVsmMediaFormat::Delete.
CVsmMediaFormat* NewFormat() {
    CVsmMediaFormat* format = CVsmMediaFormat::New(100);
    format->SetDataKind(CVesmarId(5, 6, 7, 8));
    format->SetValue(9);
    for (uint32_t i = 0; i < format->GetKindDataSize(); ++i)
        format->GetKindData()[i] = static_cast<uint8_t>(0x40 + i);
    return format;
}

// Gives count bytes that rise by one from first and wrap after 255; Sequence(0x40, 32) runs from
// 0x40 to 0x5F.
Bytes Sequence(uint8_t first, size_t count) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

// Describes one property type: how to set it, the bytes it must produce and how to recognise the
// value. The functions get the object passed in and keep no state, so a case can be run against a
// new object and against one read from a stream.
struct GoldenCase {
    const char* name;
    uint16_t code;
    // Must return PROP_CREATED on an object that does not have kId yet; the round-trip test stops
    // otherwise.
    std::function<int32_t(CPersistent&)> set;
    Bytes payload; // after the payload size
    // Runs twice, on the object that was set and on the one read back, so it may only look at what
    // the stream carries.
    std::function<void(CPersistent&)> check;
};

// Numbers are stored high byte first. The int16 case spells it out: -2 is 0xFFFE and is written as
// FF FE. A new type gets a case here with its code and a payload worked out by hand, not copied
// from what the code writes.
std::vector<GoldenCase> GoldenCases() {
    std::vector<GoldenCase> cases = {
        {"bool",
         1,
         [](CPersistent& o) { return o.SetBoolProperty(kId, true); },
         {0x01},
         [](CPersistent& o) {
             bool v = false;
             EXPECT_EQ(o.GetBoolProperty(kId, &v), 0);
             EXPECT_TRUE(v);
         }},
        {"int8",
         2,
         [](CPersistent& o) { return o.SetInt8Property(kId, -2); },
         {0xFE},
         [](CPersistent& o) {
             int8_t v = 0;
             o.GetInt8Property(kId, &v);
             EXPECT_EQ(v, -2);
         }},
        {"int16",
         3,
         [](CPersistent& o) { return o.SetInt16Property(kId, -2); },
         {0xFF, 0xFE},
         [](CPersistent& o) {
             int16_t v = 0;
             o.GetInt16Property(kId, &v);
             EXPECT_EQ(v, -2);
         }},
        {"int32", 4, [](CPersistent& o) { return o.SetInt32Property(kId, -123456); },
         U32(static_cast<uint32_t>(-123456)),
         [](CPersistent& o) {
             int32_t v = 0;
             o.GetInt32Property(kId, &v);
             EXPECT_EQ(v, -123456);
         }},
        {"uint8",
         5,
         [](CPersistent& o) { return o.SetUint8Property(kId, 200); },
         {0xC8},
         [](CPersistent& o) {
             uint8_t v = 0;
             o.GetUint8Property(kId, &v);
             EXPECT_EQ(v, 200);
         }},
        {"uint16", 6, [](CPersistent& o) { return o.SetUint16Property(kId, 0xBEEF); }, U16(0xBEEF),
         [](CPersistent& o) {
             uint16_t v = 0;
             o.GetUint16Property(kId, &v);
             EXPECT_EQ(v, 0xBEEF);
         }},
        {"uint32", 7, [](CPersistent& o) { return o.SetUint32Property(kId, 0xDEADBEEF); },
         U32(0xDEADBEEF),
         [](CPersistent& o) {
             uint32_t v = 0;
             o.GetUint32Property(kId, &v);
             EXPECT_EQ(v, 0xDEADBEEFu);
         }},
        {"string", 8, [](CPersistent& o) { return o.SetStringProperty(kId, "abc"); },
         Concat({U32(3), Bytes{'a', 'b', 'c'}}),
         [](CPersistent& o) {
             // The getter allocates the text, so each check that reads one has to free it.
             char* v = nullptr;
             o.GetStringProperty(kId, &v);
             EXPECT_STREQ(v, "abc");
             VsmDeallocate(v);
         }},
        {"date-time", 9,
         [](CPersistent& o) { return o.SetDateTimeProperty(kId, MarchFifteenth()); },
         Concat({U32(0x0065020F), U32(0x000C2238)}),
         [](CPersistent& o) {
             // The first payload word, 0x0065020F, holds the year 0x65 = 101 in its upper half,
             // then the month 2 and the day 0x0F = 15. The second, 0x000C2238, ends in the bytes
             // 0x0C = 12, 0x22 = 34 and 0x38 = 56 for hour, minute and second.
             struct tm v {};
             o.GetDateTimeProperty(kId, &v);
             EXPECT_EQ(v.tm_year, 101);
             EXPECT_EQ(v.tm_mon, 2);
             EXPECT_EQ(v.tm_mday, 15);
             EXPECT_EQ(v.tm_hour, 12);
             EXPECT_EQ(v.tm_min, 34);
             EXPECT_EQ(v.tm_sec, 56);
         }},
        {"identifier", 10,
         [](CPersistent& o) { return o.SetVesmarIdProperty(kId, CId(1, 2, 3, 4)); },
         Concat({U32(1), U32(2), U32(3), U32(4)}),
         [](CPersistent& o) {
             CId v;
             o.GetVesmarIdProperty(kId, &v);
             EXPECT_EQ(v, CId(1, 2, 3, 4));
         }},
        {"edit rate", 11,
         [](CPersistent& o) {
             return o.SetEditRateProperty(
                 kId, CVsmEditRate(CRationalNumber{25, 1}, CVsmEditRate::EditRateUnitsType(3)));
         },
         Concat({U32(25), U32(1), U32(3)}),
         [](CPersistent& o) {
             CVsmEditRate v;
             o.GetEditRateProperty(kId, &v);
             EXPECT_EQ(v, CVsmEditRate(CRationalNumber{25, 1}, CVsmEditRate::EditRateUnitsType(3)));
         }},
        {"time signature", 12,
         [](CPersistent& o) {
             // The last number is signed and takes 16 bits like the others, so -8 is written as
             // 0xFFF8.
             return o.SetTimeSignatureProperty(kId, CVsmTimeSignature(6, 8, 24, -8));
         },
         Concat({U16(6), U16(8), U16(24), U16(0xFFF8)}),
         [](CPersistent& o) {
             CVsmTimeSignature v;
             o.GetTimeSignatureProperty(kId, &v);
             EXPECT_EQ(v, CVsmTimeSignature(6, 8, 24, -8));
         }},
        {"plug-in descriptor", 13,
         [](CPersistent& o) {
             // The payload is the four words of the id, followed by three texts that each have
             // their length in front. The empty description still takes its four-byte zero length,
             // which makes 16 + 8 + 4 + 7 = 35 bytes.
             PlugInDescriptor d;
             d.id = CVesmarId(1, 2, 3, 4);
             d.name = "Quib";
             d.description = "";
             d.version = "1.0";
             return o.SetPlugInDescProperty(kId, d);
         },
         Concat({U32(1), U32(2), U32(3), U32(4), U32(4), Bytes{'Q', 'u', 'i', 'b'}, U32(0), U32(3),
                 Bytes{'1', '.', '0'}}),
         [](CPersistent& o) {
             PlugInDescriptor d;
             o.GetPlugInDescProperty(kId, &d);
             EXPECT_EQ(d.id, CVesmarId(1, 2, 3, 4));
             EXPECT_EQ(d.name, "Quib");
             EXPECT_EQ(d.description, "");
             EXPECT_EQ(d.version, "1.0");
         }},
        {"data locator", 14,
         [](CPersistent& o) {
             // The path is set on purpose although the payload has no place for it: medium, size
             // and the two date-time words make up all 16 bytes. The check leaves the path out
             // because it also runs on the object read back.
             DataLocator l;
             l.medium = 2;
             l.size = 100000;
             l.modificationTime = MarchFifteenth();
             l.path.SetPath("/not/in/the/stream");
             return o.SetDataLocatorProperty(kId, l);
         },
         Concat({U32(2), U32(100000), U32(0x0065020F), U32(0x000C2238)}),
         [](CPersistent& o) {
             DataLocator l;
             o.GetDataLocatorProperty(kId, &l);
             EXPECT_EQ(l.medium, 2);
             EXPECT_EQ(l.size, 100000);
             EXPECT_EQ(l.modificationTime.tm_mday, 15);
         }},
        {"render parameters", 15,
         [](CPersistent& o) {
             // The block is deleted before anything reads the property, so the setter must have
             // taken a copy of its own.
             RenderParameters* block = NewParameters();
             const int32_t result = o.SetRndrParamsProperty(kId, block);
             DeleteRenderParameters(block);
             return result;
         },
         Concat({U32(100), U32(1), U32(2), U32(3), U32(4), U32(7), Sequence(0, 32)}),
         [](CPersistent& o) {
             RenderParameters* block = nullptr;
             // A failed ASSERT leaves only this function, not the test that called it; here it
             // keeps the lines below from following a null pointer.
             ASSERT_EQ(o.GetRndrParamsProperty(kId, &block), 0);
             ASSERT_TRUE(block);
             EXPECT_EQ(block->length, 100u);
             EXPECT_EQ(block->kind, CVesmarId(1, 2, 3, 4));
             EXPECT_EQ(block->value, 7);
             // Index 31 is the last of the 32 bytes, so a copy that stops short shows up here.
             EXPECT_EQ(block->GetParameters()[31], 31);
             DeleteRenderParameters(block);
         }},
        {"media format", 16,
         [](CPersistent& o) {
             CVsmMediaFormat* format = NewFormat();
             const int32_t result = o.SetMediaFormatProperty(kId, format);
             CVsmMediaFormat::Delete(format);
             return result;
         },
         Concat({U32(100), U32(5), U32(6), U32(7), U32(8), U32(9), Sequence(0x40, 32)}),
         [](CPersistent& o) {
             CVsmMediaFormat* format = nullptr;
             ASSERT_EQ(o.GetMediaFormatProperty(kId, &format), 0);
             ASSERT_TRUE(format);
             EXPECT_EQ(format->GetLength(), 100u);
             EXPECT_EQ(format->GetDataKind(), CVesmarId(5, 6, 7, 8));
             EXPECT_EQ(format->GetValue(), 9);
             EXPECT_EQ(format->GetKindData()[0], 0x40);
             CVsmMediaFormat::Delete(format);
         }},
        {"blob", 17, [](CPersistent& o) { return o.SetBlobProperty(kId, "hello", 5); },
         Concat({U32(5), Bytes{'h', 'e', 'l', 'l', 'o'}}),
         [](CPersistent& o) {
             char buffer[8] = {};
             // The size goes in as the room in the buffer, 8, and comes back as the length of the
             // blob, 5.
             int32_t size = sizeof buffer;
             EXPECT_EQ(o.GetBlobProperty(kId, buffer, &size), 0);
             EXPECT_EQ(size, 5);
             EXPECT_EQ(std::string(buffer, 5), "hello");
         }},
        {"fade", 18,
         [](CPersistent& o) {
             // Each float is written as its IEEE 754 bit pattern: 1.0 is 0x3F800000, -0.5 is
             // 0xBF000000 and 2.0 is 0x40000000. All three have exact patterns, so the check can
             // compare for equality.
             return o.SetFadeProperty(kId, Fade{1.0f, -0.5f, 2.0f});
         },
         Concat({U32(0x3F800000), U32(0xBF000000), U32(0x40000000)}),
         [](CPersistent& o) {
             Fade f{};
             o.GetFadeProperty(kId, &f);
             EXPECT_EQ(f, (Fade{1.0f, -0.5f, 2.0f}));
         }},
    };
#ifdef VSM_CONTROL_BUILD
    cases.push_back({"pathname", 19,
                     [](CPersistent& o) { return o.SetPathnameProperty(kId, "a/b"); },
                     Concat({U32(2), U32(3), Bytes{'a', '/', 'b'}}),
                     [](CPersistent& o) {
                         char* v = nullptr;
                         o.GetPathnameProperty(kId, &v);
                         EXPECT_STREQ(v, "a/b");
                         VsmDeallocate(v);
                     }});
    cases.push_back({"file", 20,
                     [](CPersistent& o) {
                         // A file property is made in two steps, first with an empty name and then
                         // with its content. WriteFileProperty answers 0 on success, which is
                         // turned into PROP_CREATED because the round-trip test expects that from
                         // every case.
                         CPersistentMemoryBuffer content(16);
                         content.Write("12345", 1, 5);
                         o.SetFileProperty(kId, "");
                         return o.WriteFileProperty(kId, &content, 5) == 0 ? PROP_CREATED : -1;
                     },
                     Concat({U32(5), Bytes{'1', '2', '3', '4', '5'}}),
                     [](CPersistent& o) {
                         CPersistentFile* file = nullptr;
                         ASSERT_EQ(o.GetFileProperty(kId, &file, false), 0);
                         ASSERT_TRUE(file);
                         char buffer[5] = {};
                         EXPECT_EQ(file->Read(buffer, 1, 5), 5u);
                         EXPECT_EQ(std::string(buffer, 5), "12345");
                         // The getter hands over a file object that the caller must delete.
                         delete file;
                     }});
#endif
    return cases;
}

class TypedPropertyTest : public PersistenceTest {};

// Takes each case through set, save, read and save again. Comparing the bytes alone would miss a
// reader and a writer that are wrong in the same way, so the value is checked before saving and
// after reading as well.
TEST_F(TypedPropertyTest, EveryTypeRoundTripsByteForByte) {
    for (const GoldenCase& c : GoldenCases()) {
        SCOPED_TRACE(c.name);
        CTestObject object;
        ASSERT_EQ(c.set(object), PROP_CREATED);
        c.check(object);

        // A record is a two-byte type code, a four-byte id, a four-byte payload size and the
        // payload. The bool case gives 00 01, 00 00 00 3C, 00 00 00 01 and 01, which is 11 bytes.
        const Bytes record = Concat(
            {U16(c.code), U32(kId), U32(static_cast<uint32_t>(c.payload.size())), c.payload});
        // In front of the records stand the class id, the object's version in two bytes and the
        // number of records in four.
        const Bytes expected =
            Concat({ClassIdBytes(CTestObject::kClassId), U16(1), U32(1), record});
        const Bytes saved = SaveObject(object);
        EXPECT_EQ(saved, expected);

        std::unique_ptr<CPersistentMemoryBuffer> store(NewStore(saved));
        int32_t status = -1;
        std::unique_ptr<CPersistent> read(CPersistent::CreateFromStore(store.get(), &status));
        ASSERT_TRUE(read);
        EXPECT_EQ(status, 0);
        // The type code must come from the record; the object that was read has never seen the
        // setter.
        EXPECT_EQ(read->FindProperty(kId)->GetTypeCode(), c.code);
        c.check(*read);
        EXPECT_EQ(SaveObject(*read), expected);
    }
}

TEST_F(TypedPropertyTest, ScalarSetterReportsOnlyChanges) {
    CBoolProperty property;
    // A new bool property already holds false, so setting false changes nothing and leaves it
    // unmarked. The null owner stands for a property outside any object.
    EXPECT_FALSE(property.SetBool(nullptr, false));
    EXPECT_FALSE(property.IsModified());
    EXPECT_TRUE(property.SetBool(nullptr, true));
    EXPECT_TRUE(property.IsModified());
    // The mark is cleared first; otherwise the one left by the earlier change would hide whether
    // an equal value sets it.
    property.SetModified(false);
    EXPECT_FALSE(property.SetBool(nullptr, true));
    EXPECT_FALSE(property.IsModified());
}

TEST_F(TypedPropertyTest, EmptyTextIsReadAsEmpty) {
    // The type code is passed as an argument, so the store starts at the id: id 1, payload size 4,
    // text length 0.
    std::unique_ptr<CPersistentMemoryBuffer> store(NewStore(Concat({U32(1), U32(4), U32(0)})));
    std::unique_ptr<CProperty> property(
        CreatePropertyFromStore(store.get(), PROPERTY_TYPE_STRING, 1));
    ASSERT_TRUE(property);
    EXPECT_EQ(property->GetString(nullptr), "");
    CPersistentMemoryBuffer out(16);
    property->DoSave(&out);
    // DoSave writes the payload size and the payload but neither the type code nor the id, so two
    // of the three words that were read come back.
    EXPECT_EQ(StoreBytes(out), Concat({U32(4), U32(0)}));
    // A string property made without a stream starts with this placeholder text, so reading a text
    // of length zero has to replace it and not just skip the copy.
    EXPECT_EQ(CStringProperty().GetString(nullptr), "uninitialized value");
}

// Texts read from a stream, from its bytes in memory or record by record,
// come back byte for byte at any length, a zero byte among them, and take new
// values of any length afterwards.
TEST_F(TypedPropertyTest, TextsOfAnyLengthReadBackAndTakeNewValues) {
    // The third text is built with an explicit length because a plain literal would end at its
    // zero byte.
    const std::vector<std::string> texts = {"",
                                            "x",
                                            std::string("a\0b", 3),
                                            "Track 12345",
                                            std::string(42, 'c'),
                                            std::string(40000, 'L')};
    Bytes records;
    for (size_t i = 0; i < texts.size(); ++i) {
        const auto length = static_cast<uint32_t>(texts[i].size());
        // The payload size counts the four-byte length as well: "x" gives a payload size of 5 and
        // a text length of 1. The ids run from 1, one above the index.
        records = Concat({records, U16(PROPERTY_TYPE_STRING), U32(static_cast<uint32_t>(i + 1)),
                          U32(4 + length), U32(length), Bytes(texts[i].begin(), texts[i].end())});
    }
    const Bytes stream = Concat({ClassIdBytes(CTestObject::kClassId), U16(1),
                                 U32(static_cast<uint32_t>(texts.size())), records});
    std::unique_ptr<CPersistentMemoryBuffer> memory(NewStore(stream));
    FlatStore flat(stream.data(), stream.size());
    // Both stores serve the same bytes, so both ways of reading must give equal objects.
    for (CPersistentStore* store : std::initializer_list<CPersistentStore*>{memory.get(), &flat}) {
        SCOPED_TRACE(store == &flat ? "record by record" : "bytes in memory");
        int32_t status = -1;
        std::unique_ptr<CPersistent> object(CPersistent::CreateFromStore(store, &status));
        ASSERT_TRUE(object);
        EXPECT_EQ(status, 0);
        for (size_t i = 0; i < texts.size(); ++i)
            EXPECT_EQ(object->FindProperty(static_cast<int32_t>(i + 1))->GetString(object.get()),
                      texts[i]);
        // This must come before the loop below, which replaces every text.
        EXPECT_EQ(SaveObject(*object), stream);
        for (size_t i = 0; i < texts.size(); ++i) {
            CProperty* property = object->FindProperty(static_cast<int32_t>(i + 1));
            // Each text grows by 100 characters and then shrinks to one. This covers a property
            // whose new value is much larger or smaller than the bytes it was read from. Setting
            // "y" a second time must report no change.
            const std::string longer = texts[i] + std::string(100, '+');
            EXPECT_TRUE(property->SetString(object.get(), longer));
            EXPECT_EQ(property->GetString(object.get()), longer);
            EXPECT_TRUE(property->SetString(object.get(), "y"));
            EXPECT_FALSE(property->SetString(object.get(), "y"));
            EXPECT_EQ(property->GetString(object.get()), "y");
        }
    }
}

TEST_F(TypedPropertyTest, DateTimeComparesTheMomentNamed) {
    CDateTimeProperty property;
    property.StoreValue(MarchFifteenth());
    // Minute 33 and second 116 name the same moment as 34 and 56, since 116 is 60 + 56. Fields
    // that differ but add up to the stored moment are no change.
    struct tm sameMoment = MarchFifteenth();
    sameMoment.tm_min = 33;
    sameMoment.tm_sec = 116;
    EXPECT_FALSE(property.SetDateTime(nullptr, sameMoment));
    // Hour 36 on the 14th is 12 o'clock on the 15th, so the day carries over in the same way.
    struct tm nextDay = MarchFifteenth();
    nextDay.tm_mday = 14;
    nextDay.tm_hour = 36;
    EXPECT_FALSE(property.SetDateTime(nullptr, nextDay));
    struct tm later = MarchFifteenth();
    later.tm_sec = 57;
    EXPECT_TRUE(property.SetDateTime(nullptr, later));
    EXPECT_EQ(property.GetDateTime(nullptr).tm_sec, 57);
    // A value changed in any field is stored as given.
    struct tm overflowing = MarchFifteenth();
    // 12:34:70 means 12:35:10 and differs from the stored 12:34:57, so it is a change. The 70 must
    // stay as it was given and not be carried into the minutes.
    overflowing.tm_sec = 70;
    EXPECT_TRUE(property.SetDateTime(nullptr, overflowing));
    EXPECT_EQ(property.GetStoredValue().tm_sec, 70);
}

// Every field of a calendar time, the ones no record carries included.
void ExpectSameFields(const struct tm& got, const struct tm& expected) {
    EXPECT_EQ(got.tm_year, expected.tm_year);
    EXPECT_EQ(got.tm_mon, expected.tm_mon);
    EXPECT_EQ(got.tm_mday, expected.tm_mday);
    EXPECT_EQ(got.tm_hour, expected.tm_hour);
    EXPECT_EQ(got.tm_min, expected.tm_min);
    EXPECT_EQ(got.tm_sec, expected.tm_sec);
    EXPECT_EQ(got.tm_wday, expected.tm_wday);
    EXPECT_EQ(got.tm_yday, expected.tm_yday);
    EXPECT_EQ(got.tm_isdst, expected.tm_isdst);
    EXPECT_EQ(got.tm_gmtoff, expected.tm_gmtoff);
    // The zone name is a C string pointer, and EXPECT_EQ compares the addresses and not the text.
    EXPECT_EQ(got.tm_zone, expected.tm_zone);
}

// Answers with a bool where the function above reports failures, so a caller can accept either of
// two times. The zone names are compared by address here too.
bool SameFields(const struct tm& a, const struct tm& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
           a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec &&
           a.tm_wday == b.tm_wday && a.tm_yday == b.tm_yday && a.tm_isdst == b.tm_isdst &&
           a.tm_gmtoff == b.tm_gmtoff && a.tm_zone == b.tm_zone;
}

// A time reads back with every field it was given, also those a record has no
// room for, and one read from a record with the fields the record carries.
TEST_F(TypedPropertyTest, DateTimeKeepsEveryFieldItWasGiven) {
    // These are the true weekday and day of the year for 15 March 2001: a Thursday, and 31 + 28 +
    // 14 = 73 days after 1 January. The record has no room for them or for the daylight saving
    // flag.
    struct tm weekday = MarchFifteenth();
    weekday.tm_wday = 4;
    weekday.tm_yday = 73;
    weekday.tm_isdst = 1;
    struct tm zoned {};
    const time_t moment = 1000000000;
    // gmtime_r fills in every field, the zone among them, with 9 September 2001, 01:46:40 UTC.
    gmtime_r(&moment, &zoned);
    // A negative day and second do not survive in the unsigned bytes of the packed words, so this
    // value must be held in some fuller form.
    struct tm negative = MarchFifteenth();
    negative.tm_year = -1900;
    negative.tm_mday = -3;
    negative.tm_sec = -1;
    struct tm wide = MarchFifteenth();
    // Neither number fits the packed words: 70000 is more than 16 bits can hold and 300 is more
    // than a byte can.
    wide.tm_hour = 70000;
    wide.tm_min = 300;
    // This one lies at the edge of what the packed words can hold: the year -1 is 0xFFFF and the
    // second 255 is 0xFF.
    struct tm record = MarchFifteenth();
    record.tm_year = -1;
    record.tm_sec = 255;
    for (const struct tm& value : {MarchFifteenth(), weekday, zoned, negative, wide, record}) {
        SCOPED_TRACE(value.tm_year);
        CDateTimeProperty property;
        // The property starts in another year because two of the values name the very moment of
        // MarchFifteenth; had it started there, SetDateTime would report no change for them.
        struct tm other = MarchFifteenth();
        other.tm_year = 150;
        property.StoreValue(other);
        ASSERT_TRUE(property.SetDateTime(nullptr, value));
        ExpectSameFields(property.GetDateTime(nullptr), value);
        ExpectSameFields(property.GetStoredValue(), value);
        // Whatever held the value before gives way to the next.
        property.StoreValue(MarchFifteenth());
        ExpectSameFields(property.GetDateTime(nullptr), MarchFifteenth());
    }

    // 0xFFFF0102 unpacks to the year -1, month 1 and day 2, and 0x00170A3B to 23:10:59. The year
    // is signed, so 0xFFFF is not read as 65535.
    const Bytes payload = Concat({U32(0xFFFF0102u), U32(0x00170A3Bu)});
    std::unique_ptr<CPersistentMemoryBuffer> store(NewStore(Concat({U32(1), U32(8), payload})));
    std::unique_ptr<CProperty> property(
        CreatePropertyFromStore(store.get(), PROPERTY_TYPE_DATE_TIME, 1));
    ASSERT_TRUE(property);
    // The fields that no record carries stay zero in the expected value, so the property must not
    // work out a weekday or a zone on its own.
    struct tm read {};
    read.tm_year = -1;
    read.tm_mon = 1;
    read.tm_mday = 2;
    read.tm_hour = 23;
    read.tm_min = 10;
    read.tm_sec = 59;
    ExpectSameFields(property->GetDateTime(nullptr), read);
    CPersistentMemoryBuffer out(16);
    property->DoSave(&out);
    EXPECT_EQ(StoreBytes(out), Concat({U32(8), payload}));

    // A new property holds the time it was made at, as the system gives it.
    const struct tm before = CurrentUtcTime();
    const struct tm made = CDateTimeProperty().GetDateTime(nullptr);
    const struct tm after = CurrentUtcTime();
    // The clock may move on to the next second between the readings, so the time may match either
    // one.
    EXPECT_TRUE(SameFields(made, before) || SameFields(made, after));
}

// The classes that keep a record's own words save them back byte for byte,
// whatever the words hold, read from bytes in memory or record by record; a
// record that names an id a second time replaces the first.
TEST_F(TypedPropertyTest, WordsOfEveryKindSaveAsTheyWereRead) {
    // The payloads sit at the edges: all bits clear, all bits set, or just the top bit. An edit
    // rate with a zero second word is among them. A reader that tidied a date or reduced a
    // fraction would not save the same words.
    const struct {
        uint16_t code;
        Bytes payload;
    } records[] = {
        {PROPERTY_TYPE_DATE_TIME, Concat({U32(0xFFFFC800u), U32(0x7FFFFFFFu)})},
        {PROPERTY_TYPE_DATE_TIME, Concat({U32(0xFFFFFFFFu), U32(0xFFFFFFFFu)})},
        {PROPERTY_TYPE_DATE_TIME, Concat({U32(0x80000000u), U32(0x80000000u)})},
        {PROPERTY_TYPE_VESMAR_ID, Concat({U32(0), U32(0), U32(0), U32(0)})},
        {PROPERTY_TYPE_VESMAR_ID, Concat({U32(~0u), U32(~0u), U32(~0u), U32(~0u)})},
        {PROPERTY_TYPE_EDIT_RATE, Concat({U32(~0u), U32(0), U32(0x7FFFFFFFu)})},
        {PROPERTY_TYPE_EDIT_RATE, Concat({U32(0x80000000u), U32(~0u), U32(~0u)})},
        {PROPERTY_TYPE_STRING, U32(0)},
        {PROPERTY_TYPE_STRING, Concat({U32(3), Bytes{0, 0xFF, 0}})},
    };
    // Puts the code, the id and the payload size in front of a payload, as a saved object does for
    // each of its properties.
    const auto record = [](uint16_t code, uint32_t id, const Bytes& payload) {
        return Concat({U16(code), U32(id), U32(static_cast<uint32_t>(payload.size())), payload});
    };
    Bytes body;
    uint32_t id = 1;
    for (const auto& r : records)
        body = Concat({body, record(r.code, id++, r.payload)});
    // The table has nine entries, so the ids run from 1 to 9 and the count is also the last id.
    const auto count = static_cast<uint32_t>(std::size(records));
    const Bytes expected = Concat({ClassIdBytes(CTestObject::kClassId), U16(1), U32(count), body});
    // The same records after one that names the last id with a text of its own.
    const Bytes twice = Concat(
        {ClassIdBytes(CTestObject::kClassId), U16(1), U32(count + 1),
         record(PROPERTY_TYPE_STRING, count, Concat({U32(4), Bytes{'g', 'o', 'n', 'e'}})), body});

    // The second stream announces ten records and names id 9 first, with the text "gone". Both
    // streams must save as the same nine records, so the later record wins and is written in its
    // place at the end.
    for (const Bytes* stream : {&expected, &twice}) {
        std::unique_ptr<CPersistentMemoryBuffer> memory(NewStore(*stream));
        FlatStore flat(stream->data(), stream->size());
        for (CPersistentStore* store :
             std::initializer_list<CPersistentStore*>{memory.get(), &flat}) {
            SCOPED_TRACE(store == &flat ? "record by record" : "bytes in memory");
            int32_t status = -1;
            std::unique_ptr<CPersistent> object(CPersistent::CreateFromStore(store, &status));
            ASSERT_TRUE(object);
            EXPECT_EQ(status, 0);
            EXPECT_EQ(SaveObject(*object), expected);
        }
    }
}

TEST_F(TypedPropertyTest, FadeFieldsCompareAsNumbers) {
    CFadeProperty property;
    property.StoreValue(Fade{0.0f, 1.0f, 2.0f});
    // Negative zero has other bits than zero but is equal to it as a number, so this is no change.
    EXPECT_FALSE(property.SetFade(nullptr, Fade{-0.0f, 1.0f, 2.0f}));
    EXPECT_TRUE(property.SetFade(nullptr, Fade{0.0f, 1.0f, 2.5f}));
    // NaN is not equal even to itself, so setting the same fade again still counts as a change.
    property.StoreValue(Fade{NAN, 0.0f, 0.0f});
    EXPECT_TRUE(property.SetFade(nullptr, Fade{NAN, 0.0f, 0.0f}));
}

// These four types report PROP_CHANGED whenever an existing property is set, even to the value it
// already has. Code that uses them cannot take that result as proof that the value differs.
TEST_F(TypedPropertyTest, DescriptorLocatorAndBlocksAlwaysChange) {
    CTestObject object;
    PlugInDescriptor descriptor;
    descriptor.id = CVesmarId(1, 1, 1, 1);
    ASSERT_EQ(object.SetPlugInDescProperty(1, descriptor), PROP_CREATED);
    EXPECT_EQ(object.SetPlugInDescProperty(1, descriptor), PROP_CHANGED);
    DataLocator locator;
    ASSERT_EQ(object.SetDataLocatorProperty(2, locator), PROP_CREATED);
    EXPECT_EQ(object.SetDataLocatorProperty(2, locator), PROP_CHANGED);
    RenderParameters* block = NewParameters();
    ASSERT_EQ(object.SetRndrParamsProperty(3, block), PROP_CREATED);
    EXPECT_EQ(object.SetRndrParamsProperty(3, block), PROP_CHANGED);
    DeleteRenderParameters(block);
    CVsmMediaFormat* format = NewFormat();
    ASSERT_EQ(object.SetMediaFormatProperty(4, format), PROP_CREATED);
    EXPECT_EQ(object.SetMediaFormatProperty(4, format), PROP_CHANGED);
    CVsmMediaFormat::Delete(format);
}

// Each call must allocate anew, because each caller deletes what it was given. If both pointers
// were the same, the two deletes at the end would free one block twice.
TEST_F(TypedPropertyTest, BlockGetterHandsOutADistinctCopyEachTime) {
    CTestObject object;
    CVsmMediaFormat* format = NewFormat();
    object.SetMediaFormatProperty(1, format);
    CVsmMediaFormat::Delete(format);
    CVsmMediaFormat* first = nullptr;
    CVsmMediaFormat* second = nullptr;
    ASSERT_EQ(object.GetMediaFormatProperty(1, &first), 0);
    ASSERT_EQ(object.GetMediaFormatProperty(1, &second), 0);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->GetLength(), second->GetLength());
    CVsmMediaFormat::Delete(first);
    CVsmMediaFormat::Delete(second);
}

TEST_F(TypedPropertyTest, DataLocatorFromAStreamHasNoPathOrData) {
    // The words are the id 37, the payload size 16, the medium 1, the size 2 and an all-zero
    // date-time.
    std::unique_ptr<CPersistentMemoryBuffer> store(
        NewStore(Concat({U32(37), U32(16), U32(1), U32(2), U32(0), U32(0)})));
    std::unique_ptr<CProperty> property(
        CreatePropertyFromStore(store.get(), PROPERTY_TYPE_DATA_LOCATOR, 1));
    ASSERT_TRUE(property);
    // Path and data are not part of the record, so they must come back empty and null and not be
    // left unset.
    const DataLocator locator = property->GetDataLocator(nullptr);
    EXPECT_TRUE(locator.path.IsEmpty());
    EXPECT_EQ(locator.data, nullptr);
    EXPECT_EQ(locator.medium, 1);
    EXPECT_EQ(locator.size, 2);
}

TEST_F(TypedPropertyTest, EditRateCallbackAppliesToItsIdsOnly) {
    const CVsmEditRate same(CVsmEditRate::SameAsContainerEditRate(),
                            CVsmEditRate::EditRateUnitsType(4));
    // The first two ids have an edit rate callback; 60 is an ordinary id for which the stored rate
    // must come back untouched.
    for (int32_t id : {int32_t{PROP_EDIT_RATE}, int32_t{PROP_MIDI_EDIT_RATE}, int32_t{60}}) {
        CEditRateProperty property;
        property.SetId(id);
        property.StoreValue(same);
#ifdef VSM_CONTROL_BUILD
        // In the control build the callback answers the marker with a default rate, with no
        // container to ask.
        const CVsmEditRate expected = id == 60 ? same : CVsmEditRate();
#else
        // The library reads the container's rate through the object model's
        // hook; with none installed the stored rate stands.
        const CVsmEditRate expected = same;
#endif
        EXPECT_EQ(property.GetEditRate(nullptr), expected) << "id " << id;
    }
}

TEST_F(TypedPropertyTest, PostFlagsAndReferencesKeepTheStoredValueWithoutHooks) {
    CTestObject object;
    ASSERT_EQ(object.SetInt32Property(PROP_POST_FLAGS, 5), PROP_CREATED);
    int32_t flags = 0;
    object.GetInt32Property(PROP_POST_FLAGS, &flags);
    EXPECT_EQ(flags, 5);
    // Setting an equal value answers 0 here as for any other number, so the special id does not
    // alter how changes are reported.
    EXPECT_EQ(object.SetInt32Property(PROP_POST_FLAGS, 5), 0);
    EXPECT_EQ(object.SetInt32Property(PROP_POST_FLAGS, 6), PROP_CHANGED);
    // Nothing looks up the object that is referred to, so the id reads back although no such
    // object exists.
    ASSERT_EQ(object.SetVesmarIdProperty(PROP_ASSET_REF_ID, CId(9, 9, 9, 9)), PROP_CREATED);
    CId reference;
    object.GetVesmarIdProperty(PROP_ASSET_REF_ID, &reference);
    EXPECT_EQ(reference, CId(9, 9, 9, 9));
}

#ifndef VSM_CONTROL_BUILD
// The object model's rules reach the callbacks through hooks; these stand-ins
// record what the callbacks pass them.
struct HookRecord {
    CPersistent* owner = nullptr;
    // Starts at -1, which the test never passes, so a hook that did not run cannot look like one
    // that was given flags.
    int32_t flags = -1;
    int calls = 0;
};
// The hooks capture nothing, so what they see goes into this global. Making a LibraryHooks resets
// it.
HookRecord g_renderingCalls;

// Installs the three hooks for as long as it lives and removes them when it goes. They are set
// through static functions and so apply to every object in the process; left in place, they would
// change the results of tests that expect stored values to stand. Only one should exist at a time,
// since the first to go removes the hooks of the other.
class LibraryHooks {
public:
    LibraryHooks() {
        g_renderingCalls = {};
        CPostFlagsProp::SetRenderingHook([](CPersistent* owner, int32_t flags) {
            g_renderingCalls.owner = owner;
            g_renderingCalls.flags = flags;
            ++g_renderingCalls.calls;
        });
        // Only the object (1, 1, 1, 1) is alive.
        CVesmarIdProp::SetReferenceHook([](CPersistent*, const CId& stored) {
            return stored == CId(1, 1, 1, 1) ? stored : CId::NoId();
        });
        // Answers the same-as-container marker with a fixed 48000 rate and hands any other rate
        // back unchanged.
        CEditRateProp::SetContainerHook([](CPersistent*, int32_t, const CVsmEditRate& stored) {
            return stored.IsSameAsContainer()
                       ? CVsmEditRate(48000, CVsmEditRate::EditRateUnitsType(1))
                       : stored;
        });
    }
    ~LibraryHooks() {
        CPostFlagsProp::SetRenderingHook(nullptr);
        CVesmarIdProp::SetReferenceHook(nullptr);
        CEditRateProp::SetContainerHook(nullptr);
    }
};

TEST_F(TypedPropertyTest, LibraryCallbacksReachTheObjectModelThroughHooks) {
    LibraryHooks hooks;
    CTestObject object;
    // Creating the property with 0 matches the value it starts with, so nothing has changed and
    // the hook must not run.
    ASSERT_EQ(object.SetInt32Property(PROP_POST_FLAGS, 0), PROP_CREATED);
    EXPECT_EQ(g_renderingCalls.calls, 0);
    EXPECT_EQ(object.SetInt32Property(PROP_POST_FLAGS, 0b0101), PROP_CHANGED);
    EXPECT_EQ(g_renderingCalls.calls, 1);
    EXPECT_EQ(g_renderingCalls.owner, &object);
    EXPECT_EQ(g_renderingCalls.flags, 0b0101);
    // An unchanged value runs no callback.
    EXPECT_EQ(object.SetInt32Property(PROP_POST_FLAGS, 0b0101), 0);
    EXPECT_EQ(g_renderingCalls.calls, 1);
    // Other ids are plain numbers.
    object.SetInt32Property(PROP_ASSET_FLAGS, 3);
    EXPECT_EQ(g_renderingCalls.calls, 1);

    object.SetVesmarIdProperty(PROP_ASSET_REF_ID, CId(1, 1, 1, 1));
    // Nothing is alive under (2, 2, 2, 2). The clip reference goes through the hook and reads as
    // no id, while the owner id is not treated as a reference and reads as stored.
    object.SetVesmarIdProperty(PROP_CLIP_REF_ID, CId(2, 2, 2, 2));
    object.SetVesmarIdProperty(PROP_OWNER_ID, CId(2, 2, 2, 2));
    CId id;
    object.GetVesmarIdProperty(PROP_ASSET_REF_ID, &id);
    EXPECT_EQ(id, CId(1, 1, 1, 1));
    object.GetVesmarIdProperty(PROP_CLIP_REF_ID, &id);
    EXPECT_TRUE(!id);
    object.GetVesmarIdProperty(PROP_OWNER_ID, &id);
    EXPECT_EQ(id, CId(2, 2, 2, 2));

    const CVsmEditRate same(CVsmEditRate::SameAsContainerEditRate(),
                            CVsmEditRate::EditRateUnitsType(0));
    object.SetEditRateProperty(PROP_EDIT_RATE, same);
    // Id 70 holds the same marker but has no callback, so it must come back as the marker and not
    // as 48000.
    object.SetEditRateProperty(70, same);
    CVsmEditRate rate;
    object.GetEditRateProperty(PROP_EDIT_RATE, &rate);
    EXPECT_EQ(rate, CVsmEditRate(48000, CVsmEditRate::EditRateUnitsType(1)));
    object.GetEditRateProperty(70, &rate);
    EXPECT_EQ(rate, same);
}
#endif

} // namespace
} // namespace vsm::test
