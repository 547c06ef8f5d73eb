// The host's requests that the control application carries out: its session
// dialogs, joining and creating sessions, cancelling its work, and the small
// session operations around them.
#include "cache/CacheServices.h"
#include "channel/IMessenger.h"
#include "channel/SessionRequestMsg.h"
#include "channel/VsmMsgCodes.h"
#include "foundation/FixedText.h"
#include "foundation/Memory.h"
#include "objectmodel/ServicesCall.h"
#include "services/VsmServices.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The captions of the control application's dialogs when the host gives none.
constexpr char kLoadSessionCaption[] = "Load Online Session";
constexpr char kCreateSessionCaption[] = "Create Online Session";
constexpr char kEditPermissionsCaption[] = "Edit Permissions";
// The load-session dialog's "no initial folder or item" and "any format".
constexpr int32_t kNoInitialItem = -1;
constexpr int32_t kAnyFormat = 0;

template <size_t N> void PutText(char (&field)[N], const char* text) {
    vsm::fixedtext::Store(field, N, text);
}

const char* CaptionOr(const char* caption, const char* fallback) {
    return caption ? caption : fallback;
}

// Requests go to the peer's window, never through the own queue.
int32_t Send(CVsmMsg& block, int32_t handlerId, bool wait) {
    return IMessenger::GetMessenger()->SendMsg(&block, handlerId, wait, false);
}

int32_t SendBare(int32_t code, int32_t handlerId, bool wait) {
    return IMessenger::GetMessenger()->SendMsg(code, handlerId, wait, false);
}

std::string Numbers(std::initializer_list<int32_t> values) {
    std::string text;
    for (int32_t value : values)
        text += " " + std::to_string(value);
    return text;
}

} // namespace

void CVsmServices::RequireNoPost(const char* context) {
    if (m_posting)
        VSM_SERVICES_THROW(VSM_E_BROADCAST_IN_PROGRESS, context);
}

int32_t CVsmServices::CancelAllRequests() {
    SendBare(MSG_CANCEL_ALL_TRANSACTIONS, HANDLER_SERVER_COMMUNICATION, true);
    return SendBare(MSG_CANCEL_ALL_RENDERING, HANDLER_RENDERING, true);
}

void CVsmServices::CancelControlApplicationWork() {
    CancelAllRequests();
}

void CVsmServices::UseStandardObjects() {
    CServicesCall call("CVsmServices::UseStandardObjects");
    m_useStandardObjects = true;
}

void CVsmServices::UseSessionRequests() {
    CServicesCall call("CVsmServices::UseSessionRequests");
    SendBare(MSG_USE_SESSION_REQUESTS, HANDLER_SERVICES_EVENTS, false);
}

void CVsmServices::LoadSession(int32_t sessionNumber) {
    CServicesCall call("CVsmServices::LoadSession", " - " + std::to_string(sessionNumber));
    RequireLoggedOn("CVsmServices::LoadSession");
    // What the control application still does for the session being left
    // must not reach the new one.
    if (m_postReceiveEnabled)
        CancelAllRequests();
    CLongRequestMsg block(MSG_LOAD_SESSION);
    block.value = sessionNumber;
    Send(block, HANDLER_SERVER_COMMUNICATION, false);
}

void CVsmServices::SendLoadSessionRequest(int32_t folderId, int32_t itemId, int32_t sampleRate,
                                          int32_t bitDepth, const char* caption,
                                          const char* context) {
    RequireLoggedOn(context);
    RequireNoPost(context);
    CLoadSessionRequestMsg block(MSG_REQUEST_LOAD_SESSION);
    block.folderId = folderId;
    block.itemId = itemId;
    block.sampleRate = sampleRate;
    block.bitDepth = bitDepth;
    PutText(block.caption, CaptionOr(caption, kLoadSessionCaption));
    Send(block, HANDLER_SERVICES_EVENTS, false);
}

void CVsmServices::RequestLoadSession4(int32_t folderId, int32_t itemId, int32_t sampleRate,
                                       int32_t bitDepth, const char* caption) {
    constexpr char kName[] = "CVsmServices::RequestLoadSession4";
    CServicesCall call(kName, Numbers({folderId, itemId, sampleRate, bitDepth}));
    SendLoadSessionRequest(folderId, itemId, sampleRate, bitDepth, caption, kName);
}

void CVsmServices::RequestLoadSession3(int32_t sampleRate, int32_t bitDepth, const char* caption) {
    constexpr char kName[] = "CVsmServices::RequestLoadSession3";
    CServicesCall call(kName, Numbers({sampleRate, bitDepth}));
    SendLoadSessionRequest(kNoInitialItem, kNoInitialItem, sampleRate, bitDepth, caption, kName);
}

void CVsmServices::RequestLoadSession2(int32_t folderId, int32_t itemId, const char* caption) {
    constexpr char kName[] = "CVsmServices::RequestLoadSession2";
    CServicesCall call(kName, Numbers({folderId, itemId}));
    SendLoadSessionRequest(folderId, itemId, kAnyFormat, kAnyFormat, caption, kName);
}

