// The host's requests that the control application carries out: its session
// dialogs, joining and creating sessions, cancelling its work, and the small
// session operations around them.
#include "cache/CacheServices.h"
#include "channel/IMessenger.h"
#include "channel/SessionRequestMsg.h"
#include "channel/VsmMsgCodes.h"
#include "foundation/Memory.h"
#include "objectmodel/ServicesCall.h"
#include "services/VsmServices.h"

#include <cstring>
#include <new>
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

// Only a null caption takes the fallback; an empty one is passed on as the host gave it. The
// result is one of the two pointers, not a copy, so it lasts no longer than the text behind it.
const char* CaptionOr(const char* caption, const char* fallback) {
    return caption ? caption : fallback;
}

// Building a std::string from a null pointer is undefined, so null becomes an empty text here. The
// result no longer depends on the host's buffer.
std::string TextOf(const char* text) {
    return text ? std::string(text) : std::string();
}

// For messages that are nothing but a code and a handler. wait goes on to SendMsg unchanged, and
// its last argument is false for everything sent this way.
int32_t SendBare(int32_t code, int32_t handlerId, bool wait) {
    return IMessenger::GetMessenger()->SendMsg(code, handlerId, wait, false);
}

// Each number is led by its own space: {48000, 24} gives " 48000 24".
std::string Numbers(std::initializer_list<int32_t> values) {
    std::string text;
    for (int32_t value : values)
        text += " " + std::to_string(value);
    return text;
}

} // namespace

// Throws under the caller's name, given in context, so the steps after it run only while no post
// is under way. The requests that lead to a dialog call it before they change any state.
void CVsmServices::RequireNoPost(const char* context) {
    if (m_posting)
        VSM_SERVICES_THROW(VSM_E_BROADCAST_IN_PROGRESS, context);
}

// Both messages are sent with wait set, the transactions before the rendering. The result is that
// of the rendering message alone.
int32_t CVsmServices::CancelAllRequests() {
    SendBare(MSG_CANCEL_ALL_TRANSACTIONS, HANDLER_SERVER_COMMUNICATION, true);
    return SendBare(MSG_CANCEL_ALL_RENDERING, HANDLER_RENDERING, true);
}

// The same cancelling for callers that have no use for a result.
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

// Joins a session whose number is already known, so the message goes to the server communication
// handler and not, like the dialog requests, to the services events handler. The logon is checked
// first: a refused call cancels nothing.
void CVsmServices::LoadSession(int32_t sessionNumber) {
    constexpr char kName[] = "CVsmServices::LoadSession";
    RunServicesCall(kName, [&] {
        CServicesCall call(kName, " - " + std::to_string(sessionNumber));
        RequireLoggedOn(kName);
        // What the control application still does for the session being left
        // must not reach the new one.
        if (m_postReceiveEnabled)
            CancelAllRequests();
        // Raised after the checks, so that a refused call leaves it as it was, and before the
        // message goes out, so that no answer can find it still down.
        m_sessionLoadAwaited = true;
        WriteLoadSession(sessionNumber).Send(HANDLER_SERVER_COMMUNICATION, false);
    });
}

// The common end of the four RequestLoadSession methods. They open the CServicesCall themselves
// and pass their own name as context, so a refusal names the method the host called. Both checks
// must stay ahead of the flag, or a refused request would leave a load awaited that was never
// asked for.
void CVsmServices::SendLoadSessionRequest(int32_t folderId, int32_t itemId, int32_t sampleRate,
                                          int32_t bitDepth, const char* caption,
                                          const char* context) {
    RequireLoggedOn(context);
    RequireNoPost(context);
    m_sessionLoadAwaited = true;
    WriteLoadSessionRequest(folderId, itemId, sampleRate, bitDepth,
                            CaptionOr(caption, kLoadSessionCaption))
        .Send(HANDLER_SERVICES_EVENTS, false);
}

// The full form, which passes on every value as given. The three shorter forms reach the same
// sender with the constants above in place of what they do not take.
void CVsmServices::RequestLoadSession4(int32_t folderId, int32_t itemId, int32_t sampleRate,
                                       int32_t bitDepth, const char* caption) {
    constexpr char kName[] = "CVsmServices::RequestLoadSession4";
    RunServicesCall(kName, [&] {
        CServicesCall call(kName, Numbers({folderId, itemId, sampleRate, bitDepth}));
        SendLoadSessionRequest(folderId, itemId, sampleRate, bitDepth, caption, kName);
    });
}

// Leaves the folder and the item open: 48000 and 24 are sent as -1, -1, 48000, 24.
void CVsmServices::RequestLoadSession3(int32_t sampleRate, int32_t bitDepth, const char* caption) {
    constexpr char kName[] = "CVsmServices::RequestLoadSession3";
    RunServicesCall(kName, [&] {
        CServicesCall call(kName, Numbers({sampleRate, bitDepth}));
        SendLoadSessionRequest(kNoInitialItem, kNoInitialItem, sampleRate, bitDepth, caption,
                               kName);
    });
}

// Leaves the format open: folder 5 and item 9 are sent as 5, 9, 0, 0.
void CVsmServices::RequestLoadSession2(int32_t folderId, int32_t itemId, const char* caption) {
    constexpr char kName[] = "CVsmServices::RequestLoadSession2";
    RunServicesCall(kName, [&] {
        CServicesCall call(kName, Numbers({folderId, itemId}));
        SendLoadSessionRequest(folderId, itemId, kAnyFormat, kAnyFormat, caption, kName);
    });
}

