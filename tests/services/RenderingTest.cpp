// Renderings: the media id, the cache-folder requirement, media set from files
// and from memory, formats, and the locators matched against the cache.
#include "tests/services/MediaFixture.h"

#include "foundation/InternalClassIds.h"
#include "foundation/Memory.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/RenderParameters.h"
#include "foundation/VsmMediaFormat.h"
#include "media/MediaFile.h"
#include "persistence/PlugInDescriptor.h"
#include "persistence/SpoolObject.h"
#include "platform/CalendarTime.h"
#include "platform/FileTimes.h"
#include "tests/support/ScopedTimeZone.h"

#include <cstring>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace vsm::test;

namespace {

// Short names for the two states in which a rendering can hold media; each state has a locator
// property of its own.
constexpr RendStateType kCompressedRendering = ASSET_COMPRESSED_REND_STATE;
constexpr RendStateType kDecompressedRendering = ASSET_DECOMPRESSED_REND_STATE;

// Reads the stored property directly: the qualified call runs CPersistent's own version even where
// a derived class overrides it. The result code is ignored, so a test sees a failed read only
// through the values in the returned locator.
DataLocator LocatorOf(CVqsRendering* rendering, RendStateType state) {
    DataLocator locator;
    rendering->CPersistent::GetDataLocatorProperty(state == kCompressedRendering
                                                       ? PROP_DATA_LOCATOR_COMPRESSED
                                                       : PROP_DATA_LOCATOR_DECOMPRESSED,
                                                   &locator);
    return locator;
}

// Compares the moments after conversion from UTC calendar fields, so that tests need not compare
// the tm structures field by field.
bool SameTime(const std::tm& a, const std::tm& b) {
    return vsm::platform::utcCalendarTime(a) == vsm::platform::utcCalendarTime(b);
}

// A media format of the given total length, its kind data counting up.
CVsmMediaFormat* Format(uint32_t length, int32_t value = 7) {
    // The length counts the whole format. The tests below rely on 68 bytes before the kind data,
    // so 80 leaves 12 bytes with the values 1 to 12, and 68 leaves none. The caller releases the
    // result with CVsmMediaFormat::Delete.
    CVsmMediaFormat* format = CVsmMediaFormat::New(length);
    format->SetValue(value);
    for (uint32_t i = 0; i < format->GetKindDataSize(); ++i)
        format->GetKindData()[i] = static_cast<uint8_t>(i + 1);
    return format;
}

// Adds a shortcut for renderings under the fixture's asset. Most tests then set media or raw
// locator properties on such a rendering and read the outcome back through LocatorOf.
class RenderingTest : public MediaTest {
protected:
    // A new rendering of the class under the asset.
    CVqsRendering* NewRendering(RendClassType renderClass) {
        CVqsRendering* rendering = nullptr;
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_EQ(m_asset->CreateRendering(&rendering), VSM_OK);
        rendering->SetClass(renderClass, false);
        return rendering;
    }
};

} // namespace

// Pins the id for fixed inputs. The path, size and time are all passed in, so the test creates no
// file. A change to the digest or to the way its inputs are combined would give the same file a
// different id, and this literal would show it.
TEST(MediaId, IsTheDigestOfPathSizeAndModificationTime) {
    EXPECT_EQ(MakeFileMediaId("/home/u/take.wav", 1000, 1055687405),
              CId("{22e22afc-6d4d-add2-1479-4a93eb70a61f}"));
}

