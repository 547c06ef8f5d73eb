// What every property shares: the packed word, the record reader and writer,
// the registry of type codes and the refusal of other types' accessors.
#include "tests/persistence/PersistenceTestSupport.h"

#include "foundation/ErrorCodes.h"
#include "foundation/Factory.h"
#include "foundation/Memory.h"
#include "foundation/PropertyClassIds.h"
#include "foundation/VsmException.h"
#include "persistence/Property.h"
#include "persistence/PropertyRegistry.h"
#include "persistence/ScalarProperties.h"
#include "persistence/StringProperty.h"

#include <memory>

namespace vsm::test {
namespace {

class PropertyTest : public PersistenceTest {};

// Wraps the raw pointer of CreatePropertyFromStore, so the caller owns the property and a refused
// record comes back as null. The type code is passed in and not read from the store. The default
// object version 1 selects the record layout without a property version.
std::unique_ptr<CProperty> Read(CPersistentStore& store, int16_t typeCode,
                                int16_t objectVersion = 1) {
    return std::unique_ptr<CProperty>(CreatePropertyFromStore(&store, typeCode, objectVersion));
}

TEST_F(PropertyTest, KnowsTheTypeCodesOfItsBuild) {
    // The range passes both ends of the known codes, so a table that is one entry too long or
    // starts at 0 fails here. Negative codes matter because the parameter is a signed 16-bit
    // number.
    for (int code = -2; code <= 25; ++code) {
        const bool shared = code >= 1 && code <= 18;
#ifdef VSM_CONTROL_BUILD
        const bool expected = shared || code == 19 || code == 20;
#else
        const bool expected = shared;
#endif
        EXPECT_EQ(IsKnownPropertyType(static_cast<int16_t>(code)), expected) << "code " << code;
    }
    EXPECT_FALSE(IsKnownPropertyType(0x7FFF));
}

TEST_F(PropertyTest, ClassIdOfEachCodeRaisesTheFirstGroup) {
    // The loop starts below the first code and ends above the last one of either build, so codes 0
    // and 21 take the uninitialized branch.
    for (int16_t code = 0; code <= 21; ++code) {
        const CId& id = GetPropertyClassId(code);
        if (!IsKnownPropertyType(code)) {
            // Codes of no type, and in the library the pathname and file types.
            EXPECT_EQ(id, CId::s_uninitializedId) << "code " << code;
            continue;
        }
        // Only the first of the four words depends on the code: code 1 gives 0x476304E0 and code
        // 17 gives 0x476304F0. The other three words are the same for the whole family.
        EXPECT_EQ(id, CId(0x476304E0 + code - 1, 0xC30011D3, 0x9F520050, 0x04AF375F));
        // The record reader makes the class of that id, which reports it.
        std::unique_ptr<CDynamic> made(CreateObjectByClassId(id));
        // The cast only borrows the object; the CDynamic pointer goes on owning it.
        auto* property = dynamic_cast<CProperty*>(made.get());
        ASSERT_TRUE(property) << "code " << code;
        EXPECT_EQ(property->GetClassId(), id);
        EXPECT_EQ(property->GetTypeCode(), code);
    }
    // Ties the number to its text form: the second and third words are split into four-digit
    // groups, and the letters are lower case.
    EXPECT_EQ(GetPropertyClassId(17).ToString(), "{476304f0-c300-11d3-9f52-005004af375f}");
}

TEST_F(PropertyTest, PackedWordKeepsIdFlagAndCodeApart) {
    CInt32Property property;
    EXPECT_EQ(property.GetTypeCode(), PROPERTY_TYPE_INT32);
    EXPECT_EQ(property.GetId(), 0);
    EXPECT_FALSE(property.IsModified());
    // 0x7FFF sets all fifteen bits an id may use, so an id that spilled into the flag or the code
    // would change one of the values checked below. The second round clears the flag first and
    // then stores a smaller id, which shows that old id bits do not remain and that SetId leaves
    // the flag alone.
    property.SetId(0x7FFF);
    property.SetModified(true);
    EXPECT_EQ(property.GetId(), 0x7FFF);
    EXPECT_EQ(property.GetTypeCode(), PROPERTY_TYPE_INT32);
    property.SetModified(false);
    property.SetId(12);
    EXPECT_EQ(property.GetId(), 12);
    EXPECT_FALSE(property.IsModified());
}

TEST_F(PropertyTest, IdsRunFromOneTo32767) {
    struct Case {
        // Sixty-four bits wide, so that 32768 and -1 reach the check as they are. In a 16-bit id
        // 32768 would already have turned into -32768.
        int64_t id;
        bool valid;
    };
    for (const Case& c :
         {Case{1, true}, Case{32767, true}, Case{0, false}, Case{32768, false}, Case{-1, false}})
        EXPECT_EQ(CProperty::IsValidId(c.id), c.valid) << c.id;
}

TEST_F(PropertyTest, DeclaredSizeIsALowerBoundOfWhatIsSkipped) {
    struct Case {
        uint32_t declared;
        Bytes tail;
        int32_t endPosition;
    };
    // Id, size, then the payload and what follows it.
    for (const Case& c : {Case{0, {}, 12}, Case{4, {}, 12}, Case{14, Bytes(10, 0xAB), 22}}) {
        // The id and size take eight bytes and the payload four. Declared 0 or 4 therefore ends at
        // 12, because the payload is read in full whatever the size says, while declared 14 ends
        // at 8 + 14 = 22, past the ten tail bytes. The closing word is there so that reading too
        // far would move the position and not just hit the end.
        const Bytes record =
            Concat({U32(9), U32(c.declared), U32(0x01020304), c.tail, U32(0xFEED)});
        auto store = std::unique_ptr<CPersistentMemoryBuffer>(NewStore(record));
        auto property = Read(*store, PROPERTY_TYPE_INT32);
        ASSERT_TRUE(property);
        EXPECT_EQ(property->GetId(), 9);
        EXPECT_EQ(property->GetInt32(nullptr), 0x01020304);
        EXPECT_EQ(store->GetPosition(), c.endPosition) << "declared " << c.declared;
    }
}

TEST_F(PropertyTest, RefusesWhatItCannotRead) {
    struct Case {
        const char* what;
        int16_t code;
        Bytes record;
    };
    // Each record breaks one rule, and the first two are well formed, so the code alone decides.
    // In the last case the four payload bytes are present and could be read, yet the record is
    // refused because it declares 400 bytes that the stream does not hold.
    const Case cases[] = {
        {"unknown code", 0, Concat({U32(1), U32(4), U32(1)})},
        {"code of no build", 21, Concat({U32(1), U32(4), U32(1)})},
        {"id zero", PROPERTY_TYPE_INT32, Concat({U32(0), U32(4), U32(1)})},
        {"id beyond the word", PROPERTY_TYPE_INT32, Concat({U32(0x8000), U32(4), U32(1)})},
        {"negative id", PROPERTY_TYPE_INT32, Concat({U32(0xFFFFFFFF), U32(4), U32(1)})},
        {"cut in the size", PROPERTY_TYPE_INT32, Concat({U32(1), U16(0)})},
        {"cut in the payload", PROPERTY_TYPE_INT32, Concat({U32(1), U32(4), U16(1)})},
        {"size beyond the stream", PROPERTY_TYPE_INT32, Concat({U32(1), U32(400), U32(1)})},
    };
    for (const Case& c : cases) {
        auto store = std::unique_ptr<CPersistentMemoryBuffer>(NewStore(c.record));
        EXPECT_FALSE(Read(*store, c.code)) << c.what;
    }
}

TEST_F(PropertyTest, RefusedIdIsSkippedByItsDeclaredSize) {
    for (uint32_t id : {0u, 0x12345u}) {
        // The six declared bytes are the four-byte number and the two-byte one, so the skip ends
        // at 8 + 6 = 14, right before the last word. A caller can then go on with the next record
        // although this one gave null. 0x12345 fails because it is above 32767.
        const Bytes record = Concat({U32(id), U32(6), U32(1), U16(2), U32(0xFEED)});
        auto store = std::unique_ptr<CPersistentMemoryBuffer>(NewStore(record));
        EXPECT_FALSE(Read(*store, PROPERTY_TYPE_INT32)) << id;
        EXPECT_EQ(store->GetPosition(), 14) << id;
    }
}

TEST_F(PropertyTest, ReadsThePropertyVersionOnlyAboveObjectVersionOne) {
    // The 7 is the property version, between the id and the size. Read as version 1, its bytes
    // would be taken for part of the size, so the object version passed in has to match the
    // writer's.
    const Bytes record = Concat({U32(3), U16(7), U32(2), U16(0xBEEF)});
    auto store = std::unique_ptr<CPersistentMemoryBuffer>(NewStore(record));
    auto property = Read(*store, PROPERTY_TYPE_UINT16, 2);
    ASSERT_TRUE(property);
    EXPECT_EQ(property->GetUint16(nullptr), 0xBEEF);
    EXPECT_EQ(store->GetPosition(), store->GetSize());
}

TEST_F(PropertyTest, SaveWritesCodeAndIdThenThePayloadAndClearsTheFlag) {
    auto store = std::unique_ptr<CPersistentMemoryBuffer>(
        NewStore(Concat({U32(300), U32(0), U32(0), Bytes{'h', 'i'}})));
    auto property = Read(*store, PROPERTY_TYPE_STRING);
    ASSERT_TRUE(property);
    EXPECT_FALSE(property->IsModified());
    // Loading leaves the flag clear and a successful set raises it, which gives Save something to
    // clear.
    EXPECT_TRUE(property->SetString(nullptr, "abc"));
    EXPECT_TRUE(property->IsModified());

    CPersistentMemoryBuffer out(64);
    property->Save(&out);
    EXPECT_FALSE(property->IsModified());
    // The declared size 7 is the four-byte text length plus three characters. It counts neither
    // the code nor the id nor itself.
    EXPECT_EQ(StoreBytes(out), Concat({U16(8), U32(300), U32(7), U32(3), Bytes{'a', 'b', 'c'}}));

    // Saving leaves the position behind the record. The code is taken off first because the record
    // reader expects to start at the id.
    out.ResetPosition();
    uint16_t code = 0;
    out >> code;
    auto again = Read(out, static_cast<int16_t>(code));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->GetId(), 300);
    EXPECT_EQ(again->GetString(nullptr), "abc");
}

TEST_F(PropertyTest, OtherTypesAccessorsRefuseWithTheirCodes) {
    CBoolProperty property;
    // Turns a thrown exception into its error code and gives VSM_OK when the call returns
    // normally, so an accessor that wrongly succeeds shows up as a mismatch. It catches the base
    // class by reference, which also covers the logic exception used below.
    auto codeOf = [](auto&& call) {
        try {
            call();
        } catch (const CVsmException& exception) {
            return exception.GetVsmErrorType();
        }
        return VSM_OK;
    };
    // Getters and setters refuse with different codes, ending in 21 and 22. GetBlobSize counts as
    // a getter.
    EXPECT_EQ(codeOf([&] { property.GetString(nullptr); }), VsmCode(0x88140121));
    EXPECT_EQ(codeOf([&] { property.SetString(nullptr, "x"); }), VsmCode(0x88140122));
    EXPECT_EQ(codeOf([&] { property.GetBlobSize(); }), VsmCode(0x88140121));
    EXPECT_EQ(codeOf([&] { property.SetInt32(nullptr, 1); }), VsmCode(0x88140122));
    try {
        property.GetInt8(nullptr);
        // Reached only if the getter returned, so a missing exception cannot pass unnoticed.
        FAIL();
    } catch (const CVsmLogicException& exception) {
        // The exception names the class of the property that was asked, not the class that would
        // have the accessor.
        EXPECT_EQ(exception.GetVesmarId(), CVesmarId(CLSID_BOOL_PROPERTY));
        // The text is a copy that belongs to the caller and has to be given back with
        // VsmDeallocate.
        char* context = exception.GetContextCopy();
        EXPECT_STREQ(context, "Unimplemented Get Property method");
        VsmDeallocate(context);
    }
#ifdef VSM_CONTROL_BUILD
    EXPECT_EQ(codeOf([&] { property.GetPathname(nullptr); }), VsmCode(0x88140121));
    // The two file calls report a code of their own, unlike the pathname getter, which uses the
    // common one.
    EXPECT_EQ(codeOf([&] { property.OpenFile(false); }), VsmCode(0x84140103));
    EXPECT_EQ(codeOf([&] { property.SetFile(""); }), VsmCode(0x84140103));
#endif
}

} // namespace
} // namespace vsm::test