void CVsmServices::RequestLoadSession(const char* caption) {
    constexpr char kName[] = "CVsmServices::RequestLoadSession";
    RunServicesCall(kName, [&] {
        CServicesCall call(kName);
        SendLoadSessionRequest(kNoInitialItem, kNoInitialItem, kAnyFormat, kAnyFormat, caption,
                               kName);
    });
}

void CVsmServices::RequestCreateSession(IVsmSessionInfo* info, const char* caption) {
    constexpr char kName[] = "CVsmServices::RequestCreateSession";
    RunServicesCall(kName, [&] { SendCreateSessionRequest(info, caption, kName); });
}

// Runs inside RequestCreateSession's RunServicesCall and throws under the name it is given. Null,
// logon and post are checked in that order before info is asked for anything. Everything is read
// from info during the call, and the pointer is not kept.
void CVsmServices::SendCreateSessionRequest(IVsmSessionInfo* info, const char* caption,
                                            const char* kName) {
    CServicesCall call(kName, " ");
    if (!info)
        VSM_SERVICES_THROW(VSM_E_NULL_POINTER, kName);
    RequireLoggedOn(kName);
    RequireNoPost(kName);

    // A size of zero or less means no custom info: -1 leaves the vector empty and
    // GetCustomSessionInfo is not called. A size of 16 gives 16 zeroed bytes for info to fill.
    int32_t customSize = info->GetCustomSessionInfoSize();
    std::vector<uint8_t> custom(static_cast<size_t>(customSize > 0 ? customSize : 0));
    if (!custom.empty())
        info->GetCustomSessionInfo(customSize, custom.data());
    // Taken from the vector and not from customSize, so it cannot be negative and always fits the
    // buffer sent with it.
    const int32_t payloadSize = custom.empty() ? 0 : static_cast<int32_t>(custom.size());

    // The copy has to last until TextOf has read it below. The holder keeps it until the function
    // is left, also when a later step throws.
    char* sessionName = info->GetSessionNameCopy();
    CVsmAllocHolder holdName(sessionName);
    m_sessionLoadAwaited = true;
    WriteCreateSessionRequest(CaptionOr(caption, kCreateSessionCaption), TextOf(sessionName),
                              static_cast<int32_t>(info->GetSampleRate()),
                              static_cast<int32_t>(info->GetBitDepth()), custom.data(), payloadSize)
        .Send(HANDLER_SERVICES_EVENTS, false);
}

void CVsmServices::RequestEditPermissions(const char* caption) {
    constexpr char kName[] = "CVsmServices::RequestEditPermissions";
    RunServicesCall(kName, [&] {
        CServicesCall call(kName);
        RequireLoggedOn(kName);
        RequireNoPost(kName);
        WriteEditPermissionsRequest(CaptionOr(caption, kEditPermissionsCaption))
            .Send(HANDLER_SERVICES_EVENTS, false);
    });
}

// Shared by the session and the project form; kind tells the receiver which of the two id means.
// It needs a logon but, unlike RequestEditPermissions, does not refuse while a post is under way.
void CVsmServices::SendEditPermissions(int32_t id, int32_t kind, const char* context) {
    RunServicesCall(context, [&] {
        CServicesCall call(context);
        RequireLoggedOn(context);
        WriteEditPermissions(id, kind).Send(HANDLER_SERVICES_EVENTS, false);
    });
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

// Refuses while there is no session info. The root set here does not outlast the studio:
// CleanUpAfterLeaveStudio puts an empty locator in its place when a receiving session is left.
void CVsmServices::SetCacheFolder(const CVsmFileLocator& folder) {
    constexpr char kName[] = "CVsmServices::SetCacheFolder";
    CServicesCall call(kName);
    // The cache folder belongs to the session it is remembered under.
    if (!m_sessionInfo)
        VSM_SERVICES_THROW(VSM_E_NO_STUDIO, kName);
    CCacheServices::SetCacheRoot(folder);
}

// Hands out a block of its own from VsmAllocate, so a later change of m_lastErrorText does not
// reach a text the host already has.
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

// Like LoadSession, it stops the work for the session being left before it marks a new load as
// awaited, and it goes to the server communication handler. A null name is sent as an empty text.
void CVsmServices::SendYoMamasRequest(const char* sessionName, int32_t parentSessionId,
                                      int32_t sampleRate, int32_t bitDepth) {
    RunServicesCall("CVsmServices::SendYoMamasRequest", [&] {
        if (m_postReceiveEnabled)
            CancelAllRequests();
        m_sessionLoadAwaited = true;
        WriteYoMamasRequest(TextOf(sessionName), parentSessionId, sampleRate, bitDepth)
            .Send(HANDLER_SERVER_COMMUNICATION, false);
    });
}

// Waits for the answer, since the message's result is the method's own.
int32_t CVsmServices::SetCriticalOperation(bool critical) {
    try {
        return WriteServicesQuery(critical).Send(HANDLER_SERVICES_EVENTS, true);
    } catch (const std::bad_alloc&) {
        // Only a lack of memory is turned into a code here; any other exception goes on to the
        // caller.
        return VSM_E_OUT_OF_MEMORY;
    }
}
