// The services library's requests (message handler 1) and the transaction
// requests of the rest of the control application.
#include "server/ServerCommunication.h"

#include "channel/VsmMsg.h"
#include "channel/VsmMsgCodes.h"
#include "commands/SpoolPathCheck.h"
#include "foundation/ErrorCodes.h"
#include "foundation/LogScope.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/StreamOperators.h"
#include "persistence/PostSpool.h"
#include "persistence/Status.h"
#include "rendering/ProgressHandler.h"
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

namespace {

// Frees a received block on every way out of its receiver.
struct BlockFree {
    void operator()(CVsmMsg* block) const { CVsmMsg::Free(block); }
};
using BlockHolder = std::unique_ptr<CVsmMsg, BlockFree>;

// The fixed sizes of the blocks (header included).
constexpr int32_t kBareBlockSize = 16;
constexpr int32_t kPostBlockSize = 3088;
constexpr int32_t kCustomTypeBlockSize = 32;
constexpr int32_t kPauseBlockSize = 20;
constexpr int32_t kLoadSessionBlockSize = 20;
constexpr int32_t kCreateSessionBlockSize = 92;
constexpr int32_t kOwnershipBlockSize = 28;
constexpr int32_t kProductInfoBlockSize = 96;
constexpr int32_t kDeliveryScriptBlockSize = 16 + static_cast<int32_t>(sizeof(void*));

// Offsets and widths of the fields.
constexpr size_t kPathField = 1024;
constexpr size_t kChangeSpoolAt = 16;
constexpr size_t kMediaSpoolAt = 1040;
constexpr size_t kPostCommentAt = 2064;
constexpr size_t kFieldsAt = 16;
constexpr size_t kSessionNameField = 64;
constexpr size_t kParentFolderAt = 80;
constexpr size_t kSampleRateAt = 84;
constexpr size_t kBitDepthAt = 88;
constexpr size_t kProductVersionAt = 32;
constexpr size_t kProductVersionField = 64;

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

// A block that is not what its code promises is refused before anything
// else happens.
[[noreturn]] void Refuse(const CVsmMsg* block, const char* why) {
    VSM_LOG(LOG_LEVEL_ERROR, "Refused block " << (block ? block->code : 0) << ": " << why);
    throw static_cast<int32_t>(VSM_E_OBJECT_MODEL);
}

void RequireShape(const CVsmMsg* block, int32_t size, bool payload = false) {
    if (!block)
        Refuse(block, "no block");
    if (block->size != size)
        Refuse(block, "wrong size");
    if ((block->hasPayload != 0) != payload)
        Refuse(block, "wrong payload flag");
}

const uint8_t* Bytes(const CVsmMsg* block) {
    return reinterpret_cast<const uint8_t*>(block);
}

int32_t Int32At(const CVsmMsg* block, size_t offset) {
    int32_t value = 0;
    std::memcpy(&value, Bytes(block) + offset, sizeof(value));
    return value;
}

// The NUL-terminated text of a field; refused when the field holds no end.
std::string TextAt(const CVsmMsg* block, size_t offset, size_t width) {
    const auto* first = reinterpret_cast<const char*>(Bytes(block) + offset);
    const void* end = std::memchr(first, '\0', width);
    if (!end)
        Refuse(block, "unterminated text");
    return std::string(first, static_cast<const char*>(end));
}

CId IdAt(const CVsmMsg* block, size_t offset) {
    return CId(static_cast<const void*>(Bytes(block) + offset));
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
    BlockHolder block(received);
    CLogScope scope(LOG_SOURCE_SCOM, "CServerCommunication::Post");
    RequireShape(received, kPostBlockSize);
    const std::string changeSpool = TextAt(received, kChangeSpoolAt, kPathField);
    const std::string mediaSpool = TextAt(received, kMediaSpoolAt, kPathField);
    const std::string comment = TextAt(received, kPostCommentAt, kPathField);
    if (!IsPrivateSpoolPath(changeSpool) || !IsPrivateSpoolPath(mediaSpool))
        Refuse(received, "spool outside the private temporary folder");
    auto spool = std::make_unique<CPostSpool>(changeSpool, mediaSpool);
    spool->Keep();
    ChooseSessionCacheMirror();
    auto* txn = new CPostTxn(std::move(spool), m_bSessionEncrypted, comment, m_bUseCacheMirror);
    m_PostFlags.SetPostFlags(VESMAR_POST_PENDING);
    QueuePostTxn(txn);
}

void CServerCommunication::DownloadMedia(CVsmMsg* received) {
    BlockHolder block(received);
    CLogScope scope(LOG_SOURCE_SCOM, "CServerCommunication::DownloadMedia");
    RequireShape(received, VSM_MSG_PAYLOAD_HEADER_SIZE, true);
    RequireLoggedOn(m_bLoggedOn);
    const int32_t size = received->GetPayloadSize();
    const void* payload = received->GetPayload();
    if (size <= 0 || !payload)
        Refuse(received, "no media request");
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
        Refuse(received, "media request cut short");
    ChooseSessionCacheMirror();
    if (!FacadeHooks().QueueMediaDownload(*GetTxnHandler(), asset, rendering, media, renderClass,
                                          localPath, mirrorName, m_bSessionEncrypted,
                                          m_bUseCacheMirror))
        VSM_LOG(LOG_LEVEL_WARNING, "No media download available; nothing queued");
}

void CServerCommunication::CancelAllRequests(CVsmMsg* received) {
    {
        BlockHolder block(received);
        RequireShape(received, kBareBlockSize);
    }
    CancelAllTxns(true);
}

void CServerCommunication::RegisterCustomDataType(CVsmMsg* received) {
    BlockHolder block(received);
    RequireShape(received, kCustomTypeBlockSize);
    const CId type = IdAt(received, kFieldsAt);
    RequireLoggedOn(m_bLoggedOn);
    GetTxnHandler()->QueueTxn(new CRegisterCustomTypeTxn(type));
}

void CServerCommunication::RegisterBuiltInTypes() {
    if (CStatus::GetStatus()->GetMode() != APP_MODE_COLLABORATION || s_bBuiltInTypesRegistered ||
        !IsKnownHostProduct(GetProductId()))
        return;
    for (const CId& type : BUILT_IN_CUSTOM_DATA_TYPES) {
        CVsmMsg* registration =
            CVsmMsg::Allocate(MSG_REGISTER_CUSTOM_DATA_TYPE, kCustomTypeBlockSize);
        if (!registration)
            throw static_cast<int32_t>(VSM_E_OUT_OF_MEMORY);
        std::memcpy(reinterpret_cast<uint8_t*>(registration) + kFieldsAt, type.GetData(), 16);
        RegisterCustomDataType(registration);
    }
    s_bBuiltInTypesRegistered = true;
}

void CServerCommunication::ReloadProject(CVsmMsg* received) {
    BlockHolder block(received);
    RequireShape(received, kBareBlockSize);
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
    BlockHolder block(received);
    RequireShape(received, kPauseBlockSize);
    const bool pause = Bytes(received)[kFieldsAt] != 0;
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
    BlockHolder block(received);
    CLogScope scope(LOG_SOURCE_SCOM, "CServerCommunication::CancelBroadcast");
    RequireShape(received, kBareBlockSize);
    if (m_PostFlags.GetPostFlags() == VESMAR_POST_NONE)
        throw static_cast<int32_t>(VSM_E_BROADCAST_NOT_IN_PROGRESS);
    // Only the post itself is cancelled: the number below it belongs to no
    // part of the post and may name unrelated work.
    const int32_t number = m_nPostTxnNumber;
    if (number != 0 && !GetTxnHandler()->CancelTxn(number))
        throw static_cast<int32_t>(VSM_E_CANNOT_CANCEL);
}

void CServerCommunication::EnablePostReceive(CVsmMsg* received) {
    {
        BlockHolder block(received);
        RequireShape(received, kBareBlockSize);
    }
    SubscribeSessionUpdates();
}

void CServerCommunication::DisablePostReceive(CVsmMsg* received) {
    {
        BlockHolder block(received);
        RequireShape(received, kBareBlockSize);
    }
    UnsubscribeSessionUpdates();
}

void CServerCommunication::LoadSession(CVsmMsg* received) {
    BlockHolder block(received);
    RequireShape(received, kLoadSessionBlockSize);
    if (!m_bLoggedOn)
        return;
    GetTxnHandler()->QueueTxn(new CJoinSessionTxn(Int32At(received, kFieldsAt)));
}

void CServerCommunication::OnCreateSessionMsg(CVsmMsg* received) {
    BlockHolder block(received);
    RequireShape(received, kCreateSessionBlockSize);
    const std::string name = TextAt(received, kFieldsAt, kSessionNameField);
    CreateSession(name.c_str(), Int32At(received, kParentFolderAt),
                  Int32At(received, kSampleRateAt), Int32At(received, kBitDepthAt));
}

void CServerCommunication::SetOwnership(CVsmMsg* received) {
    BlockHolder block(received);
    RequireShape(received, kOwnershipBlockSize, true);
}

void CServerCommunication::RequestOwnership(CVsmMsg* received) {
    BlockHolder block(received);
    RequireShape(received, kOwnershipBlockSize, true);
}

void CServerCommunication::OnProductInfoMsg(CVsmMsg* received) {
    BlockHolder block(received);
    RequireShape(received, kProductInfoBlockSize);
    SetProductInfo(IdAt(received, kFieldsAt),
                   TextAt(received, kProductVersionAt, kProductVersionField));
}

void CServerCommunication::PostDelivery(CVsmMsg* received) {
    BlockHolder block(received);
    CLogScope scope(LOG_SOURCE_SCOM, "CServerCommunication::Post");
    RequireShape(received, kDeliveryScriptBlockSize);
    void* script = nullptr;
    std::memcpy(&script, Bytes(received) + kFieldsAt, sizeof(script));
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
    BlockHolder block(received);
    CLogScope scope(LOG_SOURCE_SCOM, "CServerCommunication::Post");
    RequireShape(received, kDeliveryScriptBlockSize);
    void* script = nullptr;
    std::memcpy(&script, Bytes(received) + kFieldsAt, sizeof(script));
    CServerTxn* txn = FacadeHooks().CreateDelivDownloadTxn(script, 0);
    if (!txn) {
        VSM_LOG(LOG_LEVEL_WARNING, "No delivery download transaction available; nothing queued");
        return;
    }
    QueuePostTxn(txn);
}
