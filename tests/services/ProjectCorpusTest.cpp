// A recorded project of every object class, written as a post writes it and
// pinned by a digest: a change to how objects are made, held or loaded must
// leave every byte written as it was. The ids the objects draw at random and
// the dates they take from the clock are replaced by fixed ones first.
#include "tests/services/FacadeFixture.h"

#include "foundation/Digest.h"
#include "foundation/Fade.h"
#include "foundation/InternalClassIds.h"
#include "foundation/RenderParameters.h"
#include "foundation/SpoolFile.h"
#include "foundation/VsmEditRate.h"
#include "foundation/VsmMediaFormat.h"
#include "foundation/VsmTimeSignature.h"
#include "media/VqsAsset.h"
#include "media/VqsRendering.h"
#include "objectmodel/VqsArrangement.h"
#include "objectmodel/VqsClip.h"
#include "objectmodel/VqsClipEvent.h"
#include "objectmodel/VqsCrossFade.h"
#include "objectmodel/VqsCustomObject.h"
#include "objectmodel/VqsFade.h"
#include "objectmodel/VqsProject.h"
#include "objectmodel/VqsTrack.h"
#include "persistence/DataLocator.h"
#include "persistence/PlugInDescriptor.h"
#include "persistence/PostSpool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace vsm::test;

namespace {

using Bytes = std::vector<uint8_t>;

// A fixed date in December 2026, five minutes past midnight: tm_year counts from 1900 and tm_mon
// from 0. The empty braces set the other fields to zero, so no stray value reaches the written
// bytes.
struct tm Moment(int day, int second) {
    struct tm value {};
    value.tm_year = 126;
    value.tm_mon = 11;
    value.tm_mday = day;
    value.tm_min = 5;
    value.tm_sec = second;
    return value;
}

// Makes text of exactly the given number of bytes from numbered verses, cutting the last one short
// if need be. A verse takes 12 bytes with one digit, 13 with two and 14 with three, so 5000 bytes
// end exactly after verse 364, while 3000 end with the "ve" of verse 222.
std::string LongText(size_t length) {
    std::string text;
    for (size_t i = 0; text.size() < length; ++i)
        text += "verse " + std::to_string(i) + " \xE2\x99\xAA ";
    text.resize(length);
    return text;
}

// Spells an id as its 16 bytes in a stream, the high byte of each word first: 0xC0DE0000 becomes
// C0 DE 00 00.
Bytes IdBytes(const CId& id) {
    Bytes bytes;
    for (uint32_t word : {id.GetD1(), id.GetD2(), id.GetD3(), id.GetD4()}) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<uint8_t>(word >> shift));
    }
    return bytes;
}

// Overwrites each match in place, so the length and all offsets stay as they were. The new bytes
// must not be longer than the old ones, and the pattern must not be empty, or the search would
// never move on. It resumes behind each replaced match.
void ReplaceAll(Bytes& bytes, const Bytes& from, const Bytes& to) {
    for (auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
         at != bytes.end(); at = std::search(at + static_cast<std::ptrdiff_t>(from.size()),
                                             bytes.end(), from.begin(), from.end()))
        std::copy(to.begin(), to.end(), at);
}