void CVsmServices::RequestLoadSession(const char* caption) {
    constexpr char kName[] = "CVsmServices::RequestLoadSession";
    CServicesCall call(kName);
    SendLoadSessionRequest(kNoInitialItem, kNoInitialItem, kAnyFormat, kAnyFormat, caption, kName);
}

void CVsmServices::RequestCreateSession(IVsmSessionInfo* info, const char* caption) {
    constexpr char kName[] = "CVsmServices::RequestCreateSession";
    CServicesCall call(kName, " ");
    if (!info)
        VSM_SERVICES_THROW(VSM_E_NULL_POINTER, kName);
    RequireLoggedOn(kName);
    RequireNoPost(kName);

    int32_t customSize = info->GetCustomSessionInfoSize();
    std::vector<uint8_t> custom(static_cast<size_t>(customSize > 0 ? customSize : 0));
    if (!custom.empty())
        info->GetCustomSessionInfo(customSize, custom.data());
    const int32_t payloadSize = custom.empty() ? 0 : static_cast<int32_t>(custom.size());

    CCreateSessionRequestMsg block(MSG_REQUEST_CREATE_SESSION);
    if (!block.InitWithPayload(MSG_REQUEST_CREATE_SESSION, sizeof block, custom.data(),
                               payloadSize) ||
        (payloadSize > 0 && !block.GetPayload()))
        VSM_SERVICES_THROW(VSM_E_OUT_OF_MEMORY, kName);
    PutText(block.caption, CaptionOr(caption, kCreateSessionCaption));
    char* sessionName = info->GetSessionNameCopy();
    CVsmAllocHolder holdName(sessionName);
    PutText(block.sessionName, sessionName);
    block.sampleRate = static_cast<int32_t>(info->GetSampleRate());
    block.bitDepth = static_cast<int32_t>(info->GetBitDepth());
    Send(block, HANDLER_SERVICES_EVENTS, false);
    block.FreePayload();
}

void CVsmServices::RequestEditPermissions(const char* caption) {
    constexpr char kName[] = "CVsmServices::RequestEditPermissions";
    CServicesCall call(kName);
    RequireLoggedOn(kName);
    RequireNoPost(kName);
    CCaptionRequestMsg block(MSG_REQUEST_EDIT_PERMISSIONS);
    PutText(block.caption, CaptionOr(caption, kEditPermissionsCaption));
    Send(block, HANDLER_SERVICES_EVENTS, false);
}

void CVsmServices::SendEditPermissions(int32_t id, int32_t kind, const char* context) {
    CServicesCall call(context);
    RequireLoggedOn(context);
    CEditPermissionsMsg block(MSG_EDIT_PERMISSIONS);
    block.id = id;
    block.kind = kind;
    Send(block, HANDLER_SERVICES_EVENTS, false);
}

void CVsmServices::EditSessionPermissions(int32_t sessionId) {
    SendEditPermissions(sessionId, CEditPermissionsMsg::kSession,
                        "CVsmServices::EditSessionPermissions");
}

void CVsmServices::EditProjectPermissions(int32_t projectId) {
    SendEditPermissions(projectId, CEditPermissionsMsg::kProject,
                        "CVsmServices::EditProjectPermissions");
}

void CVsmServices::RequestVesmarPrefs() {
    CServicesCall call("CVsmServices::RequestVesmarPrefs");
    SendBare(MSG_REQUEST_VESMAR_PREFS, HANDLER_SERVICES_EVENTS, false);
}

void CVsmServices::SetCacheFolder(const CVsmFileLocator& folder) {
    constexpr char kName[] = "CVsmServices::SetCacheFolder";
    CServicesCall call(kName);
    // The cache folder belongs to the session it is remembered under.
    if (!m_sessionInfo)
        VSM_SERVICES_THROW(VSM_E_NO_STUDIO, kName);
    CCacheServices::SetCacheRoot(folder);
}

char* CVsmServices::GetLastErrorTextCopy() {
    auto* copy = static_cast<char*>(VsmAllocate(static_cast<int32_t>(m_lastErrorText.size() + 1)));
    if (!copy)
        return static_cast<char*>(VsmAllocate(1));
    std::memcpy(copy, m_lastErrorText.data(), m_lastErrorText.size());
    return copy;
}

bool CVsmServices::IsKovaStudioCenter() {
    CServicesCall call("CVsmServices::IsKovaStudioCenter");
    return m_kovaStudioCenter;
}

void CVsmServices::SendYoMamasRequest(const char* sessionName, int32_t parentSessionId,
                                      int32_t sampleRate, int32_t bitDepth) {
    if (m_postReceiveEnabled)
        CancelAllRequests();
    CYoMamasRequestMsg block(MSG_YOMAMAS_REQUEST);
    PutText(block.sessionName, sessionName);
    block.parentSessionId = parentSessionId;
    block.sampleRate = sampleRate;
    block.bitDepth = bitDepth;
    Send(block, HANDLER_SERVER_COMMUNICATION, false);
}

int32_t CVsmServices::SetCriticalOperation(bool critical) {
    CLongRequestMsg block(MSG_SERVICES_QUERY);
    block.value = critical ? 1 : 0;
    return Send(block, HANDLER_SERVICES_EVENTS, true);
}
