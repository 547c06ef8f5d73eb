// What the outcome of a media request does when it comes back as a command:
// the asset's renderings, its pending bits, the media file's date and the
// host's callbacks.
#include "tests/services/MediaFixture.h"

#include "cache/CacheServices.h"
#include "commands/AssetMediaAvaliableCmd.h"
#include "commands/MediaCompressFailedCmd.h"
#include "commands/MediaCompressedCmd.h"
#include "commands/MediaDecompressFailedCmd.h"
#include "commands/MediaDecompressedCmd.h"
#include "commands/MediaDownloadFailedCmd.h"
#include "commands/MediaDownloadedCmd.h"
#include "foundation/BigEndian.h"
#include "foundation/ErrorTable.h"
#include "foundation/InternalClassIds.h"
#include "foundation/Memory.h"
#include "foundation/ObjectClassIds.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/RenderParameters.h"
#include "foundation/StreamOperators.h"
#include "foundation/VsmException.h"
#include "foundation/VsmMediaFormat.h"
#include "media/VsmAsset.h"
#include "objectmodel/ObjectRegistry.h"
#include "objectmodel/VsmObjectFactories.h"
#include "persistence/PlugInDescriptor.h"
#include "persistence/PropertyIds.h"
#include "platform/FileTimes.h"
#include "platform/UniqueFd.h"
#include "platform/window/MessageLoop.h"
#include "platform/window/Window.h"
#include "tests/services/HandleCallsRace.h"
#include "tests/services/RecordingNotifications.h"
#include "tests/support/Eventually.h"
#include "tests/support/ScopedTestLog.h"
#include "tests/support/ScopedTimeZone.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vsm::test;

