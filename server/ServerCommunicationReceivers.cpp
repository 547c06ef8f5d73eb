// The services library's requests (message handler 1) and the transaction
// requests of the rest of the control application.
#include "server/ServerCommunication.h"

#include "channel/CmdBlockReader.h"
#include "channel/MediaRequestMsg.h"
#include "channel/OwnershipMsg.h"
#include "channel/PostMsg.h"
#include "channel/SessionRequestMsg.h"
#include "channel/SpoolPathCheck.h"
#include "channel/VsmMsg.h"
#include "channel/VsmMsgCodes.h"
#include "foundation/ErrorCodes.h"
#include "foundation/LogScope.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/StreamOperators.h"
#include "persistence/PostSpool.h"
#include "persistence/Status.h"
#include "progress/ProgressHandler.h"
#include "server/FacadeHooks.h"
#include "transactions/JoinSessionTxn.h"
#include "transactions/PostTxn.h"
#include "transactions/RegisterCustomTypeTxn.h"
#include "transactions/TxnHandler.h"
#include "transport/ActiveCacheMirror.h"
#include "transport/IVqsControlServicesEvents.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

namespace {

using namespace vsm::sessionrequest;
using Words = CCmdBlockReader::PayloadWords;

// A delivery block carries the script's address after the header; it is
// only ever made inside this process.
constexpr int32_t kDeliveryScriptBlockSize =
    VSM_MSG_HEADER_SIZE + static_cast<int32_t>(sizeof(void*));

// The delivery block's script address follows the header.
constexpr int32_t kDeliveryScriptAt = VSM_MSG_HEADER_SIZE;

// The host products for which the built-in custom data types are registered,
// and those types in the order they are registered.
constinit const std::array<CId, 5> KNOWN_HOST_PRODUCT_IDS = {
    MakeIdConstant("{7b9c7ae1-f38c-11d3-917d-0050048846e7}"),
    MakeIdConstant("{7b9c7ae2-f38c-11d3-917d-0050048846e7}"),
    MakeIdConstant("{7b9c7ae3-f38c-11d3-917d-0050048846e7}"),
    MakeIdConstant("{7b9c7ae4-f38c-11d3-917d-0050048846e7}"),
    MakeIdConstant("{e1d98630-386b-11d3-9508-00a0c936b295}")};
constinit const std::array<CId, 6> BUILT_IN_CUSTOM_DATA_TYPES = {
    MakeIdConstant("{4dc29543-7a70-11d3-9fcc-0000b48a831a}"),
    MakeIdConstant("{ff561dc0-8b98-11d3-9fcc-0000b48a831a}"),
    MakeIdConstant("{2c25a900-dd89-11d3-9fcc-0000b48a831a}"),
    MakeIdConstant("{451710c0-420b-11d4-9fcf-0000b48a831a}"),
    MakeIdConstant("{0c395be0-5e4f-11d4-9fcf-0000b48a831a}"),
    MakeIdConstant("{8aa52560-f5de-11d3-9fcc-0000b48a831a}")};

// The library's block, held to its code's layout: a block that is not what
// its code promises is refused before anything else happens.
CCmdBlockReader Request(CVsmMsg* block, int32_t code, int32_t size, const char* context,
                        Words words = Words::None) {
    return CCmdBlockReader(block, code, size, words, context,
                           CCmdBlockReader::Refusal::RequestResult);
}

void RequireLoggedOn(bool loggedOn) {
    if (!loggedOn)
        throw static_cast<int32_t>(VSM_E_NOT_LOGGED_IN);
}

bool IsKnownHostProduct(const CId& product) {
    for (const CId& known : KNOWN_HOST_PRODUCT_IDS)
        if (product == known)
            return true;
    return false;
}

} // namespace