// Splits the interface in two: calls that deal with media must be refused with one common code,
// while class, render parameters and plug-in description must still work.
TEST_F(RenderingTest, WithoutCacheFolderOnlyTheDescriptionWorks) {
    // The objects are built by hand instead of using the fixture's own asset, so that the
    // rendering belongs to a project that was given no cache folder.
    auto* project = Make<CVqsProject>(INTERNAL_CLSID_VESMAR_PROJECT);
    auto* asset = MakeUnder<CVqsAsset>(project, INTERNAL_CLSID_VESMAR_ASSET);
    auto* rendering = MakeUnder<CVqsRendering>(asset, INTERNAL_CLSID_VESMAR_RENDERING);
    const CVsmFileLocator file(MediaFile("take.wav").c_str());
    bool flag = false;
    int32_t size = 0;
    void* data = nullptr;
    std::tm date{};
    std::string path;
    CVsmFileLocator locator;
    CVsmMediaFormat* copy = nullptr;
    // The format must go back through CVsmMediaFormat::Delete, so the pointer carries that as its
    // deleter instead of a plain delete.
    std::unique_ptr<CVsmMediaFormat, void (*)(CVsmMediaFormat*)> format(
        Format(80), [](CVsmMediaFormat* f) { CVsmMediaFormat::Delete(f); });
    // The lambdas capture the locals by reference and share them as output arguments. That is
    // harmless here, since just the result codes are compared; the name in each row tells which
    // call failed.
    const struct {
        const char* what;
        std::function<int32_t()> call;
    } refused[] = {
        {"IsMediaLocal", [&] { return rendering->IsMediaLocal(kDecompressedRendering, &flag); }},
        {"SetMediaRam",
         [&] { return rendering->SetMediaRam(kDecompressedRendering, "x", 1, true); }},
        {"SetMediaFile",
         [&] { return rendering->SetMediaFile(kDecompressedRendering, &file, true); }},
        {"UpdateLocator", [&] { return rendering->UpdateLocator(kDecompressedRendering); }},
        {"GetMedia", [&] { return rendering->GetMedia(kDecompressedRendering, &locator); }},
        {"GetMediaCopy",
         [&] { return rendering->GetMediaCopy(kDecompressedRendering, &data, &size); }},
        {"GetMediaSize", [&] { return rendering->GetMediaSize(kDecompressedRendering, &size); }},
        {"GetMediaDate", [&] { return rendering->GetMediaDate(&date, true); }},
        {"SetMediaFormat",
         [&] { return rendering->SetMediaFormat(kDecompressedRendering, format.get(), true); }},
        {"GetMediaFormatCopy",
         [&] { return rendering->GetMediaFormatCopy(kDecompressedRendering, &copy, &size); }},
        {"RequestDownload", [&] { return rendering->RequestDownload(MediaDownloadRequest{}); }},
        {"DeleteLocalMedia", [&] { return rendering->DeleteLocalMedia(kDecompressedRendering); }},
        {"DeleteCacheFile", [&] { return rendering->DeleteCacheFile(kDecompressedRendering); }},
        {"HasCompressedMedia", [&] { return rendering->HasCompressedMedia(&flag); }},
        {"HasDecompressedMedia", [&] { return rendering->HasDecompressedMedia(&flag); }},
        {"GetMediaFilePath", [&] { return rendering->GetMediaFilePath(&path); }},
    };
    for (const auto& c : refused)
        EXPECT_EQ(c.call(), VSM_E_NO_CACHE_FOLDER) << c.what;
    // These two return pointers and have no result code, so null is the only sign of refusal.
    EXPECT_EQ(rendering->CreateDownloadRequest(asset->GetObjectId(), &file), nullptr);
    EXPECT_EQ(rendering->CreateUploadDescriptor(), nullptr);

    EXPECT_EQ(rendering->SetClass(ASSET_PREVIEW_REND_CLASS, true), VSM_OK);
    EXPECT_EQ(rendering->GetClass(), ASSET_PREVIEW_REND_CLASS);
    // No media was ever set, so there is no id, and asking for it is no error.
    EXPECT_EQ(rendering->GetMediaId(), CId::NoId());
    RenderParameters* params = NewRenderParameters(72);
    EXPECT_EQ(rendering->SetRenderParams(params, true), VSM_OK);
    // Deleted before it is read back, so the 72 bytes found below must come from the rendering's
    // own copy. GetRenderParams then hands out a separate block, which the caller has to delete
    // too.
    DeleteRenderParameters(params);
    EXPECT_EQ(rendering->GetRenderParams(&params), VSM_OK);
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->length, 72u);
    DeleteRenderParameters(params);
    EXPECT_EQ(
        rendering->SetPlugInDesc(PlugInDescriptor{CVesmarId(), "Quib", "lossless", "1.0"}, false),
        VSM_OK);
    PlugInDescriptor plugIn;
    EXPECT_EQ(rendering->GetPlugInDesc(&plugIn), VSM_OK);
    EXPECT_EQ(plugIn.name, "Quib");
    CVsmMediaFormat buffer;
    // 68 is the length of a format without kind data, which is what a plain CVsmMediaFormat on the
    // stack can take.
    size = 68;
    EXPECT_EQ(rendering->GetMediaFormat(kDecompressedRendering, &buffer, &size),
              VSM_E_NO_MEDIA_FORMAT)
        << "no folder needed, but there is no format";
}