namespace {

using Calls = std::vector<std::string>;

constexpr RendClassType kSource = ASSET_SOURCE_REND_CLASS;
constexpr RendClassType kStandard = ASSET_STANDARD_REND_CLASS;
constexpr RendStateType kCompressed = ASSET_COMPRESSED_REND_STATE;
constexpr RendStateType kDecompressed = ASSET_DECOMPRESSED_REND_STATE;
const CId kPlugIn(5, 6, 7, 8);

// The rendering stream as the rendering host writes it: the compressed
// state's format (value 11) before the decompressed one's (value 22).
std::unique_ptr<CPersistentMemoryBuffer>
Stream(const CId& asset, const CId& rendering, RendClassType renderClass, const std::string& path) {
    auto stream = std::make_unique<CPersistentMemoryBuffer>(1024);
    RenderParameters* parameters = NewRenderParameters(70);
    parameters->GetParameters()[1] = 0xAB;
    CVsmMediaFormat* compressed = CVsmMediaFormat::New(72);
    compressed->SetValue(11);
    CVsmMediaFormat* decompressed = CVsmMediaFormat::New(68);
    decompressed->SetValue(22);
    *stream << asset << rendering << static_cast<int32_t>(renderClass) << path << *parameters
            << *compressed << *decompressed << kPlugIn << std::string("Quib")
            << std::string("lossless") << std::string("2.1");
    DeleteRenderParameters(parameters);
    CVsmMediaFormat::Delete(compressed);
    CVsmMediaFormat::Delete(decompressed);
    stream->ResetPosition();
    return stream;
}

// The stream without its last five bytes.
std::unique_ptr<CPersistentMemoryBuffer> CutShort(CPersistentMemoryBuffer& whole) {
    auto cut = std::make_unique<CPersistentMemoryBuffer>(1024);
    cut->Write(whole.GetBuffer(), 1, static_cast<unsigned int>(whole.GetSize() - 5));
    cut->ResetPosition();
    return cut;
}

class MediaCommandsTest : public MediaTest {
protected:
    // A file of the given bytes in the project's cache, where the control
    // application writes what it renders.
    std::string CachedFile(const std::string& name, const std::string& bytes = "media bytes") {
        const std::string path = CacheFolder() + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // The running request's target of the class, written with the bytes as
    // the control application writes its media there.
    std::string Target(RendClassType renderClass, const std::string& bytes = "coded") {
        const std::string path = m_asset->PendingRenderingTarget(renderClass);
        EXPECT_FALSE(path.empty());
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // A link in the cache to a file outside it.
    std::string CachedLink(const std::string& name) {
        const std::string path = CacheFolder() + "/" + name;
        std::filesystem::create_symlink(MediaFile(name + ".outside"), path);
        return path;
    }

    // A file of more than 2 GiB that takes no room: too large for media.
    std::string HugeFile(const std::string& name) {
        const std::string path = CachedFile(name);
        EXPECT_EQ(::truncate(path.c_str(), (int64_t{1} << 31) + 10), 0);
        return path;
    }

    void SetUp() override {
        MediaTest::SetUp();
        const CVsmFileLocator source(MediaFile("take.wav", std::string(1005, 's')).c_str());
        ASSERT_EQ(m_asset->SetSourceMediaFile(kSource, kDecompressed, &source), VSM_OK);
        m_services->SetNotifications(&m_host);
        m_services->SetDataNotifications(&m_host);
        // Standard renderings are posted.
        m_asset->CPersistent::SetInt32Property(PROP_POST_FLAGS, 1 << (kStandard - 1));
    }

    Calls Run(CVsmServicesCmd* command) {
        m_host.calls.clear();
        m_services->QueueCommand(command);
        return m_host.calls;
    }
    // A compression of the class the peer accepted: the bit is set.
    void Compress(RendClassType renderClass) {
        ASSERT_EQ(m_asset->CompressMedia(renderClass), VSM_OK);
        ASSERT_TRUE(Pending(renderClass));
    }
    // The standard rendering a finished compression added; null when it added
    // none.
    CVqsRendering* CompressedRendering() {
        Compress(kStandard);
        auto stream = Stream(m_asset->GetObjectId(), CId::NoId(), kStandard, Target(kStandard));
        Run(new CMediaCompressedCmd(stream.get()));
        return Rendering(kStandard);
    }
    bool Pending(RendClassType renderClass) {
        return (m_asset->GetPendingWord() >> (renderClass - 1)) & 1;
    }
    int32_t Renderings() { return m_asset->CountChildren(INTERNAL_CLSID_VESMAR_RENDERING); }
    std::string Asset() { return m_asset->GetObjectId().ToString(); }
    std::time_t MediaDate() {
        struct tm date {};
        EXPECT_EQ(m_asset->GetMediaDate(&date, false), VSM_OK);
        return timegm(&date);
    }

    // A download of the source's media: the size its record gives.
    static std::string Downloaded() { return std::string(1005, 'd'); }

    RecordingNotifications m_host;
};

TEST_F(MediaCommandsTest, ACompressionAddsARenderingOfTheClass) {
    ScopedTimeZone newYork("America/New_York");
    Compress(kStandard);
    const std::string coded = Target(kStandard);
    const int32_t before = Renderings();
    auto stream = Stream(m_asset->GetObjectId(), CId::NoId(), kStandard, coded);

    EXPECT_EQ(Run(new CMediaCompressedCmd(stream.get())),
              Calls{"OnMediaCompressed " + Asset() + " 2"});
    EXPECT_EQ(Renderings(), before + 1);
    EXPECT_FALSE(Pending(kStandard));
    CVqsRendering* rendering = Rendering(kStandard);
    ASSERT_NE(rendering, nullptr);
    CVsmFileLocator media;
    ASSERT_EQ(rendering->GetMedia(kCompressed, &media), VSM_OK);
    EXPECT_EQ(std::string(media.GetPath()), coded);
    CVsmMediaFormat* format = nullptr;
    int32_t length = -1;
    ASSERT_EQ(rendering->GetMediaFormatCopy(kCompressed, &format, &length), VSM_OK);
    EXPECT_EQ(format->GetValue(), 11);
    CVsmMediaFormat::Delete(format);
    length = -1;
    ASSERT_EQ(rendering->GetMediaFormatCopy(kDecompressed, &format, &length), VSM_OK);
    EXPECT_EQ(format->GetValue(), 22);
    CVsmMediaFormat::Delete(format);
    RenderParameters* parameters = nullptr;
    ASSERT_EQ(rendering->GetRenderParams(&parameters), VSM_OK);
    ASSERT_EQ(parameters->GetParametersSize(), 2u);
    EXPECT_EQ(parameters->GetParameters()[1], 0xAB);
    DeleteRenderParameters(parameters);
    PlugInDescriptor plugIn;
    ASSERT_EQ(rendering->GetPlugInDesc(&plugIn), VSM_OK);
    EXPECT_EQ(CId(plugIn.id), kPlugIn);
    EXPECT_EQ(plugIn.name + "/" + plugIn.description + "/" + plugIn.version, "Quib/lossless/2.1");
    bool posted = false;
    rendering->GetBoolProperty(PROP_POST_RENDERING, &posted);
    EXPECT_TRUE(posted) << "the asset posts its standard renderings";
    bool modified = false;
    rendering->IsModified(&modified, false);
    EXPECT_TRUE(modified) << "the next post carries it";
    EXPECT_EQ(vsm::platform::fileStatus(coded)->modificationTime, MediaDate());
}

// A compression whose target cannot be made in the cache (its folder cannot
// be written) is refused with that reason, not as an unknown failure, and
// leaves the class free for the next request.
TEST_F(MediaCommandsTest, ACompressionWhoseTargetCannotBeWrittenSaysSo) {
    const std::string target =
        CCacheServices::MakeMediaPath("take.wav", kStandard, kCompressed, false).GetPath();
    const std::string folder = target.substr(0, target.find_last_of('/'));
    std::filesystem::remove_all(folder);
    std::ofstream(folder) << "a file where the folder goes";
    EXPECT_EQ(m_asset->CompressMedia(kStandard), VSM_E_MEDIA_WRITE);
    EXPECT_FALSE(Pending(kStandard));
    std::filesystem::remove(folder);
    EXPECT_EQ(m_asset->CompressMedia(kStandard), VSM_OK);
}

TEST_F(MediaCommandsTest, ACompressionThatCannotBeTakenAddsNothing) {
    ScopedTestLog log;
    const auto answer = [&](const std::string& path) {
        return Stream(m_asset->GetObjectId(), CId::NoId(), kStandard, path);
    };
    const struct {
        const char* what;
        std::function<void()> arrange;
        std::function<std::unique_ptr<CPersistentMemoryBuffer>()> stream;
        uint32_t code;
        bool pendingAfter;
    } cases[] = {
        {"no such file", [] {},
         [&] {
             const std::string target = m_asset->PendingRenderingTarget(kStandard);
             std::filesystem::remove(target);
             return answer(target);
         },
         0x88140111, false},
        {"cut short", [] {}, [&] { return CutShort(*answer(Target(kStandard))); }, 0x84140103,
         false},
        {"a record longer than what is left", [] {},
         [&] {
             const std::string target = Target(kStandard);
             auto stream = answer(target);
             // The render parameters' length follows the three ids and the
             // class and the path's length and bytes.
             const int32_t at = 16 + 16 + 4 + 4 + static_cast<int32_t>(target.size());
             vsm::be::Put32(static_cast<uint8_t*>(stream->GetBuffer()) + at, 100000);
             return stream;
         },
         0x84140103, false},
        {"a file too large for media", [] {},
         [&] {
             const std::string target = Target(kStandard);
             EXPECT_EQ(::truncate(target.c_str(), (int64_t{1} << 31) + 10), 0);
             return answer(target);
         },
         0x88140115, false},
        {"a target made a link to a file outside", [] {},
         [&] {
             const std::string target = m_asset->PendingRenderingTarget(kStandard);
             std::filesystem::remove(target);
             std::filesystem::create_symlink(MediaFile("outside.RT"), target);
             return answer(target);
         },
         0x88140113, false},
        // A removed asset waits for no rendering from its removal on.
        {"the asset was deleted", [&] { m_asset->MarkDeleted(); },
         [&] { return answer(CachedFile("a.RT")); }, 0x88140101, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Compress(kStandard);
        c.arrange();
        const int32_t before = Renderings();
        m_host.failures.clear();
        auto stream = c.stream();
        EXPECT_EQ(Run(new CMediaCompressedCmd(stream.get())),
                  Calls{"OnMediaCompressFailed " + Asset() + " 2 " +
                        RecordingNotifications::Hex(static_cast<int32_t>(c.code))});
        EXPECT_EQ(Renderings(), before);
        EXPECT_EQ(Pending(kStandard), c.pendingAfter);
        ASSERT_EQ(m_host.failures.size(), 1u);
        EXPECT_EQ(m_host.failures[0].GetLineNumber(), -1);
        EXPECT_EQ(TakeCopiedText(m_host.failures[0].GetSourceFileCopy()), "Unknown File");
        EXPECT_EQ(TakeCopiedText(m_host.failures[0].GetContextCopy()), "Undetermined");
        EXPECT_EQ(CId(m_host.failures[0].GetVesmarId()), m_asset->GetObjectId());
        if (c.pendingAfter)
            m_asset->ClearRenderingPending(kStandard);
    }
    EXPECT_NE(log.Text().find("Undetermined"), std::string::npos);
}

// An answer that names a file other than the running request's target (one
// outside the cache, a link, a path that climbs out, another file of the
// cache) is not that request's: nothing changes and the host hears nothing.
TEST_F(MediaCommandsTest, AnAnswerThatNamesAnotherFileLeavesTheRunningCompression) {
    const struct {
        const char* what;
        std::function<std::string()> path;
    } cases[] = {
        {"a file outside the cache", [&] { return MediaFile("out.RT"); }},
        {"a link in the cache to a file outside", [&] { return CachedLink("l.RT"); }},
        {"a path that climbs out of the cache",
         [&] {
             MediaFile("up.RT");
             return CacheFolder() + "/../up.RT";
         }},
        {"another file of the cache", [&] { return CachedFile("b.RT"); }},
    };
    Compress(kStandard);
    const std::string running = Target(kStandard);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t before = Renderings();
        auto stream = Stream(m_asset->GetObjectId(), CId::NoId(), kStandard, c.path());
        EXPECT_EQ(Run(new CMediaCompressedCmd(stream.get())), Calls{});
        EXPECT_EQ(Renderings(), before);
        EXPECT_TRUE(Pending(kStandard));
        EXPECT_EQ(m_asset->PendingRenderingTarget(kStandard), running);
    }
}

TEST_F(MediaCommandsTest, ADecompressionFillsTheOtherStateAndMarksNothing) {
    CVqsRendering* rendering = CompressedRendering();
    ASSERT_NE(rendering, nullptr);
    rendering->SetModified(false);
    m_asset->SetModified(false);

    ASSERT_EQ(m_asset->DecompressMedia(kStandard), VSM_OK);
    const std::string decoded = Target(kStandard, "pcm");
    auto stream = Stream(m_asset->GetObjectId(), rendering->GetObjectId(), kStandard, decoded);
    EXPECT_EQ(Run(new CMediaDecompressedCmd(stream.get())),
              Calls{"OnMediaDecompressed " + Asset() + " 2"});
    EXPECT_FALSE(Pending(kStandard));
    CVsmFileLocator media;
    ASSERT_EQ(rendering->GetMedia(kDecompressed, &media), VSM_OK);
    EXPECT_EQ(std::string(media.GetPath()), decoded);
    bool modified = true;
    rendering->IsModified(&modified, false);
    EXPECT_FALSE(modified);
    m_asset->IsModified(&modified, false);
    EXPECT_FALSE(modified);

    m_peer->clear();
    EXPECT_EQ(m_asset->DecompressMedia(kStandard), VSM_S_ALREADY_DECOMPRESSED);
    EXPECT_TRUE(m_peer->blocks().empty());

    // A rendering removed meanwhile cannot take the media.
    ASSERT_EQ(m_asset->DeleteLocalMedia(kStandard, kDecompressed), VSM_OK);
    ASSERT_EQ(m_asset->DecompressMedia(kStandard), VSM_OK);
    const CId removed = rendering->GetObjectId();
    rendering->MarkDeleted();
    auto late = Stream(m_asset->GetObjectId(), removed, kStandard, Target(kStandard, "pcm"));
    EXPECT_EQ(Run(new CMediaDecompressedCmd(late.get())),
              Calls{"OnMediaDecompressFailed " + Asset() + " 2 88140101"});
    EXPECT_FALSE(Pending(kStandard));
}

TEST_F(MediaCommandsTest, ADecompressionThatCannotBeTakenLeavesTheRendering) {
    CVqsRendering* rendering = CompressedRendering();
    ASSERT_NE(rendering, nullptr);
    const CId renderingId = rendering->GetObjectId();
    const auto decompressedPath = [&] {
        CVsmFileLocator media;
        rendering->GetMedia(kDecompressed, &media);
        return std::string(media.GetPath());
    };
    const std::string pathBefore = decompressedPath();

    const auto answer = [&](const std::string& path) {
        return Stream(m_asset->GetObjectId(), renderingId, kStandard, path);
    };

    const struct {
        const char* what;
        std::function<std::unique_ptr<CPersistentMemoryBuffer>()> stream;
        uint32_t code;
    } cases[] = {
        {"no such file",
         [&] {
             const std::string target = m_asset->PendingRenderingTarget(kStandard);
             std::filesystem::remove(target);
             return answer(target);
         },
         0x88140111},
        {"cut short", [&] { return CutShort(*answer(Target(kStandard, "pcm"))); }, 0x84140103},
        {"a file too large for media",
         [&] {
             const std::string target = Target(kStandard, "pcm");
             EXPECT_EQ(::truncate(target.c_str(), (int64_t{1} << 31) + 10), 0);
             return answer(target);
         },
         0x88140115},
        {"a target made a link to a file outside",
         [&] {
             const std::string target = m_asset->PendingRenderingTarget(kStandard);
             std::filesystem::remove(target);
             std::filesystem::create_symlink(MediaFile("outside.wav"), target);
             return answer(target);
         },
         0x88140113},
        {"another asset's rendering",
         [&] {
             CVqsAsset* other = nullptr;
             EXPECT_EQ(m_project->CreateAsset(&other), VSM_OK);
             const CVsmFileLocator source(MediaFile("other.wav").c_str());
             EXPECT_EQ(other->SetSourceMediaFile(kSource, kDecompressed, &source), VSM_OK);
             const CId foreign = other->GetRendering(kSource)->GetObjectId();
             return Stream(m_asset->GetObjectId(), foreign, kStandard, Target(kStandard, "pcm"));
         },
         0x88140101},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(m_asset->DecompressMedia(kStandard), VSM_OK);
        ASSERT_TRUE(Pending(kStandard));
        auto stream = c.stream();
        EXPECT_EQ(Run(new CMediaDecompressedCmd(stream.get())),
                  Calls{"OnMediaDecompressFailed " + Asset() + " 2 " +
                        RecordingNotifications::Hex(static_cast<int32_t>(c.code))});
        EXPECT_FALSE(Pending(kStandard));
        EXPECT_EQ(decompressedPath(), pathBefore);
    }
}

// An answer that names a file other than the running decompression's target
// (one outside the cache, a link, a path that climbs out, another file of the
// cache) is not that request's: the rendering keeps its state, the request its
// mark and target, and the host hears nothing.
TEST_F(MediaCommandsTest, AnAnswerThatNamesAnotherFileLeavesTheRunningDecompression) {
    const struct {
        const char* what;
        std::function<std::string()> path;
    } cases[] = {
        {"a file outside the cache", [&] { return MediaFile("o.wav"); }},
        {"a link in the cache to a file outside", [&] { return CachedLink("l.wav"); }},
        {"a path that climbs out of the cache",
         [&] {
             MediaFile("up.wav");
             return CacheFolder() + "/../up.wav";
         }},
        {"another file of the cache", [&] { return CachedFile("d.wav"); }},
    };
    CVqsRendering* rendering = CompressedRendering();
    ASSERT_NE(rendering, nullptr);
    ASSERT_EQ(m_asset->DecompressMedia(kStandard), VSM_OK);
    const std::string running = Target(kStandard, "pcm");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto stream = Stream(m_asset->GetObjectId(), rendering->GetObjectId(), kStandard, c.path());
        EXPECT_EQ(Run(new CMediaDecompressedCmd(stream.get())), Calls{});
        EXPECT_TRUE(Pending(kStandard));
        EXPECT_EQ(m_asset->PendingRenderingTarget(kStandard), running);
        CVsmFileLocator media;
        ASSERT_EQ(rendering->GetMedia(kDecompressed, &media), VSM_OK);
        EXPECT_STREQ(media.GetPath(), "");
    }
}

// A decompression into a folder the host named writes outside the cache: the
// target the library made there is taken. An answer naming another file of
// that folder is not this request's: it changes nothing, as for a compression.
TEST_F(MediaCommandsTest, ADecompressionIntoANamedFolderTakesOnlyItsOwnTarget) {
    CVqsRendering* rendering = CompressedRendering();
    ASSERT_NE(rendering, nullptr);
    const std::string named = m_folder.file("named");
    std::filesystem::create_directory(named);
    const CVsmFileLocator folder(named.c_str());
    // The empty file the library made for the request.
    const auto target = [&] {
        std::string made;
        for (const auto& entry : std::filesystem::directory_iterator(named))
            if (entry.is_regular_file() && entry.file_size() == 0)
                made = entry.path().string();
        return made;
    };

    ASSERT_EQ(m_asset->DecompressMediaToLocator(kStandard, &folder), VSM_OK);
    const std::string own = target();
    ASSERT_FALSE(own.empty());
    const std::string other = named + "/other.wav";
    std::ofstream(other) << "not the target";
    auto foreign = Stream(m_asset->GetObjectId(), rendering->GetObjectId(), kStandard, other);
    EXPECT_EQ(Run(new CMediaDecompressedCmd(foreign.get())), Calls{});
    EXPECT_TRUE(Pending(kStandard));
    EXPECT_EQ(m_asset->PendingRenderingTarget(kStandard), own);

    std::ofstream(own) << "pcm";
    auto stream = Stream(m_asset->GetObjectId(), rendering->GetObjectId(), kStandard, own);
    EXPECT_EQ(Run(new CMediaDecompressedCmd(stream.get())),
              Calls{"OnMediaDecompressed " + Asset() + " 2"});
    CVsmFileLocator media;
    ASSERT_EQ(rendering->GetMedia(kDecompressed, &media), VSM_OK);
    EXPECT_EQ(std::string(media.GetPath()), own);
}

TEST_F(MediaCommandsTest, FailuresClearTheBitBeforeTheHostHears) {
    bool pendingInCallback = true;
    m_host.inside = [&](const std::string&) { pendingInCallback = Pending(kStandard); };
    Compress(kStandard);
    EXPECT_EQ(Run(new CMediaCompressFailedCmd(m_asset->GetObjectId(), kStandard, 0x8804A004)),
              Calls{"OnMediaCompressFailed " + Asset() + " 2 8804a004"});
    EXPECT_FALSE(pendingInCallback);
    EXPECT_EQ(m_host.failures.at(0).GetVsmErrorType(), static_cast<int32_t>(0x8804A004));

    // A task cancelled before it ran is reported with its informative code.
    EXPECT_EQ(Run(new CMediaDecompressFailedCmd(m_asset->GetObjectId(), kStandard, 0x00040103)),
              Calls{"OnMediaDecompressFailed " + Asset() + " 2 40103"});

    // Nobody listening: the failure is still logged.
    ScopedTestLog log;
    m_services->SetNotifications(nullptr);
    Compress(kStandard);
    EXPECT_EQ(Run(new CMediaCompressFailedCmd(m_asset->GetObjectId(), kStandard, 0x8804A004)),
              Calls{});
    EXPECT_FALSE(Pending(kStandard));
    EXPECT_NE(log.Text().find("Undetermined"), std::string::npos) << log.Text();
}

TEST_F(MediaCommandsTest, DownloadsReachTheHost) {
    // Memory media already here is reported as a finished download at once.
    CVqsAsset* memoryAsset = nullptr;
    ASSERT_EQ(m_project->CreateAsset(&memoryAsset), VSM_OK);
    ASSERT_EQ(memoryAsset->SetSourceMediaRam(kSource, kDecompressed, "pcm", 3), VSM_OK);
    m_host.calls.clear();
    EXPECT_EQ(memoryAsset->RequestMedia(kSource), VSM_OK);
    EXPECT_EQ(m_host.calls, Calls{"OnMediaDownloaded " +
                                  std::string(memoryAsset->GetObjectId().ToString()) + " 1"});
    EXPECT_EQ(Run(new CMediaDownloadedCmd(memoryAsset->GetObjectId(), kSource)), m_host.calls)
        << "as one from the control application";

    // Nothing took the media of an asset that is gone: the host hears of a
    // failure, not of a download.
    const CId gone(9, 9, 9, 9);
    EXPECT_EQ(Run(new CMediaDownloadedCmd(gone, kSource)),
              Calls{"OnMediaDownloadFailed " + std::string(gone.ToString()) + " 1 88140101 " +
                    VsmErrorDescription(VSM_E_OBJECT_NOT_FOUND)});

    // A failed download forgets its target, so a late report adopts nothing,
    // and removes the empty file it made: the next request takes the name.
    ASSERT_EQ(m_asset->RequestMedia(kSource), VSM_OK);
    CVqsRendering* source = Rendering(kSource);
    const std::string target = source->GetDownloadTargetPath();
    ASSERT_FALSE(target.empty());
    ASSERT_TRUE(vsm::platform::fileStatus(target).has_value());
    EXPECT_EQ(Run(new CMediaDownloadFailedCmd(m_asset->GetObjectId(), kSource, 0x88140120, "gone")),
              Calls{"OnMediaDownloadFailed " + Asset() + " 1 88140120 gone"});
    EXPECT_TRUE(source->GetDownloadTargetPath().empty());
    EXPECT_FALSE(vsm::platform::fileStatus(target).has_value());
    ASSERT_EQ(m_asset->RequestMedia(kSource), VSM_OK);
    EXPECT_EQ(source->GetDownloadTargetPath(), target);
    Run(new CMediaDownloadFailedCmd(m_asset->GetObjectId(), kSource, 0x88140120, "gone"));
    CVsmFileLocator before;
    ASSERT_EQ(source->GetMedia(kDecompressed, &before), VSM_OK);
    Run(new CMediaDownloadedCmd(m_asset->GetObjectId(), kSource));
    CVsmFileLocator after;
    ASSERT_EQ(source->GetMedia(kDecompressed, &after), VSM_OK);
    EXPECT_EQ(std::string(after.GetPath()), before.GetPath());

    EXPECT_EQ(Run(new CAssetMediaAvaliableCmd(m_asset->GetObjectId(), kStandard)),
              Calls{"OnAssetMediaAvailable " + Asset() + " 2"});
}

// Two downloads of one class are two requests, each with its own target: the
// failure of the earlier one removes only its own empty file, and the later
// one's media is still taken when it arrives. The host hears of a download only
// when its media was taken.
TEST_F(MediaCommandsTest, EachDownloadRequestKeepsItsOwnTarget) {
    CVqsRendering* source = Rendering(kSource);
    ASSERT_EQ(m_asset->RequestMedia(kSource), VSM_OK);
    const std::string earlier = source->GetDownloadTargetPath();
    ASSERT_EQ(m_asset->RequestMedia(kSource), VSM_OK);
    const std::string later = source->GetDownloadTargetPath();
    ASSERT_NE(earlier, later);

    EXPECT_EQ(Run(new CMediaDownloadFailedCmd(m_asset->GetObjectId(), kSource, 0x88140120, "gone")),
              Calls{"OnMediaDownloadFailed " + Asset() + " 1 88140120 gone"});
    EXPECT_FALSE(std::filesystem::exists(earlier)) << "the failed request's empty target goes";
    ASSERT_TRUE(std::filesystem::exists(later)) << "the later request's target stays";

    std::ofstream(later, std::ios::binary) << Downloaded();
    EXPECT_EQ(Run(new CMediaDownloadedCmd(m_asset->GetObjectId(), kSource)),
              Calls{"OnMediaDownloaded " + Asset() + " 1"});
    CVsmFileLocator media;
    ASSERT_EQ(source->GetMedia(kDecompressed, &media), VSM_OK);
    EXPECT_EQ(std::string(media.GetPath()), later);

    // No request waits any more: a report now takes nothing, and the host is
    // told of a failure.
    const Calls late = Run(new CMediaDownloadedCmd(m_asset->GetObjectId(), kSource));
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].rfind("OnMediaDownloadFailed " + Asset() + " 1 8", 0), 0u) << late[0];
    ASSERT_EQ(source->GetMedia(kDecompressed, &media), VSM_OK);
    EXPECT_EQ(std::string(media.GetPath()), later);
}

