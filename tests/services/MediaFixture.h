#pragma once

// A logged-on facade with a project whose cache folder is set, one asset in
// it, and a recording peer window in place of the control application.

#include "cache/CacheServices.h"
#include "channel/IMessenger.h"
#include "channel/VsmMsgCodes.h"
#include "foundation/InternalClassIds.h"
#include "foundation/ObjectClassIds.h"
#include "media/VqsAsset.h"
#include "media/VqsRendering.h"
#include "media/VsmAsset.h"
#include "objectmodel/VqsProject.h"
#include "objectmodel/VsmObjectFactories.h"
#include "platform/FreeSpace.h"
#include "tests/services/FacadeFixture.h"
#include "tests/support/RecordingPeerWindow.h"
#include "tests/support/TempFolder.h"

#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace vsm::test {

// The text of a memory media locator file that holds the bytes, stamped with
// the time (now when none is given), as other users send it.
inline std::string MemoryLocatorText(const std::string& bytes, const std::tm* time = nullptr) {
    DataLocator locator;
    locator.medium = 1;
    locator.size = static_cast<int32_t>(bytes.size());
    locator.data = const_cast<char*>(bytes.data());
    if (time)
        locator.modificationTime = *time;
    std::ostringstream text;
    CCacheServices::WriteLocator(text, locator);
    return text.str();
}

// Memory media of the bytes as another user posted it for the rendering: at
// the time the rendering's record of the state gives.
inline std::string PostedMemoryText(CVqsRendering* rendering, RendStateType state,
                                    const std::string& bytes) {
    DataLocator recorded;
    rendering->CPersistent::GetDataLocatorProperty(state == ASSET_COMPRESSED_REND_STATE
                                                       ? PROP_DATA_LOCATOR_COMPRESSED
                                                       : PROP_DATA_LOCATOR_DECOMPRESSED,
                                                   &recorded);
    return MemoryLocatorText(bytes, &recorded.modificationTime);
}

class MediaTest : public FacadeTest {
protected:
    void SetUp() override {
        FacadeTest::SetUp();
        // No root and nothing remembered: the restore leaves the older layout.
        CCacheServices::SetCacheRoot(CVsmFileLocator());
        CVsmFileLocator none;
        CCacheServices::RestoreProjectCacheFolder(CId(), 0, none);
        m_messenger = IMessenger::CreateMessenger();
        ASSERT_NE(m_messenger, nullptr);
        m_peer = std::make_unique<RecordingPeerWindow>();
        m_messenger->SetRemoteWnd(m_peer->handle());
        m_project = Make<CVqsProject>(INTERNAL_CLSID_VESMAR_PROJECT);
        const CVsmFileLocator folder(CacheFolder().c_str());
        ASSERT_EQ(m_project->SetProjectFolder(&folder), VSM_OK);
        ASSERT_EQ(m_project->CreateAsset(&m_asset), VSM_OK);
    }
    void TearDown() override {
        vsm::platform::setFreeSpaceProbe({});
        FacadeTest::TearDown();
        CCacheServices::SetCacheRoot(CVsmFileLocator());
    }

    std::string CacheFolder() const { return m_folder.file("cache"); }

    // A file of the given bytes in the test's folder.
    std::string MediaFile(const std::string& name, const std::string& bytes = "media bytes") {
        const std::string path = m_folder.file(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Scripts the free space every volume reports.
    static void FreeSpace(uint64_t bytes) {
        vsm::platform::setFreeSpaceProbe([bytes](const std::string&) { return bytes; });
    }

    // A handle of a new memory asset whose decompressed source is here
    // already: a request for it is reported as a finished download without
    // asking the control application.
    std::unique_ptr<CVsmAsset> MemoryAssetHandle() {
        CVqsAsset* asset = nullptr;
        EXPECT_EQ(m_project->CreateAsset(&asset), VSM_OK);
        EXPECT_EQ(asset->SetSourceMediaRam(ASSET_SOURCE_REND_CLASS, ASSET_DECOMPRESSED_REND_STATE,
                                           "pcm", 3),
                  VSM_OK);
        std::unique_ptr<CVsmObject> made(CreateVsmObject(CLSID_VESMAR_ASSET));
        made->SetObjectId(asset->GetObjectId());
        auto* handle = dynamic_cast<CVsmAsset*>(made.get());
        EXPECT_NE(handle, nullptr);
        made.release();
        return std::unique_ptr<CVsmAsset>(handle);
    }

    // The asset's rendering of the class, or null.
    CVqsRendering* Rendering(RendClassType renderClass) {
        return m_asset->GetRendering(renderClass);
    }

    TempFolder m_folder;
    IMessenger* m_messenger = nullptr;
    std::unique_ptr<RecordingPeerWindow> m_peer;
    CVqsProject* m_project = nullptr;
    CVqsAsset* m_asset = nullptr;
};

} // namespace vsm::test
