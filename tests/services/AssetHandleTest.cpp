// The asset handle over a real asset in a project with a cache folder and a
// recording peer in place of the control application.
#include "foundation/InterfaceIds.h"
#include "foundation/VsmMediaFormat.h"
#include "media/VqsRendering.h"
#include "media/VsmAsset.h"
#include "objectmodel/VsmObjectFactories.h"
#include "tests/services/HandleCallsRace.h"
#include "tests/services/HandleFixture.h"
#include "tests/services/MediaFixture.h"

#include "foundation/InternalClassIds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace vsm::test;

namespace {

class AssetHandleTest : public MediaTest {
protected:
    void SetUp() override {
        MediaTest::SetUp();
        m_handle.reset(dynamic_cast<CVsmAsset*>(CreateVsmObject(INTERNAL_CLSID_VESMAR_ASSET)));
        ASSERT_NE(m_handle, nullptr);
        m_handle->SetObjectId(m_asset->GetObjectId());
    }

    std::unique_ptr<CVsmAsset> m_handle;
};

// A format of the given total length.
struct FormatBlock {
    explicit FormatBlock(uint32_t size) : format(CVsmMediaFormat::New(size)) {}
    ~FormatBlock() { CVsmMediaFormat::Delete(format); }
    CVsmMediaFormat* format;
};

} // namespace

TEST_F(AssetHandleTest, MediaCopiesComeFromMemoryOrNameAFile) {
    std::vector<char> bytes(1000, 'x');
    m_handle->SetSourceMedia(bytes.data(), 1000);
    void* data = nullptr;
    int32_t size = 0;
    m_handle->GetMediaCopy(ASSET_SOURCE_REND_CLASS, ASSET_DECOMPRESSED_REND_STATE, &data, size);
    CVsmAllocHolder copy(data);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 1000);
    EXPECT_EQ(std::memcmp(data, bytes.data(), 1000), 0);

    m_handle->SetSourceMedia(bytes.data(), 0);
    void* untouched = &size;
    m_handle->GetMediaCopy(ASSET_SOURCE_REND_CLASS, ASSET_DECOMPRESSED_REND_STATE, &untouched,
                           size);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(untouched, &size);

    m_handle->SetSourceMedia(CVsmFileLocator(MediaFile("take.wav", "0123456789").c_str()));
    void* fileData = &size;
    m_handle->GetMediaCopy(ASSET_SOURCE_REND_CLASS, ASSET_DECOMPRESSED_REND_STATE, &fileData, size);
    // A positive recorded size asks the rendering for a copy: a file has no
    // bytes to hand out, so the pointer comes back null with the file's size.
    EXPECT_EQ(m_handle->GetMediaSize(ASSET_SOURCE_REND_CLASS, ASSET_DECOMPRESSED_REND_STATE), 10);
    EXPECT_EQ(fileData, nullptr);
    EXPECT_EQ(size, 10);
    EXPECT_TRUE(m_handle->IsFileBased());

    // Without a rendering of the class the size lookup fails with its context.
    const Thrown thrown = Catch([&] {
        m_handle->GetMediaCopy(ASSET_PREVIEW_REND_CLASS, ASSET_DECOMPRESSED_REND_STATE, &data,
                               size);
    });
    EXPECT_EQ(thrown.code, VSM_E_OBJECT_NOT_FOUND);
    EXPECT_EQ(thrown.context, "CVsmAsset::GetMediaSize");
    EXPECT_FALSE(m_handle->HasRendering(ASSET_PREVIEW_REND_CLASS));
}