// A failed download removes only the empty file it made: bytes already in the
// target, or something that is not a plain file, stay where they are.
TEST_F(MediaCommandsTest, AFailedDownloadKeepsATargetThatHoldsSomething) {
    const struct {
        const char* what;
        std::function<void(const std::string&)> fill;
    } cases[] = {
        {"bytes arrived", [](const std::string& path) { std::ofstream(path) << "partial"; }},
        {"a folder",
         [](const std::string& path) {
             std::filesystem::remove(path);
             std::filesystem::create_directory(path);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(m_asset->RequestMedia(kSource), VSM_OK);
        const std::string target = Rendering(kSource)->GetDownloadTargetPath();
        ASSERT_FALSE(target.empty());
        c.fill(target);
        Run(new CMediaDownloadFailedCmd(m_asset->GetObjectId(), kSource, 0x88140120, "gone"));
        EXPECT_TRUE(std::filesystem::exists(target));
        std::filesystem::remove(target);
    }
}

// A host may delete the services inside the callback of a finished
// compression or decompression: nothing of them is touched afterwards.
TEST_F(MediaCommandsTest, AHostMayDeleteTheServicesInsideAFinishedRendering) {
    for (const std::string callback : {"OnMediaCompressed", "OnMediaDecompressed"}) {
        SCOPED_TRACE(callback);
        if (!m_services) {
            // The services went in the case before: a fresh facade and asset.
            TearDown();
            SetUp();
        }
        const std::string asset = Asset();
        Compress(kStandard);
        auto stream = Stream(m_asset->GetObjectId(), CId::NoId(), kStandard, Target(kStandard));
        CVsmServicesCmd* command = new CMediaCompressedCmd(stream.get());
        if (callback == "OnMediaDecompressed") {
            Run(command);
            ASSERT_EQ(m_asset->DecompressMedia(kStandard), VSM_OK);
            stream = Stream(m_asset->GetObjectId(), Rendering(kStandard)->GetObjectId(), kStandard,
                            Target(kStandard, "pcm"));
            command = new CMediaDecompressedCmd(stream.get());
        }
        m_host.inside = [&](const std::string& call) {
            if (m_services && call.rfind(callback, 0) == 0) {
                delete m_services;
                m_services = nullptr;
            }
        };
        m_host.calls.clear();
        m_services->QueueCommand(command);
        EXPECT_EQ(m_host.calls, Calls{callback + " " + asset + " 2"});
        EXPECT_EQ(m_services, nullptr);
        EXPECT_EQ(CVsmServices::GetInstance(), nullptr);
        m_host.inside = nullptr;
    }
}

TEST_F(MediaCommandsTest, WithoutTheHostsInterfaceTheModelStillChanges) {
    m_services->SetNotifications(nullptr);
    Compress(kStandard);
    auto stream = Stream(m_asset->GetObjectId(), CId::NoId(), kStandard, Target(kStandard));
    EXPECT_EQ(Run(new CMediaCompressedCmd(stream.get())), Calls{});
    EXPECT_NE(Rendering(kStandard), nullptr);
    EXPECT_FALSE(Pending(kStandard));
}

} // namespace

// Compressing again after the local media was deleted replaces the class's
// rendering: one live rendering of the class, answering with the new media.
TEST_F(MediaCommandsTest, ACompressionReplacesTheClasssLiveRendering) {
    for (const char* name : {"first.RT", "second.RT"}) {
        SCOPED_TRACE(name);
        if (Rendering(kStandard)) {
            ASSERT_EQ(m_asset->DeleteLocalMedia(kStandard, kCompressed), VSM_OK);
        }
        Compress(kStandard);
        const std::string coded = Target(kStandard, name);
        auto stream = Stream(m_asset->GetObjectId(), CId::NoId(), kStandard, coded);
        EXPECT_EQ(Run(new CMediaCompressedCmd(stream.get())),
                  Calls{"OnMediaCompressed " + Asset() + " 2"});
        int live = 0;
        CId id;
        for (int32_t r = m_asset->GetFirstRenderingId(&id); r == VSM_OK;
             r = m_asset->GetNextRenderingId(&id)) {
            auto* rendering = dynamic_cast<CVqsRendering*>(m_services->FindLiveObject(id));
            live += rendering && rendering->GetClass() == kStandard;
        }
        EXPECT_EQ(live, 1);
        CVsmFileLocator media;
        ASSERT_EQ(m_asset->GetMedia(kStandard, kCompressed, &media), VSM_OK);
        EXPECT_EQ(std::string(media.GetPath()), coded);
    }
}

// The check resolves the links of the folders a finished rendering names; the
// rendering keeps the path that was checked, so a link re-pointed afterwards
// cannot make deleting the local media remove a file outside the cache.
TEST_F(MediaCommandsTest, AFinishedRenderingKeepsThePathItsCheckResolved) {
    for (const RendStateType state : {kCompressed, kDecompressed}) {
        SCOPED_TRACE(state);
        const std::string tag = std::to_string(state);
        const std::string real = CacheFolder() + "/real" + tag;
        const std::string outside = m_folder.file("outside" + tag);
        std::filesystem::create_directory(real);
        std::filesystem::create_directory(outside);
        // A rendering writes into the cache's folder of its state's media:
        // that folder is the link.
        const std::string compressedFolder = CacheFolder() + "/Cache/Compressed";
        const std::string via =
            state == kCompressed ? compressedFolder : CacheFolder() + "/Cache/Media";
        std::filesystem::create_directories(CacheFolder() + "/Cache");
        std::filesystem::remove_all(via);
        std::filesystem::create_directory_symlink(real, via);

        // Each answer names its target as the request gave it, through the
        // folder of its state.
        const auto name = [&] {
            return std::filesystem::path(Target(kStandard, "rendered")).filename().string();
        };
        Compress(kStandard);
        std::string file = name();
        auto stream =
            Stream(m_asset->GetObjectId(), CId::NoId(), kStandard, compressedFolder + "/" + file);
        EXPECT_EQ(Run(new CMediaCompressedCmd(stream.get())),
                  Calls{"OnMediaCompressed " + Asset() + " 2"});
        if (state == kDecompressed) {
            ASSERT_EQ(m_asset->DecompressMedia(kStandard), VSM_OK);
            file = name();
            stream = Stream(m_asset->GetObjectId(), Rendering(kStandard)->GetObjectId(), kStandard,
                            via + "/" + file);
            EXPECT_EQ(Run(new CMediaDecompressedCmd(stream.get())),
                      Calls{"OnMediaDecompressed " + Asset() + " 2"});
        }
        std::ofstream(outside + "/" + file) << "the user's own file";
        CVsmFileLocator media;
        ASSERT_EQ(m_asset->GetMedia(kStandard, state, &media), VSM_OK);
        EXPECT_EQ(std::string(media.GetPath()), real + "/" + file);

        std::filesystem::remove(via);
        std::filesystem::create_directory_symlink(outside, via);
        ASSERT_EQ(m_asset->DeleteLocalMedia(kStandard, state), VSM_OK);
        EXPECT_TRUE(std::filesystem::exists(outside + "/" + file));
        EXPECT_FALSE(std::filesystem::exists(real + "/" + file));
        // The folder of the state's media is a folder again for what follows.
        std::filesystem::remove(via);
        std::filesystem::create_directory(via);
    }
}

// A host's callback may hand work to another of its threads and wait for it;
// that thread's handle calls must not wait for the handle call whose report
// the callback is. Memory media already here is reported from inside the
// request for it.
TEST_F(MediaCommandsTest, AHandleCallOfAnotherThreadInsideAReportOfARequestRuns) {
    const std::unique_ptr<CVsmAsset> handle = MemoryAssetHandle();
    ASSERT_NE(handle, nullptr);

    std::atomic<bool> answered{false};
    bool answeredInside = false;
    std::thread other;
    m_host.inside = [&](const std::string& line) {
        if (line.rfind("OnMediaDownloaded", 0) != 0 || other.joinable())
            return;
        other = std::thread([&] {
            handle->IsFileBased();
            answered.store(true);
        });
        answeredInside = vsm::test::Eventually([&] { return answered.load(); }, 5000);
    };
    handle->RequestMedia(kSource);
    ASSERT_TRUE(other.joinable());
    other.join();
    EXPECT_TRUE(answeredInside);
}

namespace {

// The code a handle call failed with; 0 when it succeeded.
int32_t FailureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const CVsmException& failure) {
        return failure.GetVsmErrorType();
    }
    return 0;
}

} // namespace

