#include "services/VsmServices.h"

#include "channel/IMessenger.h"
#include "channel/VsmMsgCodes.h"
#include "foundation/LogScope.h"
#include "foundation/Memory.h"
#include "media/MediaFactories.h"
#include "objectmodel/IObjectServices.h"
#include "objectmodel/ServicesCall.h"
#include "objectmodel/VqsProject.h"

namespace {
CVsmServices* s_instance = nullptr;
}

CVsmServices::CVsmServices() : CMsgHandler(HANDLER_SERVICES) {
    CLogScope scope(LOG_SOURCE_API, "CVsmServices::CVsmServices");
    VSM_LOG(LOG_LEVEL_VERBOSE, "Constructor");
    s_instance = this;
    SetObjectServices(this);
    SetCmdServices(this);
    RegisterMediaFactories();
    CreateEventQueue();
    // Blocks from the control application are handled later, from the host's
    // own loop, never inside the control application's send.
    if (IMessenger* messenger = IMessenger::CreateMessenger()) {
        messenger->SetIs3PA();
        messenger->SetPeerLostListener([this](PeerLoss loss) { OnControlApplicationLost(loss); });
        messenger->SetPeerWorkQuery([this] { return HoldsControlApplicationWork(); });
    }
    RegisterForCommands();
    CreatePlatformPart();
}

CVsmServices::~CVsmServices() {
    CLogScope scope(LOG_SOURCE_API, "CVsmServices::~CVsmServices");
    VSM_LOG(LOG_LEVEL_VERBOSE, "Destructor");
    // Before anything goes: a handle's call on another thread runs against
    // the whole facade or finds nothing.
    WithdrawObjectServicesFromHandles();
    if (IMessenger* messenger = IMessenger::GetMessenger()) {
        messenger->SetPeerLostListener(nullptr);
        messenger->SetPeerWorkQuery(nullptr);
    }
    CancelControlApplicationWork();
    // A project whose deletion the host was told about goes the way it was
    // announced; then everything else.
    CVqsProject* project = CVqsProject::GetActiveProject();
    if (project && project->IsDeletionQueued())
        ApplyNextObjectChange();
    DeleteAllObjects();
    DeleteEventQueue();
    EmptyCommandQueue();
    ClearSessionInfo();
    CloseControlApplication();
    s_instance = nullptr;
    SetObjectServices(nullptr);
    SetCmdServices(nullptr);
    DeletePlatformPart();
    FreeReceivedMedia();
    // The messenger outlives the services: a block still on its way to them
    // (a report another thread handed over) must not reach services made
    // after them, which never asked.
    if (IMessenger* messenger = IMessenger::GetMessenger())
        messenger->DropPostedTo(HANDLER_SERVICES);
}

CVsmServices* CVsmServices::GetInstance() {
    return s_instance;
}

int32_t CVsmServices::SetProductInfo(const CVesmarId& vendorProductId,
                                     const std::string& versionText) {
    VSM_LOG(LOG_LEVEL_INFO, "Vendor Product ID: " << vendorProductId.ToString());
    VSM_LOG(LOG_LEVEL_INFO, "Generated version string: " << versionText);
    m_vendorProductId = vendorProductId;
    m_versionText = versionText;
    return VSM_OK;
}

bool CVsmServices::InStudio() {
    return m_loggedOn && m_inStudio;
}

bool CVsmServices::IsServiceAvailable() {
    return true;
}

bool CVsmServices::IsPosting() {
    CServicesCall call("CVsmServices::IsPosting");
    return m_posting;
}

bool CVsmServices::IsPaused() {
    return m_paused;
}

bool CVsmServices::IsReceivingPosts() {
    return m_inStudio && m_postReceiveEnabled;
}

void CVsmServices::SetLastErrorText(const std::string& text) {
    m_lastErrorText = text;
}

CVesmarId CVsmServices::GetVendorProductId() {
    return m_vendorProductId;
}

std::string CVsmServices::GetVersionString() {
    return m_versionText;
}

void CVsmServices::Reserved(int32_t) {}

IVsmSessionInfo* CVsmServices::GetCurrentSessionInfo() {
    return m_sessionInfo.get();
}

int32_t CVsmServices::GetCurrentSessionNumber() {
    const std::lock_guard lock(m_sessionInfoMutex);
    return m_sessionInfo ? m_sessionInfo->GetSessionId() : 0;
}

void CVsmServices::SetSessionInfo(IVsmSessionInfo* info) {
    std::unique_ptr<IVsmSessionInfo> earlier(info);
    {
        const std::lock_guard lock(m_sessionInfoMutex);
        m_sessionInfo.swap(earlier);
    }
    // Destroyed outside the lock: no reader can reach it any more.
}

void CVsmServices::ClearSessionInfo() {
    SetSessionInfo(nullptr);
}

void CVsmServices::RequireLoggedOn(const char* context) {
    if (!m_loggedOn)
        VSM_SERVICES_THROW(VSM_E_NOT_LOGGED_IN, context);
}

void CVsmServices::NotAvailable(const char* context) {
    CServicesCall call(context);
    VSM_SERVICES_THROW(VSM_E_NOT_IMPLEMENTED, context);
}

void CVsmServices::InternalNotAvailable(const char* context) {
    CLogScope scope(LOG_SOURCE_VQSV, context);
    VSM_LOG(LOG_LEVEL_ERROR, "Not available in this build");
}