// For the source class, the file's own modification time goes into the locator, the media id and
// the key of the locator file.
TEST_F(RenderingTest, FileMediaOfTheSourceClassKeepsTheFilesTime) {
    const std::string path = MediaFile("take.wav", std::string(1000, 'a'));
    // A fixed time in the past, so that a locator stamped with the current time could not pass by
    // accident.
    ASSERT_TRUE(vsm::platform::setFileModificationTime(path, 1055687405));
    const CVsmFileLocator file(path.c_str());
    ASSERT_EQ(m_asset->SetSourceMediaFile(ASSET_SOURCE_REND_CLASS, kDecompressedRendering, &file),
              VSM_OK);
    CVqsRendering* source = Rendering(ASSET_SOURCE_REND_CLASS);
    ASSERT_NE(source, nullptr);

    const DataLocator locator = LocatorOf(source, kDecompressedRendering);
    // Medium 0 stands for media in a file, found through the path; medium 1 is media from memory.
    EXPECT_EQ(locator.medium, 0);
    EXPECT_EQ(locator.size, 1000);
    EXPECT_STREQ(locator.path.GetPath(), path.c_str());
    EXPECT_TRUE(SameTime(locator.modificationTime, vsm::platform::utcTime(1055687405)));
    EXPECT_EQ(source->GetMediaId(), MakeFileMediaId(path, 1000, 1055687405));
    bool local = false;
    EXPECT_EQ(source->IsMediaLocal(kDecompressedRendering, &local), VSM_OK);
    EXPECT_TRUE(local);
    // The locator file is keyed by object id, modification time and state, so all three have to
    // match for it to be found.
    EXPECT_TRUE(CCacheServices::HasLocator(source->GetObjectId(), locator.modificationTime,
                                           kDecompressedRendering));

    // The same unchanged file gives another rendering the same id; the first
    // id stays whatever media follows.
    CVqsRendering* other = NewRendering(ASSET_SOURCE_REND_CLASS);
    // Object ids differ between the two renderings, but the media id depends only on path, size
    // and time, and these are the same for both.
    ASSERT_EQ(other->SetMediaFile(kDecompressedRendering, &file, true), VSM_OK);
    EXPECT_EQ(other->GetMediaId(), source->GetMediaId());
    const CVsmFileLocator second(MediaFile("second.wav").c_str());
    ASSERT_EQ(other->SetMediaFile(kDecompressedRendering, &second, true), VSM_OK);
    EXPECT_EQ(other->GetMediaId(), source->GetMediaId());
}

// Media set on a class other than the source class ignores the file's own time. Setting one state
// also resets the other, since the old decompressed media would no longer belong to the new
// compressed media.
TEST_F(RenderingTest, FileMediaOfOtherClassesIsStampedNow) {
    const std::string sourcePath = MediaFile("take.wav");
    // The old time becomes the asset's media date, which makes it easy to tell from a stamp taken
    // during the test.
    ASSERT_TRUE(vsm::platform::setFileModificationTime(sourcePath, 1055687405));
    const CVsmFileLocator source(sourcePath.c_str());
    ASSERT_EQ(m_asset->SetSourceMediaFile(ASSET_SOURCE_REND_CLASS, kDecompressedRendering, &source),
              VSM_OK);
    std::tm mediaDate{};
    ASSERT_EQ(m_asset->GetMediaDate(&mediaDate, false), VSM_OK);

    CVqsRendering* standard = NewRendering(ASSET_STANDARD_REND_CLASS);
    const CVsmFileLocator coded(MediaFile("take.wav.RT").c_str());
    // The stamp has whole seconds and may fall in the same second as either reading of the clock,
    // so both bounds below are inclusive.
    const std::time_t before = std::time(nullptr);
    ASSERT_EQ(standard->SetMediaFile(kCompressedRendering, &coded, true), VSM_OK);
    const auto stamped =
        vsm::platform::utcCalendarTime(LocatorOf(standard, kCompressedRendering).modificationTime);
    EXPECT_GE(*stamped, before);
    EXPECT_LE(*stamped, std::time(nullptr));
    // The decompressed state is emptied and dated with the asset's media date.
    const DataLocator decompressed = LocatorOf(standard, kDecompressedRendering);
    EXPECT_EQ(decompressed.size, 0);
    EXPECT_STREQ(decompressed.path.GetPath(), "");
    EXPECT_TRUE(SameTime(decompressed.modificationTime, mediaDate));

    // Media set from outside (a finished decompression) takes the media date.
    const CVsmFileLocator decoded(MediaFile("take.RT.wav").c_str());
    // The last argument makes the difference: true stamped the compressed media with the current
    // time above, false takes the asset's media date.
    ASSERT_EQ(standard->SetMediaFile(kDecompressedRendering, &decoded, false), VSM_OK);
    EXPECT_TRUE(SameTime(LocatorOf(standard, kDecompressedRendering).modificationTime, mediaDate));
}

// Each rejected file must leave the earlier locator in place. All cases use the same rendering, so
// a locator lost in one case would fail the later ones as well.
TEST_F(RenderingTest, AFileThatCannotBeMediaChangesNothing) {
    CVqsRendering* source = NewRendering(ASSET_SOURCE_REND_CLASS);
    const CVsmFileLocator first(MediaFile("take.wav").c_str());
    ASSERT_EQ(source->SetMediaFile(kDecompressedRendering, &first, true), VSM_OK);
    const std::string big = m_folder.file("big.wav");
    // Extends an empty file to 2^31 = 2147483648 bytes, one more than the largest int32_t, the
    // type in which media sizes are reported.
    ASSERT_EQ(truncate(MediaFile("big.wav", "").c_str(), off_t(1) << 31), 0); // sparse
    ::mkdir(m_folder.file("folder.wav").c_str(), 0700);
    // A folder counts as a missing file, while a file that is too large and a path that is too
    // long have codes of their own. The name of 300 characters is longer than a file locator
    // keeps.
    const struct {
        const char* what;
        std::string path;
        int32_t result;
    } cases[] = {
        {"missing", m_folder.file("missing.wav"), VSM_E_FILE_NOT_FOUND},
        {"a folder", m_folder.file("folder.wav"), VSM_E_FILE_NOT_FOUND},
        {"2 GiB", big, VSM_E_NOT_SUPPORTED},
        {"cut path", m_folder.file(std::string(300, 'x')), VSM_E_FILE_NAME},
    };
    for (const auto& c : cases) {
        const CVsmFileLocator file(c.path.c_str());
        EXPECT_EQ(source->SetMediaFile(kDecompressedRendering, &file, true), c.result) << c.what;
        EXPECT_STREQ(LocatorOf(source, kDecompressedRendering).path.GetPath(), first.GetPath())
            << c.what;
    }
}