// The host deletes the services around a request's report of media already
// here: inside the report, which runs on the services' thread whichever
// thread asked, or before that thread's loop hands it a report another thread
// asked for. The report finishes against the whole facade or never starts,
// and nothing reaches the facade once it is being destroyed (the sanitizer
// builds catch that).
TEST_F(MediaCommandsTest, TheServicesDeletedAroundARequestsReportOfMediaAlreadyHere) {
    const struct {
        const char* what;
        bool onAnotherThread;
        bool deletedBeforeTheLoop;
        bool reported;
    } cases[] = {
        {"asked on the services' thread, deleted inside the report", false, false, true},
        {"asked on another thread, deleted inside the report", true, false, true},
        {"asked on another thread, deleted before the loop runs", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!m_services) {
            TearDown();
            SetUp();
        }
        const std::unique_ptr<CVsmAsset> handle = MemoryAssetHandle();
        bool reported = false;
        m_host.inside = [&](const std::string& line) {
            if (line.rfind("OnMediaDownloaded", 0) != 0)
                return;
            reported = true;
            delete m_services;
            m_services = nullptr;
        };
        int32_t failure = 0;
        const auto request = [&] { failure = FailureOf([&] { handle->RequestMedia(kSource); }); };
        if (c.onAnotherThread)
            std::thread(request).join();
        else
            request();
        if (c.deletedBeforeTheLoop) {
            delete m_services;
            m_services = nullptr;
        }
        vsm::platform::dispatchPendingMessages();
        m_host.inside = nullptr;

        EXPECT_EQ(reported, c.reported);
        EXPECT_EQ(failure, 0);
        EXPECT_EQ(m_services, nullptr);
        EXPECT_EQ(CVsmServices::GetInstance(), nullptr);
    }
}

