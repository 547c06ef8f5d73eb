// A recorded corpus of objects whose written bytes are pinned by a digest: every
// property type of the build, empty and long texts and blobs, the highest id,
// objects of version 1 and 2. A change to how bags hold or read their
// properties must leave every byte written as it was, and reading the corpus
// back must write the same bytes again.
#include "tests/persistence/PersistenceTestSupport.h"

#include "foundation/Digest.h"
#include "foundation/Fade.h"
#include "foundation/RenderParameters.h"
#include "foundation/VsmEditRate.h"
#include "foundation/VsmMediaFormat.h"
#include "foundation/VsmTimeSignature.h"
#include "persistence/DataLocator.h"
#include "persistence/PlugInDescriptor.h"
#include "persistence/Property.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vsm::test {
namespace {

struct tm Moment(int day, int second) {
    struct tm value {};
    value.tm_year = 126;
    value.tm_mon = 11;
    value.tm_mday = day;
    value.tm_hour = 9;
    value.tm_min = 30;
    value.tm_sec = second;
    return value;
}

std::string LongText(size_t length) {
    std::string text;
    for (size_t i = 0; text.size() < length; ++i)
        text += "take " + std::to_string(i) + " \xC3\xA9t\xC3\xA9 ";
    text.resize(length);
    return text;
}

// One value of every type the build knows, under ids from base on.
void FillEveryType(CPersistent& object, int32_t base, int variant) {
    object.SetBoolProperty(base + 1, variant % 2 == 0);
    object.SetInt8Property(base + 2, static_cast<int8_t>(-100 + variant));
    object.SetInt16Property(base + 3, static_cast<int16_t>(-30000 + variant));
    object.SetInt32Property(base + 4, -2000000000 + variant);
    object.SetUint8Property(base + 5, static_cast<uint8_t>(250 + variant));
    object.SetUint16Property(base + 6, static_cast<uint16_t>(65000 + variant));
    object.SetUint32Property(base + 7, 4000000000u + static_cast<uint32_t>(variant));
    object.SetStringProperty(base + 8, ("Track " + std::to_string(variant)).c_str());
    object.SetDateTimeProperty(base + 9, Moment(14, variant % 60));
    object.SetVesmarIdProperty(base + 10, CId(0x11111111, 0x2222, 0x3333, 0x44440000u + variant));
    object.SetEditRateProperty(base + 11,
                               CVsmEditRate(44100 + variant, CVsmEditRate::EditRateUnitsType(1)));
    object.SetTimeSignatureProperty(base + 12, CVsmTimeSignature(6, 8, 24, -8));
    PlugInDescriptor descriptor;
    descriptor.id = CVesmarId(1, 2, 3, 4 + variant);
    descriptor.name = "Quib";
    descriptor.description = variant ? LongText(300) : "";
    descriptor.version = "1.0";
    object.SetPlugInDescProperty(base + 13, descriptor);
    DataLocator locator;
    locator.medium = 2;
    locator.size = 100000 + variant;
    locator.modificationTime = Moment(15, variant % 60);
    locator.path.SetPath("/never/in/the/stream");
    object.SetDataLocatorProperty(base + 14, locator);
    RenderParameters* parameters = NewRenderParameters(100 + variant);
    parameters->kind = CVesmarId(1, 2, 3, 4);
    parameters->value = 7 + variant;
    for (uint32_t i = 0; i < parameters->GetParametersSize(); ++i)
        parameters->GetParameters()[i] = static_cast<uint8_t>(i * 3 + variant);
    object.SetRndrParamsProperty(base + 15, parameters);
    DeleteRenderParameters(parameters);
    CVsmMediaFormat* format = CVsmMediaFormat::New(100 + variant);
    format->SetDataKind(CVesmarId(5, 6, 7, 8));
    format->SetValue(9 + variant);
    for (uint32_t i = 0; i < format->GetKindDataSize(); ++i)
        format->GetKindData()[i] = static_cast<uint8_t>(0x40 + i);
    object.SetMediaFormatProperty(base + 16, format);
    CVsmMediaFormat::Delete(format);
    const std::string blob = LongText(static_cast<size_t>(variant) * 97 + 1);
    object.SetBlobProperty(base + 17, blob.data(), static_cast<int32_t>(blob.size()));
    object.SetFadeProperty(base + 18, Fade{1.0f, -0.5f, static_cast<float>(variant)});
#ifdef VSM_CONTROL_BUILD
    object.SetPathnameProperty(base + 19, variant ? "Audio Files/take.wav" : "");
#endif
}

// The corpus: each entry makes one object.
std::vector<std::function<void(CTestObject&)>> Corpus() {
    return {
        // Nothing at all.
        [](CTestObject&) {},
        // Every type, twice over, in a version-1 and a version-2 object.
        [](CTestObject& o) { FillEveryType(o, 0, 0); },
        [](CTestObject& o) {
            FillEveryType(o, 100, 3);
            FillEveryType(o, 200, 4);
        },
        [](CTestObject& o) {
            o.SetVersion(2);
            FillEveryType(o, 0, 5);
        },
        // Empty and long texts, a one-byte and a long blob, the highest id, ids set out of order.
        [](CTestObject& o) {
            o.SetStringProperty(CProperty::kMaxId, "");
            o.SetStringProperty(12, LongText(70000).c_str());
            o.SetStringProperty(4, LongText(15).c_str());
            o.SetStringProperty(5, LongText(16).c_str());
            o.SetBlobProperty(29, "x", 1);
            const std::string big = LongText(200000);
            o.SetBlobProperty(300, big.data(), static_cast<int32_t>(big.size()));
            o.SetInt32Property(1, 0);
        },
        // The shape of the object model's records, with values changed after
        // they were made.
        [](CTestObject& o) {
            o.SetStringProperty(PROP_NAME, "first");
            o.SetStringProperty(PROP_NAME, "a name that is longer than the first");
            o.SetDateTimeProperty(PROP_CREATION_DATE_TIME, Moment(1, 0));
            o.SetDateTimeProperty(PROP_LAST_MODIFIED_DATE_TIME, Moment(2, 59));
            o.SetVesmarIdProperty(PROP_OWNER_ID, CId(0, 0, 0, 42));
            o.SetVesmarIdProperty(PROP_OBJECT_ID, CId(9, 8, 7, 6));
            o.SetInt32Property(PROP_POST_FLAGS, 3);
            o.SetInt32Property(PROP_TEMPO, 120000);
        },
    };
}

std::string HexOf(const std::array<uint8_t, 16>& digest) {
    std::string text;
    char pair[3];
    for (uint8_t byte : digest) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

std::string DigestOf(const Bytes& bytes) {
    return HexOf(
        Md5Of(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
}

// The control application's build writes the pathname type as well.
#ifdef VSM_CONTROL_BUILD
constexpr const char* kCorpusDigest = "711f21d7ace9703eb7bd85a40d56003c";
#else
constexpr const char* kCorpusDigest = "54174a42be42e7ad8b1240ddd06c4d1b";
#endif

class StreamCorpusTest : public PersistenceTest {};

TEST_F(StreamCorpusTest, WritesTheRecordedBytesAndReadsThemBackToTheSameBytes) {
    Bytes written;
    std::vector<Bytes> streams;
    for (const auto& make : Corpus()) {
        CTestObject object;
        make(object);
        streams.push_back(SaveObject(object));
        written.insert(written.end(), streams.back().begin(), streams.back().end());
    }
    EXPECT_EQ(DigestOf(written), kCorpusDigest) << written.size() << " bytes";

    // One store holding the whole corpus reads back object by object.
    std::unique_ptr<CPersistentMemoryBuffer> store(NewStore(written));
    Bytes rewritten;
    for (size_t i = 0; i < streams.size(); ++i) {
        int32_t status = -1;
        std::unique_ptr<CPersistent> read(CPersistent::CreateFromStore(store.get(), &status));
        ASSERT_TRUE(read) << "object " << i;
        EXPECT_EQ(status, 0);
        const Bytes again = SaveObject(*read);
        EXPECT_EQ(again, streams[i]) << "object " << i;
        rewritten.insert(rewritten.end(), again.begin(), again.end());
    }
    EXPECT_EQ(store->GetBytesRemaining(), 0);
    EXPECT_EQ(rewritten, written);
}

TEST_F(StreamCorpusTest, MergingTheCorpusIntoLoadedObjectsWritesTheSameBytes) {
    for (const auto& make : Corpus()) {
        CTestObject object;
        make(object);
        const Bytes stream = SaveObject(object);
        // Merged twice: into an empty object, then into the object it made.
        CTestObject merged;
        for (int round = 0; round < 2; ++round) {
            std::unique_ptr<CPersistentMemoryBuffer> store(NewStore(stream));
            int32_t status = -1;
            CPersistent::LoadFromStore(&merged, store.get(), &status);
            EXPECT_EQ(status, 0);
            EXPECT_EQ(SaveObject(merged), stream) << "round " << round;
        }
    }
}

} // namespace
} // namespace vsm::test