// Media given as bytes is written to the rendering's locator file. The property holds only medium,
// size and time, so every later read of the bytes depends on that file.
TEST_F(RenderingTest, MemoryMediaLivesInItsLocatorFile) {
    CVqsRendering* rendering = NewRendering(ASSET_SOURCE_REND_CLASS);
    // The explicit length of 10 keeps the zero byte, which would otherwise end the string. With
    // the 5000 bytes after it the media has 5010 bytes; zero, line feed and carriage return would
    // show any handling as text.
    const std::string bytes = std::string("pcm\0data\n\r", 10) + std::string(5000, 'z');
    const auto size = static_cast<int32_t>(bytes.size());
    // A negative size is refused as a bad argument, before any media has been set.
    EXPECT_EQ(rendering->SetMediaRam(kDecompressedRendering, bytes.data(), -1, true),
              VSM_E_ARGUMENT);
    ASSERT_EQ(rendering->SetMediaRam(kDecompressedRendering, bytes.data(), size, true), VSM_OK);
    EXPECT_NE(rendering->GetMediaId(), CId::NoId());
    const DataLocator locator = LocatorOf(rendering, kDecompressedRendering);
    EXPECT_EQ(locator.medium, 1);
    EXPECT_EQ(locator.size, size);
    EXPECT_EQ(locator.data, nullptr) << "the property keeps no bytes";
    bool local = false;
    EXPECT_EQ(rendering->IsMediaLocal(kDecompressedRendering, &local), VSM_OK);
    EXPECT_TRUE(local);

    void* data = nullptr;
    // Too small on purpose. The first call allocates nothing and puts the real size, 5010, into
    // asked; the second call passes that size back and gets the bytes.
    int32_t asked = 3;
    EXPECT_EQ(rendering->GetMediaCopy(kDecompressedRendering, &data, &asked),
              VSM_E_INCOMPATIBLE_MEDIA);
    EXPECT_EQ(asked, size);
    EXPECT_EQ(data, nullptr);
    ASSERT_EQ(rendering->GetMediaCopy(kDecompressedRendering, &data, &asked), VSM_OK);
    ASSERT_EQ(asked, size);
    EXPECT_EQ(std::string(static_cast<const char*>(data), asked), bytes);
    // The copy belongs to the caller and is released with the library's own deallocator.
    VsmDeallocate(data);

    std::string uploaded;
    ASSERT_EQ(rendering->GetMediaFilePath(&uploaded), VSM_OK);
    // For memory media the file to upload is the locator file itself, as the bytes exist nowhere
    // else on disk.
    EXPECT_EQ(uploaded,
              CCacheServices::MakeLocatorPath(rendering->GetObjectId(), locator.modificationTime,
                                              kDecompressedRendering));
    // Starts with a path, so that an empty result proves GetMedia cleared the argument and did not
    // merely leave it alone.
    CVsmFileLocator media("unchanged");
    EXPECT_EQ(rendering->GetMedia(kDecompressedRendering, &media), VSM_OK);
    EXPECT_TRUE(media.IsEmpty()) << "memory media has no path";
    EXPECT_EQ(rendering->UpdateLocator(kDecompressedRendering), VSM_OK);
}