// Requests racing the deletion of the services on another thread, so that
// some meet it between finding their asset and reporting its media: each is
// reported against the whole facade or fails with "not found".
TEST_F(MediaCommandsTest, RequestsRacingTheDeletionOfTheServicesReachNoFacadeBeingDestroyed) {
    for (int round = 0; round < 30; ++round) {
        if (!m_services) {
            TearDown();
            SetUp();
        }
        const std::unique_ptr<CVsmAsset> handle = MemoryAssetHandle();
        std::atomic<bool> deleted{false};
        std::atomic<int> requests{0};
        int32_t wrongFailure = 0;
        bool failedAfterDeletion = false;
        std::thread requester([&] {
            for (int after = 0; after < 100;) {
                if (deleted.load())
                    ++after;
                const int32_t failure = FailureOf([&] { handle->RequestMedia(kSource); });
                if (failure != 0 && failure != VSM_E_OBJECT_NOT_FOUND)
                    wrongFailure = failure;
                if (after > 0)
                    failedAfterDeletion = failure == VSM_E_OBJECT_NOT_FOUND;
                requests.fetch_add(1);
            }
        });
        ASSERT_TRUE(Eventually([&] { return requests.load() > 5; })) << "round " << round;
        delete m_services;
        m_services = nullptr;
        deleted.store(true);
        requester.join();

        EXPECT_EQ(wrongFailure, 0) << "round " << round;
        EXPECT_TRUE(failedAfterDeletion) << "round " << round;
    }
}

namespace {

// A media outcome the services' thread runs again and again while the host's
// other thread asks the asset about it through a handle.
struct RenderingRace {
    const char* outcome;
    // Brings the asset to the state the outcome keeps repeating.
    std::function<void()> prepare;
    // What is wrong with the handle's answer; empty when nothing is.
    std::function<std::string()> handleCall;
    std::function<void()> servicesOutcome;
};

} // namespace

// The outcome of a compression, a decompression, a failure or a download,
// and another user's deletion of a rendering, change the asset's renderings
// on the services' thread: a handle call on another thread sees them before
// the change or after it, never a rendering added beside the one it replaces,
// media half set or half taken away, or a list of download targets being
// changed (the thread sanitizer shows any sharing).
TEST_F(MediaCommandsTest, HandleCallsOnAnotherThreadSeeARenderingsOutcomeWholeOrNotAtAll) {
    std::unique_ptr<CVsmObject> made(CreateVsmObject(CLSID_VESMAR_ASSET));
    made->SetObjectId(m_asset->GetObjectId());
    auto* handle = dynamic_cast<CVsmAsset*>(made.get());
    ASSERT_NE(handle, nullptr);
    const std::string coded = CachedFile("take.wav.RT", "coded");
    const std::string decoded = CachedFile("take.RT.wav", "pcm");
    const auto compressed = [&] {
        auto stream = Stream(m_asset->GetObjectId(), CId::NoId(), kStandard, coded);
        Run(new CMediaCompressedCmd(stream.get()));
    };
    const auto decompressed = [&] {
        auto stream =
            Stream(m_asset->GetObjectId(), Rendering(kStandard)->GetObjectId(), kStandard, decoded);
        Run(new CMediaDecompressedCmd(stream.get()));
    };
    const auto pathOf = [&](RendClassType renderClass, RendStateType state) {
        return std::string(handle->GetMedia(renderClass, state).GetPath());
    };

    const std::vector<RenderingRace> races = {
        {"a compression replaces the class's rendering", compressed,
         [&]() -> std::string {
             const std::string path = pathOf(kStandard, kCompressed);
             return path == coded ? std::string() : "compressed media " + path;
         },
         compressed},
        {"a decompression sets the rendering's other state",
         [&] {
             compressed();
             decompressed();
         },
         [&]() -> std::string {
             const std::string path = pathOf(kStandard, kDecompressed);
             return path == decoded ? std::string() : "decompressed media " + path;
         },
         decompressed},
        {"a compression fails", [] {},
         [&]() -> std::string {
             return handle->IsRenderingPending(kStandard) ? "pending" : std::string();
         },
         [&] { Run(new CMediaCompressFailedCmd(m_asset->GetObjectId(), kStandard, 0x8804A004)); }},
        // The requests are made first: their sends wait for the recording
        // peer, which answers on this thread.
        {"downloads arrive",
         [&] {
             for (int request = 0; request < 100; ++request)
                 ASSERT_EQ(m_asset->RequestMedia(kSource), VSM_OK);
         },
         [&]() -> std::string {
             const std::string path = pathOf(kSource, kDecompressed);
             return path.empty() ? "no source media" : std::string();
         },
         [&] { Run(new CMediaDownloadedCmd(m_asset->GetObjectId(), kSource)); }},
        {"another user deletes the class's rendering, and it comes again", [] {},
         [&]() -> std::string {
             std::string path;
             const int32_t failure = ThrownCode([&] { path = pathOf(kStandard, kCompressed); });
             if (failure != 0 && failure != VSM_E_OBJECT_NOT_FOUND)
                 return "failed with " + std::to_string(failure);
             return failure != 0 || path == coded ? std::string() : "compressed media " + path;
         },
         [&] {
             compressed();
             m_services->ApplyObjectChange(Rendering(kStandard)->GetObjectId(),
                                           m_asset->GetObjectId(), INTERNAL_CLSID_VESMAR_RENDERING,
                                           VESMAR_OBJ_DLOAD_DELETE, nullptr, false);
         }},
    };

    for (const RenderingRace& race : races) {
        SCOPED_TRACE(race.outcome);
        race.prepare();
        EXPECT_EQ(vsm::test::RaceHandleCalls(race.handleCall, [&](int) { race.servicesOutcome(); }),
                  "");
    }
}

namespace {

// The control application's end of the channel on a thread of its own, as its
// process answers: a request sent on the host's other thread is answered while
// the services' thread works.
class PeerOnItsOwnThread {
public:
    PeerOnItsOwnThread() {
        m_thread = std::thread([this] {
            RecordingPeerWindow peer;
            m_window.store(peer.handle());
            vsm::platform::Message message;
            while (!m_stop.load() && vsm::platform::getMessage(message))
                vsm::platform::dispatchMessage(message);
        });
        EXPECT_TRUE(Eventually([&] { return m_window.load() != 0; }));
    }
    ~PeerOnItsOwnThread() {
        m_stop.store(true);
        vsm::platform::postMessage(m_window.load(), vsm::platform::WM_NULL, 0, 0);
        m_thread.join();
    }
    PeerOnItsOwnThread(const PeerOnItsOwnThread&) = delete;
    PeerOnItsOwnThread& operator=(const PeerOnItsOwnThread&) = delete;