TEST_F(AssetHandleTest, MediaFormatsAreCopiedOnlyIntoABufferOfTheirLength) {
    m_handle->SetSourceMedia(CVsmFileLocator(MediaFile("take.wav").c_str()));
    FormatBlock stored(100);
    m_handle->SetMediaFormat(ASSET_SOURCE_REND_CLASS, ASSET_DECOMPRESSED_REND_STATE,
                             *stored.format);
    const struct {
        int32_t capacity;
        bool nullBuffer;
        int32_t code;
        int32_t sizeAfter;
    } cases[] = {
        {100, false, 0, 100},
        {120, false, static_cast<int32_t>(0x8814010A), 100},
        {80, false, static_cast<int32_t>(0x8814010B), 100},
        {-1, false, VSM_E_ARGUMENT, -1},
        {100, true, VSM_E_NULL_POINTER, 100},
    };
    for (const auto& row : cases) {
        FormatBlock buffer(200);
        int32_t size = row.capacity;
        const Thrown thrown = Catch([&] {
            m_handle->GetMediaFormat(ASSET_SOURCE_REND_CLASS, ASSET_DECOMPRESSED_REND_STATE,
                                     row.nullBuffer ? nullptr : buffer.format, size);
        });
        EXPECT_EQ(thrown.code, row.code) << row.capacity;
        EXPECT_EQ(size, row.sizeAfter) << row.capacity;
    }

    // A bare header on the Source class is no format at all.
    FormatBlock bare(CVsmMediaFormat::kFormatHeaderSize);
    m_handle->SetMediaFormat(ASSET_SOURCE_REND_CLASS, ASSET_DECOMPRESSED_REND_STATE, *bare.format);
    FormatBlock buffer(200);
    int32_t size = 200;
    EXPECT_EQ(Catch([&] {
                  m_handle->GetMediaFormat(ASSET_SOURCE_REND_CLASS, ASSET_DECOMPRESSED_REND_STATE,
                                           buffer.format, size);
              }).code,
              static_cast<int32_t>(0x88140110));
}

TEST_F(AssetHandleTest, CompressionRequestsAndTheirRefusals) {
    m_handle->SetSourceMedia(CVsmFileLocator(MediaFile("take.wav").c_str()));
    m_peer->clear();
    const Thrown lossless = Catch([&] { m_handle->CompressMedia(ASSET_NO_LOSS_REND_CLASS); });
    EXPECT_EQ(lossless.code, VSM_E_PLUGIN_NOT_FOUND);
    EXPECT_EQ(lossless.kind, "NonFatal");
    EXPECT_EQ(CId(lossless.objectId), m_asset->GetObjectId());
    EXPECT_TRUE(m_peer->blocks().empty());

    // Refused for lack of disk space: the class is not left pending.
    FreeSpace(0);
    EXPECT_NE(Catch([&] { m_handle->CompressMedia(ASSET_STANDARD_REND_CLASS); }).code, 0);
    EXPECT_FALSE(m_handle->IsRenderingPending(ASSET_STANDARD_REND_CLASS));
    EXPECT_EQ(Catch([&] { m_handle->IsRenderingPending(0); }).code,
              static_cast<int32_t>(0x84140103));

    // Already pending: the running request keeps its bit.
    m_asset->MarkRenderingPending(ASSET_PREVIEW_REND_CLASS);
    EXPECT_EQ(Catch([&] { m_handle->DecompressMedia(ASSET_PREVIEW_REND_CLASS); }).code,
              VSM_E_ALREADY_RENDERING);
    EXPECT_TRUE(m_handle->IsRenderingPending(ASSET_PREVIEW_REND_CLASS));
}

TEST_F(AssetHandleTest, AMacOnlyAssetIsNotDownloaded) {
    m_handle->SetSourceMedia(CVsmFileLocator(MediaFile("take.wav").c_str()));
    auto* asset2 = static_cast<IVsmAsset2*>(m_handle->QueryVsmInterface(IID_VESMAR_ASSET2));
    ASSERT_NE(asset2, nullptr);
    EXPECT_FALSE(asset2->GetMacOnly());
    asset2->SetMacOnly();
    EXPECT_TRUE(m_handle->GetMacOnly());
    const Thrown thrown = Catch([&] { m_handle->RequestMedia(ASSET_SOURCE_REND_CLASS); });
    EXPECT_EQ(thrown.code, static_cast<int32_t>(0x88040112));
    EXPECT_EQ(thrown.kind, "NonFatal");
    auto* asset3 = static_cast<IVsmAsset3*>(m_handle->QueryVsmInterface(IID_VESMAR_ASSET3));
    const Thrown viaVersion = Catch([&] {
        asset3->RequestMedia(ASSET_SOURCE_REND_CLASS, CVsmFileLocator(CacheFolder().c_str()));
    });
    EXPECT_EQ(viaVersion.code, static_cast<int32_t>(0x88040112));
    EXPECT_EQ(viaVersion.context, "CVsmAsset::RequestMedia2");
}