void CServerCommunication::RegisterReceivers() {
    using Receiver = void (CServerCommunication::*)(CVsmMsg*);
    const std::pair<int32_t, Receiver> receivers[] = {
        {MSG_POST, &CServerCommunication::Post},
        {MSG_REQUEST_MEDIA, &CServerCommunication::DownloadMedia},
        {MSG_CANCEL_ALL_TRANSACTIONS, &CServerCommunication::CancelAllRequests},
        {MSG_REGISTER_CUSTOM_DATA_TYPE, &CServerCommunication::RegisterCustomDataType},
        {MSG_RELOAD_PROJECT, &CServerCommunication::ReloadProject},
        {MSG_PAUSE, &CServerCommunication::Pause},
        {MSG_CANCEL_POST, &CServerCommunication::CancelBroadcast},
        {MSG_ENABLE_POST_RECEIVE, &CServerCommunication::EnablePostReceive},
        {MSG_LOAD_SESSION, &CServerCommunication::LoadSession},
        {MSG_YOMAMAS_REQUEST, &CServerCommunication::OnCreateSessionMsg},
        {MSG_SET_OWNERSHIP, &CServerCommunication::SetOwnership},
        {MSG_REQUEST_OWNERSHIP, &CServerCommunication::RequestOwnership},
        {MSG_PRODUCT_INFO, &CServerCommunication::OnProductInfoMsg},
        {MSG_DISABLE_POST_RECEIVE, &CServerCommunication::DisablePostReceive},
    };
    // The delivery controller calls PostDelivery and DownloadDelivery itself:
    // their blocks carry a pointer, which must never come from another process.
    for (const auto& [code, receiver] : receivers)
        RegisterToRcv(code, MsgCallback(this, receiver));
}

void CServerCommunication::ChooseSessionCacheMirror() {
    SetActiveCacheMirror(nullptr);
    CStatus* status = CStatus::GetStatus();
    const std::shared_ptr<CCacheMirrorConfig> config =
        vsm::mirror::LookUpSessionConfig(status->GetSessionId());
    m_bUseCacheMirror = vsm::mirror::IsMirrored(config);
    // "WAN Sessions" is made active too: the transfers read "no mirror" from it.
    SetActiveCacheMirror(config);
    // Downloads name the session's folders too: a user who only receives
    // would otherwise look in no folder, or in an earlier session's.
    if (m_bUseCacheMirror)
        SetMirrorFolders(
            MirrorFolderName(status->GetProjectName(), status->GetProjectCreatorName()),
            MirrorFolderName(status->GetSessionName(), status->GetCreatorName()));
}

void CServerCommunication::QueuePostTxn(CServerTxn* txn) {
    // The number is set before the transaction can run: a post that fails at
    // once is replaced by a retry that sets its own number, which an
    // assignment after queueing would overwrite with the dead one.
    m_nPostTxnNumber = txn->GetTxnNumber();
    GetTxnHandler()->QueueTxn(txn);
}

void CServerCommunication::Post(CVsmMsg* received) {
    CLogScope scope(LOG_SOURCE_SCOM, "CServerCommunication::Post");
    const CPostPaths paths = CPostMsg::Read(received, "CServerCommunication::Post");
    if (!IsPrivateSpoolPath(paths.changeSpool) || !IsPrivateSpoolPath(paths.mediaSpool)) {
        VSM_LOG(LOG_LEVEL_ERROR, "Refused post: spool outside the private temporary folder");
        throw static_cast<int32_t>(VSM_E_OBJECT_MODEL);
    }
    auto spool = std::make_unique<CPostSpool>(paths.changeSpool, paths.mediaSpool);
    spool->Keep();
    ChooseSessionCacheMirror();
    // The block's third path is the library's cache root, which the post has
    // no use for: it is not the post's text.
    auto* txn =
        new CPostTxn(std::move(spool), m_bSessionEncrypted, std::string(), m_bUseCacheMirror);
    m_PostFlags.SetPostFlags(VESMAR_POST_PENDING);
    QueuePostTxn(txn);
}

void CServerCommunication::DownloadMedia(CVsmMsg* received) {
    CLogScope scope(LOG_SOURCE_SCOM, "CServerCommunication::DownloadMedia");
    const CCmdBlockReader block = Request(received, MSG_REQUEST_MEDIA, sizeof(CMediaRequestMsg),
                                          "CServerCommunication::DownloadMedia", Words::Flagged);
    RequireLoggedOn(m_bLoggedOn);
    const int32_t size = block.PayloadSize();
    const void* payload = block.Payload();
    if (size <= 0 || !payload)
        block.Refuse("no media request");
    void* copy = std::malloc(static_cast<size_t>(size));
    if (!copy)
        throw static_cast<int32_t>(VSM_E_OUT_OF_MEMORY);
    std::memcpy(copy, payload, static_cast<size_t>(size));
    CPersistentMemoryBuffer store(copy, static_cast<uint32_t>(size));
    CId asset, rendering, media;
    int32_t renderClass = 0;
    std::string localPath, mirrorName;
    store >> asset >> rendering >> media >> renderClass >> localPath >> mirrorName;
    if (store.IsFailed())
        block.Refuse("media request cut short");
    ChooseSessionCacheMirror();
    if (!FacadeHooks().QueueMediaDownload(*GetTxnHandler(), asset, rendering, media, renderClass,
                                          localPath, mirrorName, m_bSessionEncrypted,
                                          m_bUseCacheMirror))
        VSM_LOG(LOG_LEVEL_WARNING, "No media download available; nothing queued");
}