    vsm::platform::WindowHandle handle() const { return m_window.load(); }

private:
    std::atomic<vsm::platform::WindowHandle> m_window{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

// The host requests the source on another thread while failed downloads
// arrive on the services' thread: each failure takes its request's target off
// the list the requests add to, never a list being changed (the thread
// sanitizer shows the sharing), and the requests keep being taken.
TEST_F(MediaCommandsTest, AFailedDownloadTakesItsTargetWhileAnotherThreadRequests) {
    PeerOnItsOwnThread peer;
    m_messenger->SetRemoteWnd(peer.handle());
    std::unique_ptr<CVsmObject> made(CreateVsmObject(CLSID_VESMAR_ASSET));
    made->SetObjectId(m_asset->GetObjectId());
    auto* handle = dynamic_cast<CVsmAsset*>(made.get());
    ASSERT_NE(handle, nullptr);

    const auto request = [&]() -> std::string {
        handle->RequestMedia(kSource);
        return std::string();
    };
    const auto failure = [&](int) {
        Run(new CMediaDownloadFailedCmd(m_asset->GetObjectId(), kSource, 0x88140120, "gone"));
    };
    EXPECT_EQ(vsm::test::RaceHandleCalls(request, failure), "");
}

// The control application answers a rendering's download requests in no
// fixed order (a refusal at once, the server's listing its own order): each
// answer settles the request whose target it concerns, never another's.
TEST_F(MediaCommandsTest, AnAnswerSettlesTheTargetItsOwnRequestMade) {
    const struct {
        const char* order;
        bool earlierArrives; // whose media the control application wrote
        bool downloadFirst;  // the download's answer before the failure's
    } orders[] = {
        {"the later request's media arrives first", false, true},
        {"the later request fails while the earlier one's media waits to be told", true, false},
    };
    for (const auto& order : orders) {
        SCOPED_TRACE(order.order);
        CVqsRendering* source = Rendering(kSource);
        ASSERT_EQ(m_asset->RequestMedia(kSource), VSM_OK);
        const std::string earlier = source->GetDownloadTargetPath();
        ASSERT_EQ(m_asset->RequestMedia(kSource), VSM_OK);
        const std::string later = source->GetDownloadTargetPath();
        ASSERT_NE(earlier, later);
        const std::string arrived = order.earlierArrives ? earlier : later;
        const std::string failed = order.earlierArrives ? later : earlier;
        std::ofstream(arrived, std::ios::binary) << Downloaded();

        const auto downloaded = [&] {
            EXPECT_EQ(Run(new CMediaDownloadedCmd(m_asset->GetObjectId(), kSource)),
                      Calls{"OnMediaDownloaded " + Asset() + " 1"});
        };
        const auto refused = [&] {
            Run(new CMediaDownloadFailedCmd(m_asset->GetObjectId(), kSource, 0x88140103, "no"));
        };
        if (order.downloadFirst) {
            downloaded();
            refused();
        } else {
            refused();
            downloaded();
        }
        CVsmFileLocator media;
        ASSERT_EQ(source->GetMedia(kDecompressed, &media), VSM_OK);
        EXPECT_EQ(std::string(media.GetPath()), arrived);
        int32_t size = 0;
        ASSERT_EQ(source->GetMediaSize(kDecompressed, &size), VSM_OK);
        EXPECT_EQ(size, static_cast<int32_t>(Downloaded().size()));
        EXPECT_FALSE(std::filesystem::exists(failed)) << "the failed request's empty target";
        EXPECT_TRUE(source->GetDownloadTargetPath().empty());
    }
}

// A decompression refused before it marked the class leaves the running one
// alone: its mark, so that a third request is refused as already rendering,
// and its target, which its outcome is taken from.
TEST_F(MediaCommandsTest, ARefusedRequestUndoesOnlyWhatItSet) {
    CVqsRendering* rendering = CompressedRendering();
    ASSERT_NE(rendering, nullptr);
    std::unique_ptr<CVsmObject> made(CreateVsmObject(CLSID_VESMAR_ASSET));
    made->SetObjectId(m_asset->GetObjectId());
    auto& handle = dynamic_cast<CVsmAsset&>(*made);
    const std::string named = m_folder.file("named");
    std::filesystem::create_directory(named);

    ASSERT_TRUE(handle.DecompressMedia(kStandard, CVsmFileLocator(named.c_str())));
    std::string target;
    for (const auto& entry : std::filesystem::directory_iterator(named))
        target = entry.path().string();
    ASSERT_FALSE(target.empty());
    m_peer->clear();
    EXPECT_EQ(ThrownCode([&] {
                  handle.DecompressMedia(kStandard,
                                         CVsmFileLocator(m_folder.file("missing").c_str()));
              }),
              VSM_E_BAD_FILE_NAME_CHARACTERS);
    EXPECT_TRUE(handle.IsRenderingPending(kStandard));
    EXPECT_EQ(ThrownCode([&] { handle.DecompressMedia(kStandard); }), VSM_E_ALREADY_RENDERING);
    EXPECT_TRUE(m_peer->blocks().empty()) << "one decompression of the class at a time";

    std::ofstream(target, std::ios::binary) << "pcm";
    auto stream = Stream(m_asset->GetObjectId(), rendering->GetObjectId(), kStandard, target);
    EXPECT_EQ(Run(new CMediaDecompressedCmd(stream.get())),
              Calls{"OnMediaDecompressed " + Asset() + " 2"});
    CVsmFileLocator media;
    ASSERT_EQ(rendering->GetMedia(kDecompressed, &media), VSM_OK);
    EXPECT_EQ(std::string(media.GetPath()), target);
}

// The host moves the project's cache while requests run: each answer is
// judged by the target its request made in the cache as it was, and its media
// is then the asset's in the cache as it is.
TEST_F(MediaCommandsTest, AnAnswerAfterTheCacheMovedIsJudgedByItsRequestsTarget) {
    const std::string moved = m_folder.file("moved");
    const CVsmFileLocator movedFolder(moved.c_str());

    // Memory media not here: its download writes its locator file.
    CVqsAsset* memory = nullptr;
    ASSERT_EQ(m_project->CreateAsset(&memory), VSM_OK);
    ASSERT_EQ(memory->SetSourceMediaRam(kSource, kDecompressed, "pcm", 3), VSM_OK);
    for (const auto& entry :
         std::filesystem::directory_iterator(CCacheServices::GetLocatorFolder()))
        std::filesystem::remove(entry.path());
    ASSERT_EQ(memory->RequestMedia(kSource), VSM_OK);
    const std::string memoryTarget = memory->GetRendering(kSource)->GetDownloadTargetPath();
    ASSERT_FALSE(memoryTarget.empty());

    // A compression, whose empty target is the one file in its folder.
    const std::string compressed = CacheFolder() + "/Cache/Compressed";
    std::filesystem::create_directories(compressed);
    Compress(kStandard);
    std::string coded;
    for (const auto& entry : std::filesystem::directory_iterator(compressed))
        coded = entry.path().string();
    ASSERT_FALSE(coded.empty());

    ASSERT_EQ(m_project->SetProjectFolder(&movedFolder), VSM_OK);
    std::ofstream(memoryTarget, std::ios::binary)
        << PostedMemoryText(memory->GetRendering(kSource), kDecompressed, "pcm");
    const std::string memoryId = memory->GetObjectId().ToString();
    EXPECT_EQ(Run(new CMediaDownloadedCmd(memory->GetObjectId(), kSource)),
              Calls{"OnMediaDownloaded " + memoryId + " 1"});
    bool local = false;
    ASSERT_EQ(memory->IsMediaLocal(kSource, kDecompressed, &local), VSM_OK);
    EXPECT_TRUE(local);
    void* data = nullptr;
    int32_t size = 3;
    ASSERT_EQ(memory->GetMediaCopy(kSource, kDecompressed, &data, &size), VSM_OK);
    CVsmAllocHolder copy(data);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(data), 3), "pcm");

    std::ofstream(coded, std::ios::binary) << "coded";
    auto stream = Stream(m_asset->GetObjectId(), CId::NoId(), kStandard, coded);
    EXPECT_EQ(Run(new CMediaCompressedCmd(stream.get())),
              Calls{"OnMediaCompressed " + Asset() + " 2"});
    CVsmFileLocator media;
    ASSERT_EQ(Rendering(kStandard)->GetMedia(kCompressed, &media), VSM_OK);
    EXPECT_EQ(std::string(media.GetPath()), coded);
}

// The control application answers a request it cancelled with a failure that
// names only the asset and the class. When the host asks again before that
// failure arrives, the failure settles the cancelled request, not the one
// now running: its mark and target stay until its own outcome.
TEST_F(MediaCommandsTest, ACancelledRequestsFailureLeavesTheNextRequestOfTheClass) {
    CVqsRendering* rendering = CompressedRendering();
    ASSERT_NE(rendering, nullptr);
    const std::string named = m_folder.file("named");
    std::filesystem::create_directory(named);
    const CVsmFileLocator folder(named.c_str());
    const CId asset = m_asset->GetObjectId();
    constexpr RendClassType kPreview = ASSET_PREVIEW_REND_CLASS;
    // The code of a request the control application cancelled.
    constexpr int32_t kCancelled = 0x00040103;
    std::string target;
    std::unique_ptr<CPersistentMemoryBuffer> stream;
    const struct {
        const char* request;
        RendClassType renderClass;
        std::function<int32_t()> ask, askAgain;
        std::function<CVsmServicesCmd*()> cancelled, ownOutcome;
        Calls ownHeard;
    } requests[] = {
        {"compression", kPreview, [&] { return m_asset->CompressMedia(kPreview); },
         [&] { return m_asset->CompressMedia(kPreview); },
         [&] { return new CMediaCompressFailedCmd(asset, kPreview, kCancelled); },
         [&] { return new CMediaCompressFailedCmd(asset, kPreview, 0x8804A004); },
         Calls{"OnMediaCompressFailed " + Asset() + " 3 8804a004"}},
        {"decompression into a folder", kStandard,
         [&] { return m_asset->DecompressMedia(kStandard); },
         [&] { return m_asset->DecompressMediaToLocator(kStandard, &folder); },
         [&] { return new CMediaDecompressFailedCmd(asset, kStandard, kCancelled); },
         [&]() -> CVsmServicesCmd* {
             std::ofstream(target, std::ios::binary) << "pcm";
             stream = Stream(asset, rendering->GetObjectId(), kStandard, target);
             return new CMediaDecompressedCmd(stream.get());
         },
         Calls{"OnMediaDecompressed " + Asset() + " 2"}},
    };
    for (const auto& request : requests) {
        SCOPED_TRACE(request.request);
        ASSERT_EQ(request.ask(), VSM_OK);
        ASSERT_EQ(m_asset->CancelRendering(request.renderClass), VSM_OK);
        ASSERT_EQ(request.askAgain(), VSM_OK);
        for (const auto& entry : std::filesystem::directory_iterator(named))
            target = entry.path().string();

        Run(request.cancelled());
        EXPECT_TRUE(Pending(request.renderClass));
        EXPECT_EQ(request.ask(), VSM_E_ALREADY_RENDERING) << "two requests of one class run";

        EXPECT_EQ(Run(request.ownOutcome()), request.ownHeard);
        EXPECT_FALSE(Pending(request.renderClass));
    }
    CVsmFileLocator media;
    ASSERT_EQ(rendering->GetMedia(kDecompressed, &media), VSM_OK);
    EXPECT_EQ(std::string(media.GetPath()), target);
}

// A control application lost after it accepted a cancel never sends the
// outcome the cancelled request was owed: the request asked after the cancel
// is failed with the others, and its class is left free.
TEST_F(MediaCommandsTest, ALostControlApplicationOwesNoOutcomeOfACancelledRequest) {
    constexpr RendClassType kPreview = ASSET_PREVIEW_REND_CLASS;
    ASSERT_EQ(m_asset->CompressMedia(kPreview), VSM_OK);
    ASSERT_EQ(m_asset->CancelRendering(kPreview), VSM_OK);
    Compress(kPreview);

    m_host.calls.clear();
    m_services->EndWorkOfLostControlApplication(PeerLoss::Ended);
    EXPECT_EQ(std::count_if(m_host.calls.begin(), m_host.calls.end(),
                            [](const std::string& call) {
                                return call.rfind("OnMediaCompressFailed", 0) == 0;
                            }),
              1);
    EXPECT_FALSE(Pending(kPreview));
}

// A control application lost during a download leaves nothing of it: the
// request's target goes, and so does the part file it was receiving the media
// into beside it. A part another live program holds open stays.
TEST_F(MediaCommandsTest, ALostControlApplicationsDownloadLeavesNothingInTheCache) {
    ASSERT_EQ(m_asset->RequestMedia(kSource), VSM_OK);
    const std::string target = Rendering(kSource)->GetDownloadTargetPath();
    const std::string folder = std::filesystem::path(target).parent_path().string();
    const std::string part =
        folder + "/" + CCacheServices::MakeMediaPartName("0123456789abcdef0123456789abcde");
    std::ofstream(part, std::ios::binary) << "half the media";
    const std::string held = folder + "/" + CCacheServices::MakeMediaPartName("another");
    std::ofstream(held, std::ios::binary) << "another download";
    const vsm::platform::UniqueFd holding(::open(held.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(holding.valid());

    m_host.calls.clear();
    m_services->EndWorkOfLostControlApplication(PeerLoss::Ended);
    ASSERT_FALSE(m_host.calls.empty());
    EXPECT_EQ(m_host.calls[0].rfind("OnMediaDownloadFailed " + Asset() + " 1 ", 0), 0u)
        << m_host.calls[0];
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_FALSE(std::filesystem::exists(part)) << "the lost download's part stays";
    EXPECT_TRUE(std::filesystem::exists(held));
}

// A download answered twice, or answered before its media arrived: an answer
// that finds no media in any request's target takes none of them. The host
// hears of a failure, never of a download whose media is an empty file, and
// the request still waiting keeps its target for its own answer.
// Empty media is media: its download leaves the target empty, and the answer
// takes that target as the rendering's media rather than wait for bytes that
// will never come. Taken, it is no longer a pending target a later start
// clears once the process that made it has ended.
TEST_F(MediaCommandsTest, ADownloadOfEmptyMediaTakesItsEmptyTarget) {
    const CVsmFileLocator empty(MediaFile("silence.wav", "").c_str());
    ASSERT_EQ(m_asset->SetSourceMediaFile(kSource, kDecompressed, &empty), VSM_OK);
    CVqsRendering* source = Rendering(kSource);
    ASSERT_EQ(m_asset->RequestMedia(kSource), VSM_OK);
    const std::string target = source->GetDownloadTargetPath();
    ASSERT_FALSE(target.empty());
    // As the mark reads once the process that asked has ended.
    const std::string ended = "2147483646 1";
    ASSERT_EQ(
        ::lsetxattr(target.c_str(), "user.vesmar.pending-target", ended.data(), ended.size(), 0),
        0);

    EXPECT_EQ(Run(new CMediaDownloadedCmd(m_asset->GetObjectId(), kSource)),
              Calls{"OnMediaDownloaded " + Asset() + " 1"});
    EXPECT_TRUE(source->GetDownloadTargets().empty());
    CVsmFileLocator media;
    ASSERT_EQ(source->GetMedia(kDecompressed, &media), VSM_OK);
    EXPECT_EQ(std::string(media.GetPath()), target);

    CCacheServices::RemoveUnfinishedFiles(CacheFolder());
    EXPECT_TRUE(std::filesystem::exists(target)) << "the media was taken for a stale target";
    bool local = false;
    ASSERT_EQ(source->IsMediaLocal(kDecompressed, &local), VSM_OK);
    EXPECT_TRUE(local);
}

TEST_F(MediaCommandsTest, ADownloadsAnswerWithoutMediaTakesNoEmptyTarget) {
    CVqsRendering* source = Rendering(kSource);
    ASSERT_EQ(m_asset->RequestMedia(kSource), VSM_OK);
    const std::string earlier = source->GetDownloadTargetPath();
    ASSERT_EQ(m_asset->RequestMedia(kSource), VSM_OK);
    const std::string later = source->GetDownloadTargetPath();
    CVsmFileLocator media;

    std::ofstream(later, std::ios::binary) << Downloaded();
    EXPECT_EQ(Run(new CMediaDownloadedCmd(m_asset->GetObjectId(), kSource)),
              Calls{"OnMediaDownloaded " + Asset() + " 1"});
    const Calls again = Run(new CMediaDownloadedCmd(m_asset->GetObjectId(), kSource));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].rfind("OnMediaDownloadFailed " + Asset() + " 1 8", 0), 0u) << again[0];
    ASSERT_EQ(source->GetMedia(kDecompressed, &media), VSM_OK);
    EXPECT_EQ(std::string(media.GetPath()), later);
    EXPECT_EQ(source->GetDownloadTargets(), std::vector<std::string>{earlier});

    std::ofstream(earlier, std::ios::binary) << Downloaded();
    EXPECT_EQ(Run(new CMediaDownloadedCmd(m_asset->GetObjectId(), kSource)),
              Calls{"OnMediaDownloaded " + Asset() + " 1"});
    ASSERT_EQ(source->GetMedia(kDecompressed, &media), VSM_OK);
    EXPECT_EQ(std::string(media.GetPath()), earlier);
}

// Media whose size is not the one its record gives (a copy cut or grown on the
// server, which the server lists at its cut size) is not the rendering's: the
// host hears of a failure with the reason, and nothing stays under the media's
// name for a later request to pass off as downloaded.
TEST_F(MediaCommandsTest, ADownloadOfAnotherSizeThanItsRecordGivesIsRefusedAndRemoved) {
    CVqsRendering* source = Rendering(kSource);
    int32_t recorded = 0;
    ASSERT_EQ(source->GetMediaSize(kDecompressed, &recorded), VSM_OK);
    ASSERT_EQ(recorded, 1005);
    const struct {
        const char* what;
        size_t size;
        int32_t failure;
    } cases[] = {
        {"cut to half", 502, VSM_E_NOT_ENOUGH_DATA},
        {"one byte more", 1006, VSM_E_MORE_DATA},
    };
    CVsmFileLocator before;
    ASSERT_EQ(source->GetMedia(kDecompressed, &before), VSM_OK);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(m_asset->RequestMedia(kSource), VSM_OK);
        const std::string target = source->GetDownloadTargetPath();
        std::ofstream(target, std::ios::binary) << std::string(c.size, 'd');
        EXPECT_EQ(Run(new CMediaDownloadedCmd(m_asset->GetObjectId(), kSource)),
                  Calls{"OnMediaDownloadFailed " + Asset() + " 1 " +
                        RecordingNotifications::Hex(c.failure) + " " +
                        VsmErrorDescription(c.failure)});
        EXPECT_FALSE(std::filesystem::exists(target));
        EXPECT_TRUE(source->GetDownloadTargets().empty());
        CVsmFileLocator media;
        ASSERT_EQ(source->GetMedia(kDecompressed, &media), VSM_OK);
        EXPECT_EQ(std::string(media.GetPath()), before.GetPath());
    }