TEST_F(AssetHandleTest, AnInformativeAnswerReturnsFalseAndLeavesTheClassAlone) {
    m_handle->SetSourceMedia(CVsmFileLocator(MediaFile("take.wav").c_str()));
    CVqsRendering* standard = nullptr;
    ASSERT_EQ(m_asset->CreateRendering(&standard), VSM_OK);
    standard->SetClass(ASSET_STANDARD_REND_CLASS, true);
    const CVsmFileLocator coded(MediaFile("take.wav.RT", "coded").c_str());
    ASSERT_EQ(standard->SetMediaFile(ASSET_COMPRESSED_REND_STATE, &coded, true), VSM_OK);
    const CVsmFileLocator decoded(MediaFile("take.RT.wav", "decoded").c_str());
    ASSERT_EQ(standard->SetMediaFile(ASSET_DECOMPRESSED_REND_STATE, &decoded, true), VSM_OK);

    m_peer->clear();
    EXPECT_FALSE(m_handle->CompressMedia(ASSET_STANDARD_REND_CLASS)) << "already compressed";
    EXPECT_FALSE(m_handle->DecompressMedia(ASSET_STANDARD_REND_CLASS)) << "already decompressed";
    EXPECT_TRUE(m_peer->blocks().empty());
    EXPECT_FALSE(m_handle->IsRenderingPending(ASSET_STANDARD_REND_CLASS));

    // A request that goes out answers true and leaves its class pending.
    EXPECT_TRUE(m_handle->CompressMedia(ASSET_PREVIEW_REND_CLASS));
    EXPECT_FALSE(m_peer->blocks().empty());
    EXPECT_TRUE(m_handle->IsRenderingPending(ASSET_PREVIEW_REND_CLASS));
}

// Deleting the local media and removing a rendering both rewrite the asset's
// last-modified date, and the first the rendering's locator too: a read on the
// host's other thread sees each change before or after, never a date or a path
// half copied (the thread sanitizer shows any sharing).
TEST_F(AssetHandleTest, AMediaChangeOnOneThreadIsNeverSeenHalfMadeByAReadOnAnother) {
    const std::string take = MediaFile("take.wav");
    const struct {
        const char* change;
        std::function<void(CVsmAsset&)> call;
    } changes[] = {
        {"local media deleted",
         [](CVsmAsset& asset) {
             asset.DeleteLocalMedia(ASSET_SOURCE_REND_CLASS, ASSET_DECOMPRESSED_REND_STATE);
         }},
        {"rendering removed",
         [](CVsmAsset& asset) { asset.RemoveRendering(ASSET_SOURCE_REND_CLASS); }},
    };
    std::unique_ptr<CVsmAsset> reader(
        dynamic_cast<CVsmAsset*>(CreateVsmObject(INTERNAL_CLSID_VESMAR_ASSET)));
    ASSERT_NE(reader, nullptr);
    reader->SetObjectId(m_asset->GetObjectId());
    const auto read = [&]() -> std::string {
        const tm modified = reader->GetLastModifiedDateTime();
        if (modified.tm_year < 100)
            return "modified in " + std::to_string(1900 + modified.tm_year);
        std::string path;
        // Between a removal and the next source media there is no rendering.
        const int32_t failure = ThrownCode([&] {
            path =
                reader->GetMedia(ASSET_SOURCE_REND_CLASS, ASSET_DECOMPRESSED_REND_STATE).GetPath();
        });
        if (failure != 0 && failure != VSM_E_OBJECT_NOT_FOUND)
            return "media failed with " + std::to_string(failure);
        return path.empty() || path == take ? std::string() : "media " + path;
    };

    for (const auto& row : changes) {
        SCOPED_TRACE(row.change);
        EXPECT_EQ(RaceHandleCalls(read,
                                  [&](int) {
                                      // The deletion takes the file away: each round brings
                                      // it back.
                                      MediaFile("take.wav");
                                      m_handle->SetSourceMedia(CVsmFileLocator(take.c_str()));
                                      row.call(*m_handle);
                                  }),
                  "");
    }
}
