// Typed access by id: result codes, not-found values and creation.
#include "tests/persistence/PersistenceTestSupport.h"

#include "foundation/ErrorCodes.h"
#include "foundation/Memory.h"
#include "foundation/VsmEditRate.h"
#include "foundation/VsmTimeSignature.h"
#include "persistence/DataLocator.h"
#include "persistence/Property.h"

#include <cstring>
#include <ctime>

namespace vsm::test {
namespace {

// Pins what a persistent object's typed getters and setters answer when asked by id: the result
// code, and what the caller's variable holds afterwards. The fixture gives each test a new object
// without properties, so whatever a test finds there it has put there itself. Most checks go
// through that object's interface; the one on creation at a different version also saves the
// object and reads it back. A refused call must leave the set of properties as it was.
class TypedAccessTest : public PersistenceTest {
protected:
    CTestObject object;
};

TEST_F(TypedAccessTest, AbsentIdsGiveTheirNotFoundValues) {
    // The out-values start at something other than the not-found value, so a getter that forgets
    // to write them is caught.
    int32_t number = 5;
    EXPECT_EQ(object.GetInt32Property(1, &number), PROP_NOT_FOUND);
    EXPECT_EQ(number, 0);
    bool flag = true;
    EXPECT_EQ(object.GetBoolProperty(1, &flag), PROP_NOT_FOUND);
    EXPECT_FALSE(flag);
    CId id(1, 2, 3, 4);
    EXPECT_EQ(object.GetVesmarIdProperty(1, &id), PROP_NOT_FOUND);
    EXPECT_TRUE(!id);
    CVsmEditRate rate(CRationalNumber{30, 1}, CVsmEditRate::EditRateUnitsType(2));
    EXPECT_EQ(object.GetEditRateProperty(1, &rate), PROP_NOT_FOUND);
    EXPECT_EQ(rate, CVsmEditRate(CRationalNumber{0, 1}, CVsmEditRate::EditRateUnitsType(0)));
    struct tm moment {};
    // An absent date-time reads as the current time in UTC, so it must fall between two readings
    // of the clock. The bounds are inclusive because both sides count whole seconds.
    const time_t before = time(nullptr);
    EXPECT_EQ(object.GetDateTimeProperty(1, &moment), PROP_NOT_FOUND);
    EXPECT_GE(timegm(&moment), before);
    EXPECT_LE(timegm(&moment), time(nullptr));
    int32_t blobSize = 7;
    EXPECT_EQ(object.GetBlobSizeProperty(1, &blobSize), PROP_NOT_FOUND);
    EXPECT_EQ(blobSize, 0);
    // These leave the caller's value alone.
    CVsmTimeSignature signature(3, 4, 24, 8);
    EXPECT_EQ(object.GetTimeSignatureProperty(1, &signature), PROP_NOT_FOUND);
    EXPECT_EQ(signature, CVsmTimeSignature(3, 4, 24, 8));
    DataLocator locator;
    locator.medium = 3;
    EXPECT_EQ(object.GetDataLocatorProperty(1, &locator), PROP_NOT_FOUND);
    EXPECT_EQ(locator.medium, 3);
}

TEST_F(TypedAccessTest, TextGetterAlwaysHandsOutAText) {
    char* text = nullptr;
    EXPECT_EQ(object.GetStringProperty(1, &text), PROP_NOT_FOUND);
    ASSERT_TRUE(text);
    EXPECT_STREQ(text, "");
    // The text belongs to the caller even when nothing was found, so it is freed on this path too.
    VsmDeallocate(text);
    EXPECT_EQ(object.GetStringProperty(1, nullptr), VsmCode(0x8414010D));

    // An id held by another type gives an error code, not PROP_NOT_FOUND, yet the caller still
    // gets an empty text to free.
    object.SetBoolProperty(2, true);
    text = nullptr;
    EXPECT_EQ(object.GetStringProperty(2, &text), VsmCode(0x88140121));
    ASSERT_TRUE(text);
    EXPECT_STREQ(text, "");
    VsmDeallocate(text);
}

TEST_F(TypedAccessTest, NullArgumentsAreRefusedBeforeAnythingHappens) {
    EXPECT_EQ(object.SetStringProperty(1, nullptr), VsmCode(0x8414010D));
    EXPECT_EQ(object.SetBlobProperty(1, nullptr, 3), VsmCode(0x8414010D));
    EXPECT_EQ(object.SetRndrParamsProperty(1, nullptr), VsmCode(0x8414010D));
    EXPECT_EQ(object.SetMediaFormatProperty(1, nullptr), VsmCode(0x8414010D));
    EXPECT_EQ(object.GetRndrParamsProperty(1, nullptr), VsmCode(0x8414010D));
    EXPECT_EQ(object.GetMediaFormatProperty(1, nullptr), VsmCode(0x8414010D));
    int32_t size = 4;
    EXPECT_EQ(object.GetBlobProperty(1, nullptr, &size), VsmCode(0x8414010D));
    // The refused setters must not have left an empty property behind under id 1.
    EXPECT_TRUE(object.GetProperties().empty());
}

TEST_F(TypedAccessTest, SetterCreatesThenReportsChanges) {
    EXPECT_EQ(object.SetInt32Property(4, 7), PROP_CREATED);
    EXPECT_EQ(object.SetInt32Property(4, 7), 0);
    EXPECT_EQ(object.SetInt32Property(4, 8), PROP_CHANGED);
    // A value equal to the creation payload is still created, unmarked.
    EXPECT_EQ(object.SetInt32Property(5, 0), PROP_CREATED);
    // Id 5 was only ever given 0, the value it was created with, while id 4 moved on to 7 and then
    // 8.
    EXPECT_FALSE(object.FindProperty(5)->IsModified());
    EXPECT_TRUE(object.FindProperty(4)->IsModified());
}

TEST_F(TypedAccessTest, OtherTypeIsRefusedAndKept) {
    ASSERT_EQ(object.SetStringProperty(9, "text"), PROP_CREATED);
    // Writing and reading the wrong type have codes of their own: 0x88140122 from the setter,
    // 0x88140121 from the getter.
    EXPECT_EQ(object.SetBoolProperty(9, true), VsmCode(0x88140122));
    bool flag = true;
    EXPECT_EQ(object.GetBoolProperty(9, &flag), VsmCode(0x88140121));
    EXPECT_FALSE(flag);
    EXPECT_EQ(object.FindProperty(9)->GetTypeCode(), PROPERTY_TYPE_STRING);
}

TEST_F(TypedAccessTest, IdsOutsideOneTo32767AreRefused) {
    // 0x8000 is 32768, one past the highest id; 0 and -1 lie below the lowest.
    for (int32_t id : {0, 0x8000, -1}) {
        EXPECT_EQ(object.SetInt32Property(id, 1), VsmCode(0x8814010E)) << id;
        EXPECT_EQ(object.SetStringProperty(id, "x"), VsmCode(0x8814010E)) << id;
    }
    EXPECT_TRUE(object.GetProperties().empty());
}

TEST_F(TypedAccessTest, CreatedPropertySavesLikeOneReadFromAStream) {
    object.SetStringProperty(1, "name");
    // Property 2 is made while the object is at version 3, but the object is saved at version 1.
    // The text must still read back whole, and saving the object that was read must give the same
    // bytes.
    object.SetVersion(3);
    ASSERT_EQ(object.SetStringProperty(2, "made at version 3"), PROP_CREATED);
    object.SetVersion(1);
    const Bytes saved = SaveObject(object);
    std::unique_ptr<CPersistentMemoryBuffer> store(NewStore(saved));
    int32_t status = -1;
    std::unique_ptr<CPersistent> read(CPersistent::CreateFromStore(store.get(), &status));
    ASSERT_TRUE(read);
    char* text = nullptr;
    read->GetStringProperty(2, &text);
    EXPECT_STREQ(text, "made at version 3");
    VsmDeallocate(text);
    EXPECT_EQ(SaveObject(*read), saved);
}

TEST_F(TypedAccessTest, BlobOfManyKilobytesIsCreated) {
    std::vector<char> bytes(20000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    ASSERT_EQ(object.SetBlobProperty(64, bytes.data(), static_cast<int32_t>(bytes.size())),
              PROP_CREATED);
    int32_t size = 0;
    object.GetBlobSizeProperty(64, &size);
    EXPECT_EQ(size, 20000);
    std::vector<char> out(20000);
    // On entry size tells how much room there is, here exactly the 20000 bytes of the blob.
    EXPECT_EQ(object.GetBlobProperty(64, out.data(), &size), 0);
    EXPECT_EQ(out, bytes);
}

} // namespace
} // namespace vsm::test