void CServerCommunication::CancelAllRequests(CVsmMsg* received) {
    Request(received, MSG_CANCEL_ALL_TRANSACTIONS, VSM_MSG_HEADER_SIZE,
            "CServerCommunication::CancelAllRequests");
    // Too late to cancel a commit on the wire: its answer is heard first.
    AwaitPostCommitAnswer();
    CancelAllTxns(true);
}

void CServerCommunication::RegisterCustomDataType(CVsmMsg* received) {
    const CId type = Request(received, MSG_REGISTER_CUSTOM_DATA_TYPE, sizeof(CRegisterDataTypeMsg),
                             "CServerCommunication::RegisterCustomDataType")
                         .GetId(kDataTypeAt);
    RequireLoggedOn(m_bLoggedOn);
    GetTxnHandler()->QueueTxn(new CRegisterCustomTypeTxn(type));
}

void CServerCommunication::RegisterBuiltInTypes() {
    if (CStatus::GetStatus()->GetMode() != APP_MODE_COLLABORATION || s_bBuiltInTypesRegistered ||
        !IsKnownHostProduct(GetProductId()))
        return;
    for (const CId& type : BUILT_IN_CUSTOM_DATA_TYPES) {
        CVsmMsg* registration = nullptr;
        try {
            registration = WriteRegisterDataType(type).Release();
        } catch (const std::bad_alloc&) {
            throw static_cast<int32_t>(VSM_E_OUT_OF_MEMORY);
        }
        RegisterCustomDataType(registration);
    }
    s_bBuiltInTypesRegistered = true;
}

void CServerCommunication::ReloadProject(CVsmMsg* received) {
    Request(received, MSG_RELOAD_PROJECT, VSM_MSG_HEADER_SIZE,
            "CServerCommunication::ReloadProject");
    RequireLoggedOn(m_bLoggedOn);
    if (!m_bSessionKeyOk)
        throw static_cast<int32_t>(VSM_E_SESSION_KEY_REQUIRED);
    SubscribeSessionUpdates();
    RegisterBuiltInTypes();
    try {
        IFacadeHooks& hooks = FacadeHooks();
        if (CStatus::GetStatus()->GetMode() == APP_MODE_RECEIVE_DELIVERY)
            QueueHooked(hooks.CreateDelivGetSpoolTxn(), "delivery spool download");
        else
            QueueHooked(hooks.CreateSessionDownloadTxn(), "session download");
    } catch (...) {
        VSM_LOG(LOG_LEVEL_WARNING, "Session download not queued");
    }
}

void CServerCommunication::Pause(CVsmMsg* received) {
    const bool pause = CPauseMsg::Read(received, "CServerCommunication::Pause");
    CTxnHandler* handler = GetTxnHandler();
    const bool wasPaused = handler->IsPaused();
    handler->PauseHandler(pause);
    if (CStatus::GetStatus()->GetMode() != APP_MODE_COLLABORATION || pause == wasPaused)
        return;
    IVqsControlServicesEvents* sink = m_pEventsSink.load();
    if (pause) {
        CProgressHandler::GetInstance()->AddIndeterminateTask(-2, "Post/Receive Paused", 5, false,
                                                              nullptr);
        if (sink)
            sink->OnPaused();
    } else {
        CProgressHandler::GetInstance()->RemoveTask(-2);
        if (sink)
            sink->OnResumed();
    }
}

void CServerCommunication::CancelBroadcast(CVsmMsg* received) {
    CLogScope scope(LOG_SOURCE_SCOM, "CServerCommunication::CancelBroadcast");
    Request(received, MSG_CANCEL_POST, VSM_MSG_HEADER_SIZE,
            "CServerCommunication::CancelBroadcast");
    if (m_PostFlags.GetPostFlags() == VESMAR_POST_NONE)
        throw static_cast<int32_t>(VSM_E_BROADCAST_NOT_IN_PROGRESS);
    // Only the post itself is cancelled: the number below it belongs to no
    // part of the post and may name unrelated work.
    const int32_t number = m_nPostTxnNumber;
    if (number != 0 && !GetTxnHandler()->CancelTxn(number))
        throw static_cast<int32_t>(VSM_E_CANNOT_CANCEL);
}