    ASSERT_EQ(m_asset->RequestMedia(kSource), VSM_OK);
    const std::string whole = source->GetDownloadTargetPath();
    std::ofstream(whole, std::ios::binary) << Downloaded();
    EXPECT_EQ(Run(new CMediaDownloadedCmd(m_asset->GetObjectId(), kSource)),
              Calls{"OnMediaDownloaded " + Asset() + " 1"});
    CVsmFileLocator media;
    ASSERT_EQ(source->GetMedia(kDecompressed, &media), VSM_OK);
    EXPECT_EQ(std::string(media.GetPath()), whole);
}

// Memory media another user posted arrives as the locator file that holds it,
// and is held to the rendering's record as file media is: media of another
// size or time is refused with the reason and removed, so that the rendering
// never answers for bytes it does not hold.
TEST_F(MediaCommandsTest, DownloadedMemoryMediaIsHeldToItsRecord) {
    CVqsAsset* asset = nullptr;
    ASSERT_EQ(m_project->CreateAsset(&asset), VSM_OK);
    ASSERT_GE(asset->CPersistent::SetBoolProperty(PROP_IS_FILE_BASED, false), 0);
    CVqsRendering* rendering = nullptr;
    ASSERT_EQ(asset->CreateRendering(&rendering), VSM_OK);
    rendering->SetClass(kSource, false);
    rendering->CPersistent::SetInt32Property(PROP_MEDIA_STATE, kDecompressed);
    const std::tm postedAt = CalendarFields(2026, 6, 15, 10, 20, 30);
    DataLocator record;
    record.medium = 1;
    record.size = 4;
    record.modificationTime = postedAt;
    rendering->CPersistent::SetDataLocatorProperty(PROP_DATA_LOCATOR_DECOMPRESSED, record);
    const std::string id = asset->GetObjectId().ToString();

    const struct {
        const char* what;
        std::string bytes;
        std::tm time;
        int32_t failure;
    } cases[] = {
        {"two bytes where the record gives four", "pc", postedAt, VSM_E_NOT_ENOUGH_DATA},
        {"six bytes", "pcm!!!", postedAt, VSM_E_MORE_DATA},
        {"of another time", "pcm!", CalendarFields(2026, 6, 15, 10, 20, 31),
         VSM_E_INCOMPATIBLE_MEDIA},
        {"as the record gives it", "pcm!", postedAt, VSM_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(asset->RequestMedia(kSource), VSM_OK);
        const std::string target = rendering->GetDownloadTargetPath();
        ASSERT_FALSE(target.empty());
        std::ofstream(target, std::ios::binary) << MemoryLocatorText(c.bytes, &c.time);
        const Calls heard = Run(new CMediaDownloadedCmd(asset->GetObjectId(), kSource));
        bool local = false;
        ASSERT_EQ(asset->IsMediaLocal(kSource, kDecompressed, &local), VSM_OK);
        void* data = nullptr;
        int32_t size = 4;
        const int32_t copied = asset->GetMediaCopy(kSource, kDecompressed, &data, &size);
        CVsmAllocHolder copy(data);
        if (c.failure != VSM_OK) {
            EXPECT_EQ(heard, Calls{"OnMediaDownloadFailed " + id + " 1 " +
                                   RecordingNotifications::Hex(c.failure) + " " +
                                   VsmErrorDescription(c.failure)});
            EXPECT_FALSE(std::filesystem::exists(target));
            EXPECT_FALSE(local);
            EXPECT_NE(copied, VSM_OK);
            continue;
        }
        EXPECT_EQ(heard, Calls{"OnMediaDownloaded " + id + " 1"});
        EXPECT_TRUE(local);
        ASSERT_EQ(copied, VSM_OK);
        ASSERT_EQ(size, 4);
        EXPECT_EQ(std::string(static_cast<const char*>(data), 4), "pcm!");
    }
}

// Each download of a rendering writes a new copy into the cache; the copy it
// replaces goes, so that repeated downloads keep one. Nothing the rendering's
// own downloads did not write goes: the user's source file, a downloaded copy
// another asset took for its source, or one a running compression may read.
TEST_F(MediaCommandsTest, RepeatedDownloadsOfARenderingKeepOneCopy) {
    CVqsRendering* source = Rendering(kSource);
    CVsmFileLocator own;
    ASSERT_EQ(source->GetMedia(kDecompressed, &own), VSM_OK);
    const std::string usersFile = own.GetPath();
    const auto download = [&] {
        EXPECT_EQ(m_asset->RequestMedia(kSource), VSM_OK);
        const std::string target = source->GetDownloadTargetPath();
        std::ofstream(target, std::ios::binary) << Downloaded();
        EXPECT_EQ(Run(new CMediaDownloadedCmd(m_asset->GetObjectId(), kSource)),
                  Calls{"OnMediaDownloaded " + Asset() + " 1"});
        return target;
    };
    std::string latest;
    for (int request = 0; request < 10; ++request)
        latest = download();
    const std::string folder = std::filesystem::path(latest).parent_path().string();
    const auto copies = [&] {
        std::set<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            files.insert(entry.path().string());
        return files;
    };
    EXPECT_EQ(copies(), std::set<std::string>{latest});
    CVsmFileLocator media;
    ASSERT_EQ(source->GetMedia(kDecompressed, &media), VSM_OK);
    EXPECT_EQ(std::string(media.GetPath()), latest);
    EXPECT_EQ(readFile(usersFile), std::string(1005, 's')) << "the user's own file stays";

    // Another asset takes the copy for its source: it is that asset's now.
    CVqsAsset* other = nullptr;
    ASSERT_EQ(m_project->CreateAsset(&other), VSM_OK);
    const CVsmFileLocator taken(latest.c_str());
    ASSERT_EQ(other->SetSourceMediaFile(kSource, kDecompressed, &taken), VSM_OK);
    const std::string next = download();
    EXPECT_EQ(copies(), (std::set<std::string>{latest, next}));

    // A copy the user asked for in a folder of their own, even one inside the
    // cache, is theirs.
    const std::string mine = CacheFolder() + "/mine";
    std::filesystem::create_directory(mine);
    const CVsmFileLocator named(mine.c_str());
    ASSERT_EQ(m_asset->RequestMediaToLocator(kSource, &named), VSM_OK);
    const std::string asked = source->GetDownloadTargetPath();
    std::ofstream(asked, std::ios::binary) << Downloaded();
    EXPECT_EQ(Run(new CMediaDownloadedCmd(m_asset->GetObjectId(), kSource)),
              Calls{"OnMediaDownloaded " + Asset() + " 1"});
    const std::string afterAsked = download();
    EXPECT_TRUE(std::filesystem::exists(asked));
    EXPECT_EQ(copies(), (std::set<std::string>{latest, afterAsked}));

    // A running compression of the asset may be reading the copy.
    Compress(kStandard);
    const std::string during = download();
    EXPECT_EQ(copies(), (std::set<std::string>{latest, afterAsked, during}));
}

// Removing an asset whose rendering runs asks the control application to stop
// it and waits for the answer. Meanwhile the model is not held for change: the
// host's other threads go on reading it, and the control application, which
// reports the stopped request before it answers, is not left waiting for a
// library that waits for it.
TEST_F(MediaCommandsTest, RemovingAnAssetWhoseRenderingRunsHoldsNoChangeAcrossTheCancel) {
    CVqsAsset* asset = nullptr;
    ASSERT_EQ(m_project->CreateAsset(&asset), VSM_OK);
    const CVsmFileLocator source(MediaFile("other.wav", std::string(1005, 's')).c_str());
    ASSERT_EQ(asset->SetSourceMediaFile(kSource, kDecompressed, &source), VSM_OK);
    ASSERT_EQ(asset->CompressMedia(kStandard), VSM_OK);

    std::atomic<bool> readWhileCancelling{false};
    std::atomic<bool> cancelled{false};
    std::thread reader;
    std::atomic<vsm::platform::WindowHandle> window{0};
    std::atomic<bool> stop{false};
    std::thread controlApplication([&] {
        RecordingPeerWindow peer;
        peer.beforeAnswering([&](int32_t code) {
            if (code != MSG_CANCEL_RENDERING)
                return;
            cancelled = true;
            auto read = std::make_shared<std::atomic<bool>>(false);
            reader = std::thread([read] {
                const CObjectRegistry::ReadSection reading;
                read->store(true);
            });
            readWhileCancelling = Eventually([&] { return read->load(); }, 2000);
        });
        window.store(peer.handle());
        vsm::platform::Message message;
        while (!stop.load() && vsm::platform::getMessage(message))
            vsm::platform::dispatchMessage(message);
    });
    ASSERT_TRUE(Eventually([&] { return window.load() != 0; }));
    m_messenger->SetRemoteWnd(window.load());

    std::unique_ptr<CVsmObject> handle(CreateVsmObject(CLSID_VESMAR_ASSET));
    handle->SetObjectId(asset->GetObjectId());
    handle->Remove();
    EXPECT_TRUE(cancelled.load());
    EXPECT_TRUE(readWhileCancelling.load()) << "the model was held for change across the cancel";

    stop.store(true);
    vsm::platform::postMessage(window.load(), vsm::platform::WM_NULL, 0, 0);
    controlApplication.join();
    if (reader.joinable())
        reader.join();
}

// The control application repeats the answer of a compression that already
// ended while the next compression of the class runs: that answer names the
// earlier target, not the running request's, and changes nothing; the running
// request keeps its mark and target and ends with its own answer.
TEST_F(MediaCommandsTest, ARepeatedAnswerOfAnEarlierCompressionLeavesTheRunningOne) {
    Compress(kStandard);
    const std::string earlier = m_asset->PendingRenderingTarget(kStandard);
    ASSERT_FALSE(earlier.empty());
    std::ofstream(earlier, std::ios::binary) << "coded";
    auto first = Stream(m_asset->GetObjectId(), CId::NoId(), kStandard, earlier);
    ASSERT_EQ(Run(new CMediaCompressedCmd(first.get())),
              Calls{"OnMediaCompressed " + Asset() + " 2"});
    // The host removes that rendering and asks again; the earlier file stays,
    // so the running request's target is another name.
    ASSERT_NE(Rendering(kStandard), nullptr);
    ASSERT_EQ(m_asset->RemoveRendering(kStandard), VSM_OK);
    Compress(kStandard);
    const std::string running = m_asset->PendingRenderingTarget(kStandard);
    ASSERT_FALSE(running.empty());
    ASSERT_NE(running, earlier);
    const int32_t before = Renderings();
    auto repeated = Stream(m_asset->GetObjectId(), CId::NoId(), kStandard, earlier);
    EXPECT_EQ(Run(new CMediaCompressedCmd(repeated.get())), Calls{});
    EXPECT_TRUE(Pending(kStandard));
    EXPECT_EQ(m_asset->PendingRenderingTarget(kStandard), running);
    EXPECT_EQ(Renderings(), before);
    EXPECT_EQ(Rendering(kStandard), nullptr);

    std::ofstream(running, std::ios::binary) << "coded again";
    auto own = Stream(m_asset->GetObjectId(), CId::NoId(), kStandard, running);
    EXPECT_EQ(Run(new CMediaCompressedCmd(own.get())),
              Calls{"OnMediaCompressed " + Asset() + " 2"});
    EXPECT_FALSE(Pending(kStandard));
    CVsmFileLocator media;
    ASSERT_EQ(m_asset->GetMedia(kStandard, kCompressed, &media), VSM_OK);
    EXPECT_EQ(std::string(media.GetPath()), running);
}

// Decompression 1 finished into the cache; the host deletes that media and
// decompresses into a folder it named. The control application repeats
// decompression 1, its file and its answer: that answer names the earlier
// file, not the running request's target, and changes nothing. The running
// request keeps its mark and target and ends with its own answer.
TEST_F(MediaCommandsTest, ARepeatedAnswerOfAnEarlierDecompressionLeavesTheRunningOne) {
    CVqsRendering* rendering = CompressedRendering();
    ASSERT_NE(rendering, nullptr);
    const CId renderingId = rendering->GetObjectId();
    ASSERT_EQ(m_asset->DecompressMedia(kStandard), VSM_OK);
    const std::string earlier = Target(kStandard, "pcm");
    auto first = Stream(m_asset->GetObjectId(), renderingId, kStandard, earlier);
    ASSERT_EQ(Run(new CMediaDecompressedCmd(first.get())),
              Calls{"OnMediaDecompressed " + Asset() + " 2"});

    ASSERT_EQ(m_asset->DeleteLocalMedia(kStandard, kDecompressed), VSM_OK);
    const std::string named = m_folder.file("named");
    std::filesystem::create_directory(named);
    const CVsmFileLocator folder(named.c_str());
    ASSERT_EQ(m_asset->DecompressMediaToLocator(kStandard, &folder), VSM_OK);
    const std::string running = m_asset->PendingRenderingTarget(kStandard);
    ASSERT_FALSE(running.empty());
    ASSERT_NE(running, earlier);

    std::ofstream(earlier, std::ios::binary) << "pcm";
    auto repeated = Stream(m_asset->GetObjectId(), renderingId, kStandard, earlier);
    EXPECT_EQ(Run(new CMediaDecompressedCmd(repeated.get())), Calls{});
    EXPECT_TRUE(Pending(kStandard));
    EXPECT_EQ(m_asset->PendingRenderingTarget(kStandard), running);
    CVsmFileLocator media;
    ASSERT_EQ(rendering->GetMedia(kDecompressed, &media), VSM_OK);
    EXPECT_STREQ(media.GetPath(), "");

    auto own =
        Stream(m_asset->GetObjectId(), renderingId, kStandard, Target(kStandard, "pcm again"));
    EXPECT_EQ(Run(new CMediaDecompressedCmd(own.get())),
              Calls{"OnMediaDecompressed " + Asset() + " 2"});
    EXPECT_FALSE(Pending(kStandard));
    ASSERT_EQ(rendering->GetMedia(kDecompressed, &media), VSM_OK);
    EXPECT_EQ(std::string(media.GetPath()), running);
    std::ifstream taken(running);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(taken), {}), "pcm again");
}