// Covers both ways to read a format: GetMediaFormat fills the caller's buffer, GetMediaFormatCopy
// allocates one. In both, the size argument goes in as the bytes wanted and comes out as the
// format's full length, except where the argument is refused.
TEST_F(RenderingTest, FormatsAreCopiedWholeOrAsAPrefix) {
    CVqsRendering* standard = NewRendering(ASSET_STANDARD_REND_CLASS);
    CVqsRendering* source = NewRendering(ASSET_SOURCE_REND_CLASS);
    CVsmMediaFormat* format = Format(80);
    CVsmMediaFormat* header = Format(68);
    // The first format set for a state reports PROP_CREATED and not VSM_OK, so a caller must not
    // take every code other than VSM_OK for a failure.
    ASSERT_EQ(standard->SetMediaFormat(kCompressedRendering, format, true), PROP_CREATED);
    ASSERT_EQ(source->SetMediaFormat(kDecompressedRendering, header, true), PROP_CREATED);
    // Safe to release before the reads below only if the rendering has its own copy, which the
    // bare source case relies on. The other format stays alive for the comparison further down.
    CVsmMediaFormat::Delete(header);

    // Asking for 72 of 80 bytes copies the 68 before the kind data and 72 - 68 = 4 bytes of it,
    // and reports 80. Asking for 100 copies nothing but still lowers the size to 80. A bare format
    // asked for 100 bytes answers that there is no format, yet gives its length of 68. A negative
    // size is left as it was.
    const struct {
        const char* what;
        CVqsRendering* rendering;
        RendStateType state;
        int32_t asked;
        int32_t result;
        int32_t sizeAfter;
        uint32_t bytesCopied; // of the kind data
    } cases[] = {
        {"larger buffer", standard, kCompressedRendering, 100, VSM_E_NOT_ENOUGH_DATA, 80, 0},
        {"larger, bare source format", source, kDecompressedRendering, 100, VSM_E_NO_MEDIA_FORMAT,
         68, 0},
        {"exact", standard, kCompressedRendering, 80, VSM_OK, 80, 12},
        {"smaller", standard, kCompressedRendering, 72, VSM_E_MORE_DATA, 80, 4},
        {"negative", standard, kCompressedRendering, -1, VSM_E_ARGUMENT, -1, 0},
        {"no format in the state", standard, kDecompressedRendering, 80, VSM_E_NO_MEDIA_FORMAT, 80,
         0},
    };
    for (const auto& c : cases) {
        // A new buffer for each case: its value of -1 and its zeroed kind data show whether
        // anything was written.
        CVsmMediaFormat* buffer = CVsmMediaFormat::New(80);
        int32_t size = c.asked;
        EXPECT_EQ(c.rendering->GetMediaFormat(c.state, buffer, &size), c.result) << c.what;
        EXPECT_EQ(size, c.sizeAfter) << c.what;
        EXPECT_EQ(buffer->GetValue(), c.bytesCopied ? 7 : -1) << c.what;
        // Checks all 12 bytes and not just the copied ones, so that a write past the prefix is
        // noticed: for 72 bytes, positions 4 to 11 must still be zero.
        for (uint32_t i = 0; i < 12; ++i)
            EXPECT_EQ(buffer->GetKindData()[i], i < c.bytesCopied ? i + 1 : 0) << c.what << i;
        CVsmMediaFormat::Delete(buffer);
    }

    // Copies: whole, all (negative), or a block of the bytes asked for.
    for (const int32_t asked : {80, -1, 72}) {
        CVsmMediaFormat* copy = nullptr;
        int32_t size = asked;
        // Here -1 asks for the whole format, while GetMediaFormat above refuses it as a bad
        // argument.
        EXPECT_EQ(standard->GetMediaFormatCopy(kCompressedRendering, &copy, &size),
                  asked == 72 ? VSM_E_MORE_DATA : VSM_OK);
        EXPECT_EQ(size, 80);
        ASSERT_NE(copy, nullptr);
        // The copy for 72 bytes states its own length as 72, so its kind data size is 4 and the
        // comparison below stays inside the block.
        EXPECT_EQ(copy->GetLength(), asked == 72 ? 72u : 80u) << "a copy's length is its size";
        EXPECT_EQ(std::memcmp(copy->GetKindData(), format->GetKindData(), copy->GetKindDataSize()),
                  0);
        CVsmMediaFormat::Delete(copy);
    }
    CVsmMediaFormat* copy = nullptr;
    // More than the 80 bytes there are: the size is corrected, but no copy is made, so there is
    // nothing to release.
    int32_t size = 90;
    EXPECT_EQ(standard->GetMediaFormatCopy(kCompressedRendering, &copy, &size),
              VSM_E_NOT_ENOUGH_DATA);
    EXPECT_EQ(size, 80);
    EXPECT_EQ(copy, nullptr);
    CVsmMediaFormat::Delete(format);
}