// An id as a spool record's head spells it.
Bytes IdHexBytes(const CId& id) {
    const std::string text = id.ToHexString();
    return Bytes(text.begin(), text.end());
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// result, which then shows as "0 bytes" in the failed digest check.
Bytes FileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Writes the 16 bytes of the MD5 as 32 lower-case hex digits; the buffer holds two digits and the
// closing zero.
std::string DigestOf(const Bytes& bytes) {
    std::string text;
    char pair[3];
    for (uint8_t byte :
         Md5Of(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

// The first digest covers the object streams joined in order, the second the change spool file of
// a post, both after the ids were replaced. Any edit to BuildProject, even to the order of its
// objects, changes both.
constexpr const char* kProjectDigest = "f1701ae67b716d07fbda889f4d98b65f";
constexpr const char* kPostDigest = "335e561d495ca4803351d60248b07159";

class ProjectCorpusTest : public FacadeTest {
protected:
    // A project with every class, a deep branch and values of every kind the
    // object model keeps; depth first, as a post walks it.
    std::vector<CVqsObject*> BuildProject() {
        // The project comes first and owns the tree, so deleting it deletes every object in the
        // list. The list's order is part of the recorded data: an object's position gives its
        // dates here and its fixed id in the tests.
        auto* project = Make<CVqsProject>(INTERNAL_CLSID_VESMAR_PROJECT);
        std::vector<CVqsObject*> objects{project};
        project->SetStringProperty(PROP_NAME, "Corpus");
        project->SetStringProperty(PROP_COMMENT, LongText(5000).c_str());
        project->SetInt32Property(PROP_TEMPO, 120000);
        project->SetTimeSignatureProperty(PROP_TIME_SIGNATURE, CVsmTimeSignature(7, 8, 24, 8));
        project->SetEditRateProperty(PROP_EDIT_RATE,
                                     CVsmEditRate(48000, CVsmEditRate::EditRateUnitsType(1)));

        CVqsCustomObject* custom = nullptr;
        EXPECT_EQ(project->CreateCustomObject(&custom), VSM_OK) << "custom";
        custom->SetStringProperty(PROP_NAME, "");
        const std::string blob = LongText(3000);
        // The length is passed along because a blob is raw bytes and may hold anything, zeros
        // included.
        custom->SetBlobProperty(PROP_DATA, blob.data(), static_cast<int32_t>(blob.size()));
        objects.push_back(custom);

        CVqsAsset* asset = nullptr;
        EXPECT_EQ(project->CreateAsset(&asset), VSM_OK) << "asset";
        asset->SetStringProperty(PROP_SOURCE_FILE_NAME, "Riff.wav");
        asset->SetBoolProperty(PROP_IS_FILE_BASED, true);
        objects.push_back(asset);
        // Made as a download makes it: no cache folder is needed for that.
        auto* rendering = MakeUnder<CVqsRendering>(asset, INTERNAL_CLSID_VESMAR_RENDERING);
        rendering->CPersistent::SetInt32Property(PROP_REND_CLASS, 2);
        PlugInDescriptor descriptor;
        descriptor.id = CVesmarId(1, 2, 3, 4);
        descriptor.name = "Quib";
        descriptor.version = "1.0";
        rendering->CPersistent::SetPlugInDescProperty(PROP_PLUGIN_DESC, descriptor);
        RenderParameters* parameters = NewRenderParameters(100);
        parameters->value = 5;
        rendering->CPersistent::SetRndrParamsProperty(PROP_RENDER_PARAMS, parameters);
        // Freed right after the set, while the rendering is written only later, so the test counts
        // on the property keeping its own copy. The media format below is handled the same way.
        DeleteRenderParameters(parameters);
        CVsmMediaFormat* format = CVsmMediaFormat::New(120);
        format->SetDataKind(CVesmarId(5, 6, 7, 8));
        rendering->CPersistent::SetMediaFormatProperty(PROP_MEDIA_FORMAT_COMPRESSED, format);
        CVsmMediaFormat::Delete(format);
        DataLocator locator;
        locator.medium = 1;
        locator.size = 1764000;
        locator.modificationTime = Moment(3, 7);
        rendering->CPersistent::SetDataLocatorProperty(PROP_DATA_LOCATOR_COMPRESSED, locator);
        objects.push_back(rendering);

        CVqsClip* clip = nullptr;
        EXPECT_EQ(project->CreateClip(&clip), VSM_OK) << "clip";
        clip->SetStringProperty(PROP_NAME, "Riff");
        // A reference by id. The tests replace ids throughout the written bytes, so this one and
        // the asset's own id end up as the same fixed value.
        clip->SetVesmarIdProperty(PROP_ASSET_REF_ID, asset->GetObjectId());
        clip->SetInt32Property(PROP_START_OFFSET, 0);
        clip->SetInt32Property(PROP_LENGTH, 441000);
        objects.push_back(clip);

        CVqsArrangement* arrangement = nullptr;
        EXPECT_EQ(project->CreateArrangement(&arrangement), VSM_OK) << "arrangement";
        arrangement->SetStringProperty(PROP_NAME, "Arrangement \xC3\xA0 deux");
        objects.push_back(arrangement);
        // Each pass adds six objects: a track, two events with a fade each, and one cross fade.
        // With the six made before the loop that comes to 24.
        for (int t = 0; t < 3; ++t) {
            CVqsTrack* track = nullptr;
            EXPECT_EQ(arrangement->CreateTrack(&track), VSM_OK) << "track";
            track->SetInt32Property(PROP_TRACK_INDEX, t);
            track->SetStringProperty(PROP_NAME, ("Track " + std::to_string(t)).c_str());
            objects.push_back(track);
            CVqsClipEvent* previous = nullptr;
            for (int e = 0; e < 2; ++e) {
                CVqsClipEvent* event = nullptr;
                EXPECT_EQ(track->CreateClipEvent(&event), VSM_OK) << "event";
                event->SetVesmarIdProperty(PROP_CLIP_REF_ID, clip->GetObjectId());
                // The events do not touch: the first runs from 0 to 900, the second from 1000 to
                // 1900.
                event->SetInt32Property(PROP_TIMELINE_IN, e * 1000);
                event->SetInt32Property(PROP_TIMELINE_OUT, e * 1000 + 900);
                event->SetInt32Property(PROP_LAYER, e);
                // Because of these references the custom object stands early in the list, so that
                // it is loaded before the events that name it.
                event->AddCustomObjectRef(custom->GetObjectId());
                objects.push_back(event);
                CVqsFade* fade = nullptr;
                EXPECT_EQ(event->CreateFade(&fade), VSM_OK) << "fade";
                fade->SetFadeProperty(PROP_FADE, Fade{0.25f, -1.0f, static_cast<float>(t)});
                fade->SetInt32Property(PROP_FADE_DURATION, 100 + e);
                objects.push_back(fade);
                // A cross fade needs two events, so only the second pass makes one. It becomes the
                // last object of its track's group and, on the third track, of the whole list.
                if (previous) {
                    CVqsCrossFade* crossFade = nullptr;
                    EXPECT_EQ(track->CreateCrossFade(&crossFade), VSM_OK) << "crossFade";
                    crossFade->SetVesmarIdProperty(PROP_IN_CLIP_EVENT_REF_ID,
                                                   previous->GetObjectId());
                    crossFade->SetVesmarIdProperty(PROP_OUT_CLIP_EVENT_REF_ID,
                                                   event->GetObjectId());
                    objects.push_back(crossFade);
                }
                previous = event;
            }
        }
        // The clock and the build's version stand in fixed values.
        EXPECT_EQ(std::count(objects.begin(), objects.end(), nullptr), 0);
        // Runs after the tree is complete, so that no later step of the building can put a date
        // from the clock back. The index serves as the seconds, kept below 60, which gives the 24
        // objects different dates and would expose a mix-up between them.
        for (size_t i = 0; i < objects.size(); ++i) {
            objects[i]->CPersistent::SetDateTimeProperty(PROP_CREATION_DATE_TIME,
                                                         Moment(1, static_cast<int>(i % 60)));
            objects[i]->CPersistent::SetDateTimeProperty(PROP_LAST_MODIFIED_DATE_TIME,
                                                         Moment(2, static_cast<int>(i % 60)));
            objects[i]->CPersistent::SetStringProperty(PROP_CREATOR_VERSION, "2.7.511.0");
        }
        return objects;
    }

    // Returns a copy, because the stream ends with this function and the bytes are still needed
    // after the object is deleted.
    static Bytes Written(CVqsObject* object) {
        auto stream = StreamOf(object);
        const auto* data = static_cast<const uint8_t*>(stream->GetBuffer());
        return Bytes(data, data + stream->GetSize());
    }
};

} // namespace

TEST_F(ProjectCorpusTest, WritesTheRecordedBytesAndReadsThemBackToTheSameBytes) {
    const std::vector<CVqsObject*> objects = BuildProject();
    std::vector<Bytes> streams;
    std::vector<CId> ids;
    for (CVqsObject* object : objects) {
        streams.push_back(Written(object));
        ids.push_back(object->GetObjectId());
    }
    // Removes the whole tree, so the pointers in the list are dead from here on and only streams
    // and ids are used. The empty registry matters because the objects loaded next take the same
    // ids again.
    delete objects.front();
    ASSERT_EQ(RegistrySize(), 0);

    // Read back in the same order (the custom object before the objects that
    // refer to it), each stream writes again unchanged.
    std::vector<std::unique_ptr<CPersistent>> loaded;
    for (size_t i = 0; i < streams.size(); ++i) {
        CPersistentMemoryBuffer store(1024);
        store.Write(streams[i].data(), 1, static_cast<unsigned int>(streams[i].size()));
        // Writing leaves the position at the end; without the reset the load would find nothing to
        // read.
        store.ResetPosition();
        // Starts as a failure value, so that the 0 expected below must have been set by the load.
        int32_t status = -1;
        // Ownership is taken before the cast, so an object of an unexpected class is still freed
        // when the test stops.
        loaded.emplace_back(CPersistent::CreateFromStore(&store, &status));
        auto* object = dynamic_cast<CVqsObject*>(loaded.back().get());
        ASSERT_NE(object, nullptr) << "object " << i;
        EXPECT_EQ(status, 0);
        EXPECT_EQ(object->GetObjectId(), ids[i]);
        EXPECT_EQ(Written(object), streams[i]) << "object " << i;
    }
    // One entry for each stream: loading registered every object and made no extra ones.
    EXPECT_EQ(RegistrySize(), static_cast<int32_t>(streams.size()));
    loaded.clear();

    Bytes all;
    for (const Bytes& stream : streams)
        all.insert(all.end(), stream.begin(), stream.end());
    // Done on the joined bytes, so references from one object to another are replaced together
    // with the ids they point to.
    for (size_t i = 0; i < ids.size(); ++i)
        ReplaceAll(all, IdBytes(ids[i]), IdBytes(CId(0xC0DE0000, 1, 2, static_cast<uint32_t>(i))));
    EXPECT_EQ(DigestOf(all), kProjectDigest) << all.size() << " bytes";
}

// The same project posted: creations, updates and a deletion, every record
// and its object's stream as the change spool carries them.
TEST_F(ProjectCorpusTest, APostWritesTheRecordedSpoolBytes) {
    EnterStudio();
    const std::vector<CVqsObject*> objects = BuildProject();
    m_services->SetActiveProject(objects.front()->GetObjectId());
    // Every other object was posted before and changed since; the last of
    // them is removed.
    std::vector<CId> ids;
    // Even positions stay as new objects. Odd ones are cleaned up as after a post and then
    // changed, half of them to an empty comment, which makes them updates. Of 24 objects 12 are
    // creations, 11 are updates and the last is a deletion.
    for (size_t i = 0; i < objects.size(); ++i) {
        ids.push_back(objects[i]->GetObjectId());
        if (i % 2 == 1) {
            objects[i]->CleanUpAfterBroadcast();
            ASSERT_GE(objects[i]->SetStringProperty(PROP_COMMENT, i % 4 == 1 ? "" : "changed"), 0)
                << i;
        }
        // Follows the change above, because setting a property may stamp the object with the time
        // of the clock.
        objects[i]->CPersistent::SetDateTimeProperty(PROP_LAST_MODIFIED_DATE_TIME,
                                                     Moment(4, static_cast<int>(i % 60)));
    }
    // An even count puts the last object at an odd position, among those posted before, so its
    // removal is one that a post has to tell others about.
    ASSERT_EQ(objects.size() % 2, 0u);
    ASSERT_EQ(objects.back()->Remove(), VSM_OK);

    CPostSpool spool;
    ASSERT_EQ(m_services->CreatePostSpool(&spool), VSM_OK);
    // The spool is closed before its file is read, so that everything written has reached the
    // disk.
    spool.Close();
    // One record for each object, the deleted one included.
    EXPECT_EQ(spool.GetChangeSpool()->GetRecordCount(), static_cast<int32_t>(objects.size()));
    Bytes all = FileBytes(spool.GetChangeSpoolPath());
    for (size_t i = 0; i < ids.size(); ++i) {
        const CId fixed(0xC0DE0000, 1, 2, static_cast<uint32_t>(i));
        // Ids occur in two spellings, as raw bytes in the object streams and as hex text in the
        // record heads. One left over in either form would change the digest from run to run.
        ReplaceAll(all, IdBytes(ids[i]), IdBytes(fixed));
        ReplaceAll(all, IdHexBytes(ids[i]), IdHexBytes(fixed));
    }
    EXPECT_EQ(DigestOf(all), kPostDigest) << all.size() << " bytes";
}