void CServerCommunication::EnablePostReceive(CVsmMsg* received) {
    Request(received, MSG_ENABLE_POST_RECEIVE, VSM_MSG_HEADER_SIZE,
            "CServerCommunication::EnablePostReceive");
    SubscribeSessionUpdates();
}

void CServerCommunication::DisablePostReceive(CVsmMsg* received) {
    Request(received, MSG_DISABLE_POST_RECEIVE, VSM_MSG_HEADER_SIZE,
            "CServerCommunication::DisablePostReceive");
    UnsubscribeSessionUpdates();
}

void CServerCommunication::LoadSession(CVsmMsg* received) {
    const int32_t session = Request(received, MSG_LOAD_SESSION, sizeof(CLongRequestMsg),
                                    "CServerCommunication::LoadSession")
                                .GetLong(kLongAt);
    if (!m_bLoggedOn)
        return;
    GetTxnHandler()->QueueTxn(new CJoinSessionTxn(session));
}

void CServerCommunication::OnCreateSessionMsg(CVsmMsg* received) {
    const CCmdBlockReader block = Request(received, MSG_YOMAMAS_REQUEST, sizeof(CYoMamasRequestMsg),
                                          "CServerCommunication::OnCreateSessionMsg");
    const std::string name = block.GetWholeText(kNewSessionNameAt, kNewSessionNameWidth);
    CreateSession(name.c_str(), block.GetLong(kNewParentAt), block.GetLong(kNewSampleRateAt),
                  block.GetLong(kNewBitDepthAt));
}

void CServerCommunication::SetOwnership(CVsmMsg* received) {
    Request(received, MSG_SET_OWNERSHIP, sizeof(COwnershipMsg),
            "CServerCommunication::SetOwnership", Words::Flagged);
}

void CServerCommunication::RequestOwnership(CVsmMsg* received) {
    Request(received, MSG_REQUEST_OWNERSHIP, sizeof(COwnershipMsg),
            "CServerCommunication::RequestOwnership", Words::Flagged);
}

void CServerCommunication::OnProductInfoMsg(CVsmMsg* received) {
    const CCmdBlockReader block = Request(received, MSG_PRODUCT_INFO, sizeof(CProductInfoMsg),
                                          "CServerCommunication::OnProductInfoMsg");
    SetProductInfo(block.GetId(kProductIdAt),
                   block.GetWholeText(kProductVersionAt, kProductVersionWidth));
}

void CServerCommunication::PostDelivery(CVsmMsg* received) {
    CLogScope scope(LOG_SOURCE_SCOM, "CServerCommunication::Post");
    void* script = nullptr;
    std::memcpy(
        &script,
        Request(received, MSG_POST_DELIVERY, kDeliveryScriptBlockSize, "CServerCommunication::Post")
            .Bytes(kDeliveryScriptAt, sizeof(script)),
        sizeof(script));
    m_bUseCacheMirror = false;
    CServerTxn* txn = FacadeHooks().CreateDelivPostTxn(script);
    if (!txn) {
        VSM_LOG(LOG_LEVEL_WARNING, "No delivery post transaction available; nothing queued");
        return;
    }
    m_PostFlags.SetPostFlags(VESMAR_POST_PENDING);
    QueuePostTxn(txn);
}

void CServerCommunication::DownloadDelivery(CVsmMsg* received) {
    CLogScope scope(LOG_SOURCE_SCOM, "CServerCommunication::Post");
    void* script = nullptr;
    std::memcpy(&script,
                Request(received, MSG_DELIVERY_NEXT_STEP, kDeliveryScriptBlockSize,
                        "CServerCommunication::Post")
                    .Bytes(kDeliveryScriptAt, sizeof(script)),
                sizeof(script));
    CServerTxn* txn = FacadeHooks().CreateDelivDownloadTxn(script, 0);
    if (!txn) {
        VSM_LOG(LOG_LEVEL_WARNING, "No delivery download transaction available; nothing queued");
        return;
    }
    QueuePostTxn(txn);
}