// SetUpDataLocators looks for a locator file under the rendering's id, the downloaded time and the
// state, and takes it over only if its medium is also that of the downloaded locator.
TEST_F(RenderingTest, DownloadedLocatorsTakeOverOnlyMatchingCachedOnes) {
    const std::tm time = CalendarFields(2003, 6, 15, 14, 30, 5);
    // One second later, which is enough for a different key.
    const std::tm otherTime = CalendarFields(2003, 6, 15, 14, 30, 6);
    const std::string media = MediaFile("take.wav");
    DataLocator fileLocator;
    fileLocator.modificationTime = time;
    fileLocator.size = 11;
    fileLocator.path.SetPath(media.c_str());
    DataLocator memoryLocator;
    memoryLocator.medium = 1;
    memoryLocator.modificationTime = time;
    memoryLocator.size = 4;
    // The field is a pointer to non-const data, hence the cast; the literal itself may only be
    // read.
    memoryLocator.data = const_cast<char*>("abcd");

    const struct {
        const char* what;
        DataLocator cached; // the locator file of the downloaded key, if written
        bool writeCached;
        int32_t downloadedMedium;
        std::tm downloadedTime;
        bool adopted;
    } cases[] = {
        {"same media", fileLocator, true, 0, time, true},
        {"no locator file", fileLocator, false, 0, time, false},
        {"another time", fileLocator, true, 0, otherTime, false},
        {"a memory locator must not plant a path", fileLocator, true, 1, time, false},
        {"memory media", memoryLocator, true, 1, time, true},
        {"a file locator for memory media", memoryLocator, true, 0, time, false},
    };
    for (const auto& c : cases) {
        CVqsRendering* rendering = NewRendering(ASSET_SOURCE_REND_CLASS);
        const CId id = rendering->GetObjectId();
        if (c.writeCached) {
            // Written under the first time in every case, even where the download carries the
            // other one. That is how the case with another time comes to miss its file.
            ASSERT_EQ(
                CCacheServices::WriteLocatorFile(id, time, c.cached, kDecompressedRendering, false),
                VSM_OK)
                << c.what;
        }
        // What a download brings: medium, size and time, no path.
        DataLocator downloaded;
        downloaded.medium = c.downloadedMedium;
        // The cached memory locator has size 4, so adoption shows as 4 instead of 11. Cached file
        // locators have size 11 as well, and there only the path tells the outcomes apart.
        downloaded.size = 11;
        downloaded.modificationTime = c.downloadedTime;
        rendering->CPersistent::SetDataLocatorProperty(PROP_DATA_LOCATOR_DECOMPRESSED, downloaded);
        rendering->SetUpDataLocators();
        const DataLocator after = LocatorOf(rendering, kDecompressedRendering);
        // The medium comes from the download in every case; a cached locator never changes it.
        EXPECT_EQ(after.medium, c.downloadedMedium) << c.what;
        EXPECT_EQ(after.size, c.adopted ? c.cached.size : 11) << c.what;
        const bool hasLocalPath = std::string(after.path.GetPath()) == media;
        EXPECT_EQ(hasLocalPath, c.adopted && c.cached.medium == 0) << c.what;
        bool local = false;
        rendering->IsMediaLocal(kDecompressedRendering, &local);
        // Being local depends only on a locator file existing under the key, not on its being
        // taken over. A file locator cached for memory media is therefore reported as local
        // although its content was rejected.
        EXPECT_EQ(local, c.writeCached && SameTime(c.downloadedTime, time)) << c.what;
    }
}

// Another user posts memory media at a time, then reposts the rendering as
// file media at the same time. Memory media travels as locator text the sender
// wrote, whether inside a download's spool or as a media download; text that
// names a file must not make the host use or delete that file.
TEST_F(RenderingTest, MemoryMediaFromOthersNeverPlantsAFilePath) {
    // Eight bytes, the size the planted locator gives, so that a mismatch in size cannot be what
    // keeps the file from being used.
    const std::string victim = MediaFile("victim.wav", "precious");
    const std::tm time = CalendarFields(2026, 6, 15, 10, 20, 30);
    DataLocator planted;
    planted.medium = 0;
    planted.size = 8;
    planted.modificationTime = time;
    planted.path.SetPath(victim.c_str());
    std::ostringstream text;
    CCacheServices::WriteLocator(text, planted);

    const struct {
        const char* what;
        bool inSpool;
    } routes[] = {{"received in a download's spool", true}, {"downloaded as media", false}};
    for (const auto& route : routes) {
        CVqsRendering* rendering = NewRendering(ASSET_SOURCE_REND_CLASS);
        // Where this rendering's memory media would be stored; both routes aim the planted text at
        // this path.
        const std::string file =
            CCacheServices::MakeLocatorPath(rendering->GetObjectId(), time, kDecompressedRendering);
        DataLocator posted;
        posted.medium = 1;
        posted.size = 8;
        posted.modificationTime = time;
        rendering->CPersistent::SetDataLocatorProperty(PROP_DATA_LOCATOR_DECOMPRESSED, posted);
        // The spool route passes through the queue of received media and must never write the
        // file. The other route puts the text in place as a finished download would, and
        // UpdateLocator has to reject it and remove it.
        if (route.inSpool) {
            CSpoolObject record;
            record.m_parentId = rendering->GetObjectId();
            record.m_mediaFileName = file.substr(file.rfind('/') + 1);
            record.m_data = new CPersistentMemoryBuffer(64);
            record.m_data->Write(text.str().data(), 1,
                                 static_cast<unsigned int>(text.str().size()));
            m_services->QueueReceivedMedia(record);
            m_services->WriteReceivedMedia();
        } else {
            // An output stream creates the file but not its folders, so these have to exist first.
            ASSERT_EQ(CCacheServices::CreateCacheFoldersFor(file), VSM_OK);
            // The stream is a temporary and closes at the end of the statement, so the text is on
            // disk before UpdateLocator reads it.
            std::ofstream(file, std::ios::binary) << text.str();
            EXPECT_EQ(rendering->UpdateLocator(kDecompressedRendering), VSM_E_LOCATOR_FORMAT)
                << route.what;
        }
        EXPECT_FALSE(CCacheServices::PathExists(file)) << route.what;

        // Same id, time and state give the same locator file. Only the medium changes to 0, so
        // planted text that had survived would now match and its path would be taken over.
        DataLocator reposted = posted;
        reposted.medium = 0;
        rendering->CPersistent::SetDataLocatorProperty(PROP_DATA_LOCATOR_DECOMPRESSED, reposted);
        rendering->SetUpDataLocators();
        CVsmFileLocator media;
        EXPECT_EQ(rendering->GetMedia(kDecompressedRendering, &media), VSM_OK);
        EXPECT_STREQ(media.GetPath(), "") << route.what;
        // The result does not matter here. What counts is that the deletion does not reach the
        // other file through a planted path.
        rendering->DeleteLocalMedia(kDecompressedRendering);
        EXPECT_EQ(readFile(victim), "precious") << route.what;
    }
}

