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
#include "foundation/ErrorTable.h"
#include "foundation/LogScope.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/StreamOperators.h"
#include "persistence/PostSpool.h"
#include "persistence/Status.h"
#include "progress/ProgressHandler.h"
#include "server/FacadeHooks.h"
#include "server/SessionUpdatesTxn.h"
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
// its code promises is refused before anything else happens, its code kept
// for the receiver to answer.
CCmdBlockReader Request(CVsmMsg* block, int32_t code, int32_t size, const char* context,
                        Words words = Words::None) {
    return CCmdBlockReader(block, code, size, words, context, CCmdBlockReader::Refusal::ResultKept);
}

// The script's address a delivery block carries; the block's refusal, if any.
int32_t ReadDeliveryScript(const CCmdBlockReader& block, void*& script) {
    const uint8_t* field = block.Bytes(kDeliveryScriptAt, sizeof(script));
    if (!field)
        return block.Result();
    std::memcpy(&script, field, sizeof(script));
    return 0;
}

bool IsKnownHostProduct(const CId& product) {
    for (const CId& known : KNOWN_HOST_PRODUCT_IDS)
        if (product == known)
            return true;
    return false;
}

} // namespace

void CServerCommunication::RegisterReceivers() {
    using Receiver = int32_t (CServerCommunication::*)(CVsmMsg*);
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

int32_t CServerCommunication::Post(CVsmMsg* received) {
    CLogScope scope(LOG_SOURCE_SCOM, "CServerCommunication::Post");
    CPostPaths paths;
    if (const int32_t refused = CPostMsg::Read(received, "CServerCommunication::Post", paths))
        return refused;
    if (!IsPrivateSpoolPath(paths.changeSpool) || !IsPrivateSpoolPath(paths.mediaSpool)) {
        VSM_LOG(LOG_LEVEL_ERROR, "Refused post: spool outside the private temporary folder");
        return VSM_E_OBJECT_MODEL;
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
    return 0;
}

int32_t CServerCommunication::DownloadMedia(CVsmMsg* received) {
    CLogScope scope(LOG_SOURCE_SCOM, "CServerCommunication::DownloadMedia");
    const CCmdBlockReader block = Request(received, MSG_REQUEST_MEDIA, sizeof(CMediaRequestMsg),
                                          "CServerCommunication::DownloadMedia", Words::Flagged);
    if (block.IsRefused())
        return block.Result();
    const int32_t size = block.PayloadSize();
    const void* payload = block.Payload();
    CId asset, rendering, media;
    int32_t renderClass = 0;
    std::string localPath, mirrorName;
    bool read = false;
    if (size > 0 && payload) {
        void* copy = std::malloc(static_cast<size_t>(size));
        if (!copy)
            return VSM_E_OUT_OF_MEMORY;
        std::memcpy(copy, payload, static_cast<size_t>(size));
        CPersistentMemoryBuffer store(copy, static_cast<uint32_t>(size));
        store >> asset >> rendering >> media >> renderClass >> localPath >> mirrorName;
        read = !store.IsFailed();
    }
    // The library waits for one answer to every request, and takes each answer
    // for its own request's: a request it made that is refused is answered
    // with the failure and its reason, never with a silence that the next
    // request's answer would be taken for.
    const auto refuse = [&](int32_t code) {
        if (read)
            FireOnMediaDownloadFailed(asset, static_cast<RendClassType>(renderClass), code,
                                      VsmErrorDescription(code));
        return code;
    };
    if (!m_bLoggedOn)
        return refuse(VSM_E_NOT_LOGGED_IN);
    if (!payload || size <= 0) {
        block.Refuse("no media request");
        return block.Result();
    }
    if (!read) {
        block.Refuse("media request cut short");
        return block.Result();
    }
    ChooseSessionCacheMirror();
    if (!FacadeHooks().QueueMediaDownload(*GetTxnHandler(), asset, rendering, media, renderClass,
                                          localPath, mirrorName, m_bSessionEncrypted,
                                          m_bUseCacheMirror)) {
        VSM_LOG(LOG_LEVEL_WARNING, "No media download available; nothing queued");
        return refuse(VSM_E_UNKNOWN);
    }
    return 0;
}

int32_t CServerCommunication::CancelAllRequests(CVsmMsg* received) {
    const uint64_t lossesBefore = LinkLosses();
    if (const int32_t refused = Request(received, MSG_CANCEL_ALL_TRANSACTIONS, VSM_MSG_HEADER_SIZE,
                                        "CServerCommunication::CancelAllRequests")
                                    .Result())
        return refused;
    // Too late to cancel a commit on the wire: its answer is heard first.
    AwaitPostCommitAnswer(lossesBefore);
    CancelAllTxns(true);
    return 0;
}

int32_t CServerCommunication::RegisterCustomDataType(CVsmMsg* received) {
    const CCmdBlockReader block =
        Request(received, MSG_REGISTER_CUSTOM_DATA_TYPE, sizeof(CRegisterDataTypeMsg),
                "CServerCommunication::RegisterCustomDataType");
    const CId type = block.GetId(kDataTypeAt);
    if (block.IsRefused())
        return block.Result();
    if (!m_bLoggedOn)
        return VSM_E_NOT_LOGGED_IN;
    GetTxnHandler()->QueueTxn(new CRegisterCustomTypeTxn(type));
    return 0;
}

int32_t CServerCommunication::RegisterBuiltInTypes() {
    if (CStatus::GetStatus()->GetMode() != APP_MODE_COLLABORATION || s_bBuiltInTypesRegistered ||
        !IsKnownHostProduct(GetProductId()))
        return 0;
    for (const CId& type : BUILT_IN_CUSTOM_DATA_TYPES) {
        CVsmMsg* registration = nullptr;
        try {
            registration = WriteRegisterDataType(type).Release();
        } catch (const std::bad_alloc&) {
            return VSM_E_OUT_OF_MEMORY;
        }
        if (const int32_t refused = RegisterCustomDataType(registration))
            return refused;
    }
    s_bBuiltInTypesRegistered = true;
    return 0;
}

int32_t CServerCommunication::ReloadProject(CVsmMsg* received) {
    if (const int32_t refused = Request(received, MSG_RELOAD_PROJECT, VSM_MSG_HEADER_SIZE,
                                        "CServerCommunication::ReloadProject")
                                    .Result())
        return refused;
    if (!m_bLoggedOn)
        return VSM_E_NOT_LOGGED_IN;
    if (!m_bSessionKeyOk)
        return VSM_E_SESSION_KEY_REQUIRED;
    RequestSessionUpdates();
    if (const int32_t refused = RegisterBuiltInTypes())
        return refused;
    try {
        IFacadeHooks& hooks = FacadeHooks();
        if (CStatus::GetStatus()->GetMode() == APP_MODE_RECEIVE_DELIVERY)
            QueueHooked(hooks.CreateDelivGetSpoolTxn(), "delivery spool download");
        else
            QueueHooked(hooks.CreateSessionDownloadTxn(), "session download");
    } catch (...) {
        VSM_LOG(LOG_LEVEL_WARNING, "Session download not queued");
    }
    return 0;
}

int32_t CServerCommunication::Pause(CVsmMsg* received) {
    bool pause = false;
    if (const int32_t refused = CPauseMsg::Read(received, "CServerCommunication::Pause", pause))
        return refused;
    CTxnHandler* handler = GetTxnHandler();
    const bool wasPaused = handler->IsPaused();
    handler->PauseHandler(pause);
    if (CStatus::GetStatus()->GetMode() != APP_MODE_COLLABORATION || pause == wasPaused)
        return 0;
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
    return 0;
}

int32_t CServerCommunication::CancelBroadcast(CVsmMsg* received) {
    CLogScope scope(LOG_SOURCE_SCOM, "CServerCommunication::CancelBroadcast");
    if (const int32_t refused = Request(received, MSG_CANCEL_POST, VSM_MSG_HEADER_SIZE,
                                        "CServerCommunication::CancelBroadcast")
                                    .Result())
        return refused;
    if (m_PostFlags.GetPostFlags() == VESMAR_POST_NONE)
        return VSM_E_BROADCAST_NOT_IN_PROGRESS;
    // Only the post itself is cancelled: the number below it belongs to no
    // part of the post and may name unrelated work.
    const int32_t number = m_nPostTxnNumber;
    if (number != 0 && !GetTxnHandler()->CancelTxn(number))
        return VSM_E_CANNOT_CANCEL;
    return 0;
}

int32_t CServerCommunication::EnablePostReceive(CVsmMsg* received) {
    if (const int32_t refused = Request(received, MSG_ENABLE_POST_RECEIVE, VSM_MSG_HEADER_SIZE,
                                        "CServerCommunication::EnablePostReceive")
                                    .Result())
        return refused;
    RequestSessionUpdates();
    return 0;
}

void CServerCommunication::RequestSessionUpdates() {
    // A delivery's windows never wait on the server: its subscription is
    // awaited on the transaction thread, ahead of the work queued after it,
    // which reports a server that stopped answering as it fails.
    const AppMode mode = CStatus::GetStatus()->GetMode();
    CTxnHandler* handler = GetTxnHandler();
    if ((mode != APP_MODE_SEND_DELIVERY && mode != APP_MODE_RECEIVE_DELIVERY) || !handler) {
        SubscribeSessionUpdates();
        return;
    }
    handler->QueueTxn(new CSessionUpdatesTxn(*this));
}

int32_t CServerCommunication::DisablePostReceive(CVsmMsg* received) {
    if (const int32_t refused = Request(received, MSG_DISABLE_POST_RECEIVE, VSM_MSG_HEADER_SIZE,
                                        "CServerCommunication::DisablePostReceive")
                                    .Result())
        return refused;
    UnsubscribeSessionUpdates();
    return 0;
}

int32_t CServerCommunication::LoadSession(CVsmMsg* received) {
    const CCmdBlockReader block = Request(received, MSG_LOAD_SESSION, sizeof(CLongRequestMsg),
                                          "CServerCommunication::LoadSession");
    const int32_t session = block.GetLong(kLongAt);
    if (block.IsRefused())
        return block.Result();
    if (!m_bLoggedOn)
        return 0;
    GetTxnHandler()->QueueTxn(new CJoinSessionTxn(session));
    return 0;
}

int32_t CServerCommunication::OnCreateSessionMsg(CVsmMsg* received) {
    const CCmdBlockReader block = Request(received, MSG_YOMAMAS_REQUEST, sizeof(CYoMamasRequestMsg),
                                          "CServerCommunication::OnCreateSessionMsg");
    const std::string name = block.GetWholeText(kNewSessionNameAt, kNewSessionNameWidth);
    const int32_t parent = block.GetLong(kNewParentAt);
    const int32_t sampleRate = block.GetLong(kNewSampleRateAt);
    const int32_t bitDepth = block.GetLong(kNewBitDepthAt);
    if (block.IsRefused())
        return block.Result();
    CreateSession(name.c_str(), parent, sampleRate, bitDepth);
    return 0;
}

int32_t CServerCommunication::SetOwnership(CVsmMsg* received) {
    return Request(received, MSG_SET_OWNERSHIP, sizeof(COwnershipMsg),
                   "CServerCommunication::SetOwnership", Words::Flagged)
        .Result();
}

int32_t CServerCommunication::RequestOwnership(CVsmMsg* received) {
    return Request(received, MSG_REQUEST_OWNERSHIP, sizeof(COwnershipMsg),
                   "CServerCommunication::RequestOwnership", Words::Flagged)
        .Result();
}

int32_t CServerCommunication::OnProductInfoMsg(CVsmMsg* received) {
    const CCmdBlockReader block = Request(received, MSG_PRODUCT_INFO, sizeof(CProductInfoMsg),
                                          "CServerCommunication::OnProductInfoMsg");
    const CId product = block.GetId(kProductIdAt);
    const std::string version = block.GetWholeText(kProductVersionAt, kProductVersionWidth);
    if (block.IsRefused())
        return block.Result();
    SetProductInfo(product, version);
    return 0;
}

int32_t CServerCommunication::PostDelivery(CVsmMsg* received) {
    CLogScope scope(LOG_SOURCE_SCOM, "CServerCommunication::Post");
    void* script = nullptr;
    if (const int32_t refused =
            ReadDeliveryScript(Request(received, MSG_POST_DELIVERY, kDeliveryScriptBlockSize,
                                       "CServerCommunication::Post"),
                               script))
        return refused;
    m_bUseCacheMirror = false;
    CServerTxn* txn = FacadeHooks().CreateDelivPostTxn(script);
    if (!txn) {
        VSM_LOG(LOG_LEVEL_WARNING, "No delivery post transaction available; nothing queued");
        return 0;
    }
    m_PostFlags.SetPostFlags(VESMAR_POST_PENDING);
    QueuePostTxn(txn);
    return 0;
}

int32_t CServerCommunication::DownloadDelivery(CVsmMsg* received) {
    CLogScope scope(LOG_SOURCE_SCOM, "CServerCommunication::Post");
    void* script = nullptr;
    if (const int32_t refused =
            ReadDeliveryScript(Request(received, MSG_DELIVERY_NEXT_STEP, kDeliveryScriptBlockSize,
                                       "CServerCommunication::Post"),
                               script))
        return refused;
    CServerTxn* txn = FacadeHooks().CreateDelivDownloadTxn(script, 0);
    if (!txn) {
        VSM_LOG(LOG_LEVEL_WARNING, "No delivery download transaction available; nothing queued");
        return 0;
    }
    QueuePostTxn(txn);
    return 0;
}