// Memory media another user sent lands in the locator file of the rendering
// its record is about, whatever name the sender gave it, and only when it is
// the media that rendering's record gives (memory media of its size and
// time): one session member cannot fill another rendering's media on this
// machine, nor stand in for media that is a file or that it does not hold.
TEST_F(RenderingTest, ReceivedMemoryMediaFillsOnlyItsOwnRendering) {
    // A rendering another user posted at the time, with four bytes of media
    // in memory or in a file.
    const auto posted = [&](const std::tm& time, int32_t medium) {
        // Every rendering gets an asset of its own, and its locator property is set directly, as
        // if it had come from another user: the record describes media that this machine does not
        // have yet.
        CVqsAsset* asset = nullptr;
        EXPECT_EQ(m_project->CreateAsset(&asset), VSM_OK);
        CVqsRendering* rendering = nullptr;
        EXPECT_EQ(asset->CreateRendering(&rendering), VSM_OK);
        rendering->SetClass(ASSET_SOURCE_REND_CLASS, false);
        DataLocator locator;
        locator.medium = medium;
        locator.size = 4;
        locator.modificationTime = time;
        rendering->CPersistent::SetDataLocatorProperty(PROP_DATA_LOCATOR_DECOMPRESSED, locator);
        return rendering;
    };
    const std::tm victimTime = CalendarFields(2026, 6, 15, 10, 20, 30);
    const std::tm senderTime = CalendarFields(2026, 6, 16, 9, 0, 0);
    CVqsRendering* victim = posted(victimTime, 1);
    CVqsRendering* sender = posted(senderTime, 1);
    // Shares the victim's time and differs from it in medium, so its case tests the medium and not
    // the time.
    CVqsRendering* fileMedia = posted(victimTime, 0);
    const std::string victimFile =
        CCacheServices::MakeLocatorPath(victim->GetObjectId(), victimTime, kDecompressedRendering);
    const std::string victimName = victimFile.substr(victimFile.rfind('/') + 1);

    // The record's parent id picks the rendering, and the name never does. The payloads "EVIL" and
    // "mine" have the four bytes the records give, so size is the reason for refusal only in the
    // cases with two and six bytes. The accepted case for the victim must stay last, because the
    // earlier ones expect it to have no media.
    const struct {
        const char* what;
        CVqsRendering* about; // null for a record about no rendering
        std::string name;
        std::string bytes;
        std::tm time;
        bool taken;
    } cases[] = {
        {"about another rendering, named like the victim's file", sender, victimName, "EVIL",
         senderTime, true},
        {"about no rendering, named like the victim's file", nullptr, victimName, "EVIL",
         victimTime, false},
        {"about a rendering whose media is a file", fileMedia, victimName, "EVIL", victimTime,
         false},
        {"two bytes where the record gives four", victim, victimName, "mi", victimTime, false},
        {"six bytes where the record gives four", victim, victimName, "mine!!", victimTime, false},
        {"of another time than the record's", victim, victimName, "mine",
         CalendarFields(2026, 6, 15, 10, 20, 31), false},
        {"the victim's own, under any name", victim, "../../elsewhere.mid", "mine", victimTime,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CSpoolObject record;
        record.m_parentId = c.about ? c.about->GetObjectId() : CId();
        record.m_mediaFileName = c.name;
        record.m_data = new CPersistentMemoryBuffer(64);
        // The text carries its own time and size, which are compared with the rendering's record.
        const std::string text = MemoryLocatorText(c.bytes, &c.time);
        record.m_data->Write(text.data(), 1, static_cast<unsigned int>(text.size()));
        m_services->QueueReceivedMedia(record);

        bool local = false;
        ASSERT_EQ(victim->IsMediaLocal(kDecompressedRendering, &local), VSM_OK);
        // The test never calls WriteReceivedMedia, so the queue must have been worked off by the
        // time IsMediaLocal returned. Refused records have to leave it too, and not wait for
        // another try.
        EXPECT_TRUE(m_services->HasNoReceivedMedia());
        const bool victimTook = c.about == victim && c.taken;
        EXPECT_EQ(local, victimTook);
        EXPECT_EQ(CCacheServices::PathExists(victimFile), victimTook);
        // Covers the sender, whose media is accepted under its own path in spite of the name, and
        // the file rendering, which must stay without media.
        if (c.about && c.about != victim) {
            ASSERT_EQ(c.about->IsMediaLocal(kDecompressedRendering, &local), VSM_OK);
            EXPECT_EQ(local, c.taken);
            EXPECT_EQ(CCacheServices::PathExists(c.about->GetReceivedMediaPath()), c.taken);
        }
    }
    void* data = nullptr;
    int32_t size = 4;
    ASSERT_EQ(victim->GetMediaCopy(kDecompressedRendering, &data, &size), VSM_OK);
    // The bytes are those of the last case, so none of the earlier records named like this file
    // left anything in it.
    EXPECT_EQ(std::string(static_cast<const char*>(data), static_cast<size_t>(size)), "mine");
    VsmDeallocate(data);
    // The file rendering's media is still to be downloaded: no bytes stand in.
    data = nullptr;
    ASSERT_NE(fileMedia->GetMediaCopy(kDecompressedRendering, &data, &size), VSM_OK);
    EXPECT_EQ(data, nullptr);
}

// Follows the flag through a post: PreSave raises it if posting was asked for and the media was
// not posted before, and CleanUpAfterBroadcast lowers it again.
TEST_F(RenderingTest, MediaIsUploadedWithTheFirstPostOnly) {
    CVqsRendering* rendering = NewRendering(ASSET_STANDARD_REND_CLASS);
    rendering->PreSave();
    EXPECT_FALSE(rendering->IsMediaPostDue()) << "not asked for";
    // Accepts any code from 0 up, since setting a property can succeed with a code other than
    // VSM_OK, such as PROP_CREATED.
    ASSERT_GE(rendering->SetBoolProperty(PROP_POST_RENDERING, true), 0);
    rendering->PreSave();
    EXPECT_TRUE(rendering->IsMediaPostDue());
    bool posted = false;
    // Already set by PreSave, before the broadcast, so the saved rendering carries the mark.
    rendering->GetBoolProperty(PROP_MEDIA_POSTED, &posted);
    EXPECT_TRUE(posted);
    rendering->CleanUpAfterBroadcast();
    EXPECT_FALSE(rendering->IsMediaPostDue());
    // The request to post was not withdrawn, so it is the mark from the first post that keeps a
    // later save from uploading again.
    rendering->PreSave();
    EXPECT_FALSE(rendering->IsMediaPostDue());
}

// DeleteCacheFile forgets where the media is, while DeleteLocalMedia also removes the media file,
// even one outside the cache that the user supplied.
TEST_F(RenderingTest, DeletingMediaRemovesTheFileOrOnlyTheLocator) {
    const std::string path = MediaFile("take.wav");
    const CVsmFileLocator file(path.c_str());
    CVqsRendering* rendering = NewRendering(ASSET_SOURCE_REND_CLASS);
    ASSERT_EQ(rendering->SetMediaFile(kDecompressedRendering, &file, true), VSM_OK);
    ASSERT_EQ(rendering->DeleteCacheFile(kDecompressedRendering), VSM_OK);
    EXPECT_TRUE(CCacheServices::PathExists(path)) << "the media file stays";
    EXPECT_STREQ(LocatorOf(rendering, kDecompressedRendering).path.GetPath(), "");

    // Set again because the deletion above emptied the locator; without a path there would be no
    // file to remove.
    ASSERT_EQ(rendering->SetMediaFile(kDecompressedRendering, &file, true), VSM_OK);
    ASSERT_EQ(rendering->DeleteLocalMedia(kDecompressedRendering), VSM_OK);
    EXPECT_FALSE(CCacheServices::PathExists(path));
    EXPECT_STREQ(LocatorOf(rendering, kDecompressedRendering).path.GetPath(), "");
    EXPECT_EQ(LocatorOf(rendering, kDecompressedRendering).size, 0);

    // A file that cannot be removed changes nothing.
    const std::string kept = MediaFile("kept.wav");
    const CVsmFileLocator keptFile(kept.c_str());
    ASSERT_EQ(rendering->SetMediaFile(kDecompressedRendering, &keptFile, true), VSM_OK);
    // Removed behind the rendering's back, so that its own attempt to delete the file must fail.
    // The locator then has to keep its path and not be emptied halfway.
    std::remove(kept.c_str());
    EXPECT_EQ(rendering->DeleteLocalMedia(kDecompressedRendering), VSM_E_FILE_DELETE);
    EXPECT_STREQ(LocatorOf(rendering, kDecompressedRendering).path.GetPath(), kept.c_str());
}

// Only 0 and 1 are known media. The value 2 is written straight into the property, and
// UpdateLocator has to report it instead of treating it as one of the two.
TEST_F(RenderingTest, UpdatingALocatorOfUnknownMediumFails) {
    CVqsRendering* rendering = NewRendering(ASSET_STANDARD_REND_CLASS);
    DataLocator strange;
    strange.medium = 2;
    rendering->CPersistent::SetDataLocatorProperty(PROP_DATA_LOCATOR_COMPRESSED, strange);
    EXPECT_EQ(rendering->UpdateLocator(kCompressedRendering), VSM_E_UNKNOWN);
}
