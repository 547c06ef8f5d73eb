/*
 * Stands between the server communication, the services library and the user-interface side.
 * Server events come in through the sink methods and go on to m_events, to the library as a
 * channel block that is sent at once, or to both. The library's requests take the other way:
 * RegisterRequests binds each message code to a handler, which reads the block and calls m_events
 * unless the block is refused. m_hostRequestRunning links a load or create request to its outcome,
 * so that a cancelled one can still be answered. m_questionLock guards the closing state, the open
 * key question and the open dialogs, through which BeginClosing frees server-side threads that
 * wait for the user.
 */
#include "control/ServicesEventsStub.h"

#include "channel/AddUserBlock.h"
#include "channel/DataNotificationBlock.h"
#include "channel/DropUserBlock.h"
#include "channel/InitializeOwnershipBlock.h"
#include "channel/LeaveSessionBlock.h"
#include "channel/LoadSessionBlock.h"
#include "channel/LoadSessionFailedBlock.h"
#include "channel/LoadSessionRequestBlock.h"
#include "channel/LoggedOffBlock.h"
#include "channel/LoggedOnBlock.h"
#include "channel/MediaCompressFailedBlock.h"
#include "channel/MediaCompressedBlock.h"
#include "channel/MediaDecompressFailedBlock.h"
#include "channel/MediaDecompressedBlock.h"
#include "channel/MediaDownloadFailedBlock.h"
#include "channel/MediaDownloadedBlock.h"
#include "channel/PermissionsChangedBlock.h"
#include "channel/PostCompleteBlock.h"
#include "channel/RequestOwnershipBlock.h"
#include "channel/SessionCreatedBlock.h"
#include "channel/SessionDeletedBlock.h"
#include "channel/SessionDownloadFailedBlock.h"
#include "channel/SessionRequestMsg.h"
#include "channel/SetOwnershipBlock.h"
#include "channel/VsmMsgCodes.h"
#include "control/ChatLine.h"
#include "control/IVsmControlServiceEvents.h"
#include "foundation/ErrorCodes.h"
#include "foundation/LogScope.h"
#include "foundation/SyncEvent.h"
#include "foundation/VsmSessionInfo.h"
#include "foundation/VsmUserInfo.h"
#include "platform/dispatch/Dispatcher.h"
#include "transport/IServerCommunication.h"

#include <vector>

using namespace vsm::sessionrequest;

namespace {

constexpr int32_t kQueryFlagAt = kLongAt;

// Ids of the load request that were not given.
constexpr int32_t kNoItem = -1;
// A sample rate or bit depth of 0 counts as not given; one nonzero value of the two is enough to
// make the request one with a format.
constexpr int32_t kNoFormat = 0;
// The third number of a create request's event, which nothing uses.
constexpr int32_t kUnusedCreateValue = 0;
constexpr int32_t kWaitForever = -1;
constexpr int32_t kReleasedWait = 0;
// The error that both the windows and the library get when the user gives up a request the library
// made.
constexpr VsmErrorType kUserCancelled = VsmCode(0x00040103);
constexpr char kUserCancelledText[] = "User Cancelled";
// Stands in the session number's place when a request is cancelled, as no session came of it.
constexpr int32_t kNoSessionNumber = -1;

// Sink texts may be null, and a std::string must not be built from a null pointer, so null becomes
// empty text.
std::string Text(const char* text) {
    return text ? std::string(text) : std::string();
}

// Registers one member of the stub for a request code.
template <typename Stub>
void Register(Stub* stub, int32_t code, int32_t (Stub::*member)(CVsmMsg*)) {
    // A failed registration is logged and nothing more: construction goes on, the other codes are
    // still registered, and only the requests with this code stay unanswered here.
    const int32_t result = stub->RegisterToRcv(code, MsgCallback(stub, member));
    if (result != 0)
        VSM_LOG(LOG_LEVEL_WARNING,
                "CVsmServicesEventsStub: no receiver for " << code << ", result " << result);
}

} // namespace

// Both references are kept, not copied, so the events side and the chat names must outlive the
// stub. Registration comes last because a request may be delivered from then on, and the handlers
// need the members in place.
CVsmServicesEventsStub::CVsmServicesEventsStub(IVsmControlServiceEvents& events, IChatNames& names)
    : CMsgHandler(HANDLER_SERVICES_EVENTS), m_events(events), m_names(names),
      m_waitEvent(std::make_unique<CSyncEvent>(CSyncEvent::MULTI, "Unknown")) {
    RegisterRequests();
}

// The message code alone decides which handler runs, and each handler passes the same code to
// ReadSessionRequest. A code changed here must be changed in its handler too.
void CVsmServicesEventsStub::RegisterRequests() {
    using Stub = CVsmServicesEventsStub;
    Register(this, MSG_REQUEST_LOAD_SESSION, &Stub::OnRequestLoadSession);
    Register(this, MSG_REQUEST_CREATE_SESSION, &Stub::OnRequestCreateSession);
    Register(this, MSG_REQUEST_EDIT_PERMISSIONS, &Stub::OnRequestEditPermissions);
    Register(this, MSG_EDIT_PERMISSIONS, &Stub::OnEditPermissions);
    Register(this, MSG_REQUEST_VESMAR_PREFS, &Stub::OnRequestVesmarPrefs);
    Register(this, MSG_USE_SESSION_REQUESTS, &Stub::OnUseSessionRequests);
    // This request has no handler named after it: the services query carries the
    // critical-operation flag, which OnCriticalOperation reads.
    Register(this, MSG_SERVICES_QUERY, &Stub::OnCriticalOperation);
}

// Defined here because destroying the wait event needs the complete CSyncEvent. It releases no
// waiting thread and cancels no dialog; that is the work of BeginClosing, which has to come first.
CVsmServicesEventsStub::~CVsmServicesEventsStub() = default;

void CVsmServicesEventsStub::OnChat(int32_t userId, const char* text) {
    m_events.OnChatText(FormatChatLine(userId, Text(text), m_names));
}

// Picks the conversation by the other party while the line still names its sender. With local user
// 5, a line from 5 to 7 and one from 7 to 5 both go to conversation 7, and one from 7 to 9 is
// dropped. A line from 5 to 5 lands in conversation 5.
void CVsmServicesEventsStub::OnPrivateChat(int32_t fromUserId, int32_t toUserId, const char* text) {
    // The private topic carries every user's lines; the local user sees only
    // those sent or received, each in the conversation with the other party.
    const int32_t local = m_names.GetLocalUserNumber();
    if (fromUserId != local && toUserId != local)
        return;
    const int32_t partner = toUserId == local ? fromUserId : toUserId;
    m_events.OnPrivateChatText(partner, FormatChatLine(fromUserId, Text(text), m_names));
}

void CVsmServicesEventsStub::OnMessagesAvailable(int32_t count) {
    m_events.OnMessagesAvailable(count);
}

int32_t CVsmServicesEventsStub::OnConnectionLost(int32_t error) {
    return m_events.OnConnectionLost(error);
}

// The sink answers with a number: 1 when the events side returns true, 0 otherwise.
int32_t CVsmServicesEventsStub::OnServerMessage(const char* text, const char* url, bool okCancel) {
    return m_events.OnServerMessage(Text(text), Text(url), okCancel) ? 1 : 0;
}

void CVsmServicesEventsStub::OnStatusText(const char* text, bool busy) {
    m_events.OnStatusText(Text(text), busy);
}

void CVsmServicesEventsStub::OnUrlReceived(const char* url) {
    m_events.OnOpenUrl(Text(url));
}

void CVsmServicesEventsStub::OnNamedUrl(const char* name, const char* url) {
    m_events.OnNamedUrl(Text(name), Text(url));
}

// The windows are told first and the library second, the reverse of OnLoggedOff. The block carries
// the id as a 32-bit number, the form in which OnUserLeft later names the user to drop.
void CVsmServicesEventsStub::OnUserJoined(const CVsmUserInfo& user) {
    m_events.OnUserJoined(user);
    CAddUserBlock(user.GetId().ToInt32(), user.GetName()).Send();
}

void CVsmServicesEventsStub::OnUserLeft(int32_t userNumber) {
    m_events.OnUserLeft(userNumber);
    CDropUserBlock(userNumber).Send();
}

void CVsmServicesEventsStub::OnPostStart() {
    m_events.OnPostStart();
}

void CVsmServicesEventsStub::OnDownloadStart(bool wholeSession) {
    m_events.OnDownloadStart(wholeSession);
}

void CVsmServicesEventsStub::OnDownloadEnd(bool wholeSession) {
    m_events.OnDownloadEnd(wholeSession);
}

void CVsmServicesEventsStub::OnPaused() {
    m_events.OnPaused();
}

void CVsmServicesEventsStub::OnResumed() {
    m_events.OnResumed();
}

int32_t CVsmServicesEventsStub::OnConnectionState(int32_t stage) {
    return m_events.OnConnectionState(stage);
}

int32_t CVsmServicesEventsStub::OnLogonFailed(int32_t error) {
    return m_events.OnLogonFailed(error);
}

void CVsmServicesEventsStub::OnLoggedOff(const char* reason) {
    // The library hears of it before the windows change.
    CLoggedOffBlock(Text(reason)).Send();
    m_events.OnLoggedOff(Text(reason));
}

// Sends no block to the library: the log-off itself follows as an event of its own, and
// OnLoggedOff reports that one. A block here would announce the same log-off twice.
void CVsmServicesEventsStub::OnRemoteLogoff(const char* reason) {
    m_events.OnRemoteLogoff(Text(reason));
}

// Only the library is told here; the windows follow a logon through OnConnectionState and
// OnLogonFailed.
void CVsmServicesEventsStub::OnLoggedOn(const char* userName, int32_t userId, bool kova) {
    CLoggedOnBlock(Text(userName), userId, kova).Send();
}

void CVsmServicesEventsStub::OnPostComplete(int32_t result, const std::string& text,
                                            CPostSnapshot* snapshot) {
    // The events side gets 0 whatever the outcome was; the result, its text and the snapshot
    // travel in the block alone.
    m_events.OnPostComplete(0);
    CPostCompleteBlock(result, text, snapshot).Send();
}

void CVsmServicesEventsStub::OnSessionLeft() {
    m_events.OnSessionLeft();
    CLeaveSessionBlock().Send();
}

void CVsmServicesEventsStub::OnSessionCreated() {
    CSessionCreatedBlock().Send();
}

void CVsmServicesEventsStub::OnSessionDeleted() {
    CSessionDeletedBlock().Send();
}

// Handles a request of the library, although it stands among the sink events. With the low-byte
// rule a flag of 0x100 means not critical, and 0x101 means critical.
int32_t CVsmServicesEventsStub::OnCriticalOperation(CVsmMsg* received) {
    CLogScope scope(LOG_SOURCE_VQSV, "CVsmServicesEventsStub::OnCriticalOperation");
    const CCmdBlockReader block = ReadSessionRequest(received, MSG_SERVICES_QUERY,
                                                     "CVsmServicesEventsStub::OnCriticalOperation");
    const int32_t flag = block.GetLong(kQueryFlagAt);
    if (block.IsRefused())
        return block.Result();
    // Only the flag's low byte counts.
    m_events.SetCriticalOperation((flag & 0xFF) != 0);
    return 0;
}

// Concerns the library alone: the block names the spool file and says whether it holds the whole
// session. The windows learn of a download from OnDownloadStart and OnDownloadEnd.
void CVsmServicesEventsStub::OnDataDownloaded(const char* spoolPath, bool wholeSession) {
    CDataNotificationBlock(Text(spoolPath), wholeSession).Send();
}

void CVsmServicesEventsStub::OnDownloadFailed(int32_t error) {
    CSessionDownloadFailedBlock(error).Send();
}

// Returns only after the dialog has ended, or at once without showing it while the stub is
// closing. In that case no new choice has been stored.
void CVsmServicesEventsStub::OnCacheMirrorConfigNeeded(int32_t sessionNumber,
                                                       const std::string& projectName,
                                                       const std::string& sessionName) {
    // The facade reads the choice from the store as soon as this returns.
    RunDialog([&] { m_events.ChooseCacheMirrorConfig(sessionNumber, projectName, sessionName); });
}

// Blocks the calling server thread until ReleaseWait is called, either for the user's answer or by
// BeginClosing. A true result therefore says that the wait is over, not that a key was entered.
// While closing it returns true without asking. One flag and one event serve a single question at
// a time.
bool CVsmServicesEventsStub::OnSessionKeyNeeded(const std::string& keyCheckValue) {
    {
        std::lock_guard lock(m_questionLock);
        if (m_closing)
            return true;
        // Set under the same lock as the closing check, together with the reset below.
        // BeginClosing thus either comes first and no question is put, or comes later and finds
        // the flag set. Its release then falls after the reset and is not lost, even if this
        // thread has not yet begun to wait.
        m_questionOpen = true;
        // A release given before this question was put must not answer it.
        m_waitEvent->Reset();
    }
    const bool asked = m_events.OnSessionKeyNeeded(keyCheckValue);
    // The question is answered on the user-interface thread, which must stay
    // free: only this server-side thread waits.
    if (asked)
        m_waitEvent->Wait(kWaitForever);
    // The lock is taken again only after the wait. Holding it while waiting would keep
    // BeginClosing from getting in to release this thread.
    std::lock_guard lock(m_questionLock);
    m_questionOpen = false;
    return asked;
}

// The sink gives the error first and the session second, while the events interface takes them the
// other way round. Both are int32_t, so the compiler would not notice a mix-up.
void CVsmServicesEventsStub::OnCacheMirrorError(int32_t error, int32_t sessionNumber) {
    // The dialog may move the session to another configuration, which the
    // facade reads as soon as this returns.
    RunDialog([&] { m_events.OnCacheMirrorError(sessionNumber, error); });
}

void CVsmServicesEventsStub::OnCreateProjectFolderFailed(int32_t error) {
    m_events.OnCreateProjectFolderFailed(error);
}

// The pointers go on unchanged because the interface takes C strings here: a null stays null and
// does not become empty text as in the other events.
void CVsmServicesEventsStub::OnFileSystemView(const char* path, const char* name, bool secure) {
    m_events.OnFileSystemView(path, name, secure);
}

// Chooses one of four events by what the request gives. Folder 12 with item -1 counts as no
// folder, since both ids are needed; rate 48000 with depth 0 counts as a format, since one value
// is enough. Together these two lead to RequestLoadSessionWithFormat(48000, 0, caption), and
// folder 12 is left out.
int32_t CVsmServicesEventsStub::OnRequestLoadSession(CVsmMsg* received) {
    constexpr char kName[] = "CVsmServicesEventsStub::OnRequestLoadSession";
    CLogScope scope(LOG_SOURCE_VQSV, kName);
    const CCmdBlockReader block = ReadSessionRequest(received, MSG_REQUEST_LOAD_SESSION, kName);
    const int32_t folderId = block.GetLong(kLoadFolderIdAt);
    const int32_t itemId = block.GetLong(kLoadItemIdAt);
    const int32_t sampleRate = block.GetLong(kLoadSampleRateAt);
    const int32_t bitDepth = block.GetLong(kLoadBitDepthAt);
    const std::string caption = block.GetWholeText(kLoadCaptionAt, kTextWidth);
    // Stands after the last read and before the first effect, so a refused block neither sets the
    // running flag nor opens a browser.
    if (block.IsRefused())
        return block.Result();

    // Set before the windows are asked, because the user may cancel as soon as a browser is open.
    // OnCancelRequest answers the library only while this is set; OnSessionLoaded and
    // OnLoadSessionFailed clear it.
    m_hostRequestRunning = true;
    const bool folderGiven = folderId != kNoItem && itemId != kNoItem;
    const bool formatGiven = sampleRate != kNoFormat || bitDepth != kNoFormat;
    if (folderGiven && formatGiven)
        m_events.RequestLoadSessionWithFolderAndFormat(folderId, itemId, sampleRate, bitDepth,
                                                       caption);
    else if (folderGiven)
        m_events.RequestLoadSessionWithFolder(folderId, itemId, caption);
    else if (formatGiven)
        m_events.RequestLoadSessionWithFormat(sampleRate, bitDepth, caption);
    else
        m_events.RequestLoadSession(caption);
    return 0;
}

// Treated as running in the same way as a load request, so a cancelled creation is also reported
// to the library as a failed load.
int32_t CVsmServicesEventsStub::OnRequestCreateSession(CVsmMsg* received) {
    constexpr char kName[] = "CVsmServicesEventsStub::OnRequestCreateSession";
    CLogScope scope(LOG_SOURCE_VQSV, kName);
    const CCmdBlockReader block = ReadSessionRequest(received, MSG_REQUEST_CREATE_SESSION, kName);
    const std::string caption = block.GetWholeText(kCreateCaptionAt, kTextWidth);
    const std::string nameText = block.GetWholeText(kCreateNameAt, kTextWidth);
    const int32_t sampleRate = block.GetLong(kCreateSampleRateAt);
    const int32_t bitDepth = block.GetLong(kCreateBitDepthAt);
    if (block.IsRefused())
        return block.Result();

    m_hostRequestRunning = true;
    // The facade keeps this request's custom information for the creation; a
    // request without any clears what an earlier one left.
    if (IServerCommunication* facade = GetServerCommunication())
        facade->SetSessionCustomInfo(static_cast<uint32_t>(block.PayloadSize()), block.Payload());
    // Comes after the custom information is stored, so that a creation started from this dialog
    // finds it. Without a server communication the storing is skipped and the dialog is still
    // asked for.
    m_events.RequestCreateSession(nameText, sampleRate, bitDepth, kUnusedCreateValue, caption);
    return 0;
}

// Leaves m_hostRequestRunning alone: closing the permissions browser sends the library no failed
// load unless a load or create request is still open.
int32_t CVsmServicesEventsStub::OnRequestEditPermissions(CVsmMsg* received) {
    constexpr char kName[] = "CVsmServicesEventsStub::OnRequestEditPermissions";
    CLogScope scope(LOG_SOURCE_VQSV, kName);
    const CCmdBlockReader block = ReadSessionRequest(received, MSG_REQUEST_EDIT_PERMISSIONS, kName);
    const std::string caption = block.GetWholeText(kEditCaptionAt, kTextWidth);
    if (block.IsRefused())
        return block.Result();
    m_events.RequestEditPermissions(caption);
    return 0;
}

// Ends a running request whichever side started the load. The windows are told even when info is
// null or not a CVsmSessionInfo; only the library's block is left out then, as it is built from
// that record.
void CVsmServicesEventsStub::OnSessionLoaded(IVsmSessionInfo* info, const CId& projectId,
                                             bool kova) {
    m_hostRequestRunning = false;
    m_events.OnSessionLoaded(info);
    auto* description = dynamic_cast<CVsmSessionInfo*>(info);
    if (!description) {
        VSM_LOG(LOG_LEVEL_ERROR, "CVsmServicesEventsStub::OnSessionLoaded: no session record");
        return;
    }
    CLoadSessionBlock(description, projectId, kova).Send();
}

// Serves real failures and, through OnCancelRequest, cancelled requests. The session number goes
// to the windows only; the library gets the error and its reason.
void CVsmServicesEventsStub::OnLoadSessionFailed(int32_t error, const std::string& reason,
                                                 int32_t sessionNumber) {
    m_hostRequestRunning = false;
    m_events.OnLoadSessionFailed(error, reason, sessionNumber);
    CLoadSessionFailedBlock(error, reason).Send();
}

void CVsmServicesEventsStub::OnFileSystemViewFailed(int32_t error, int32_t folderId) {
    m_events.OnFileSystemViewFailed(error, folderId);
}

// The request is taken for its code alone and no field is read, so the reader's result is all
// there is to check: nonzero means refused and is handed back to the sender.
int32_t CVsmServicesEventsStub::OnUseSessionRequests(CVsmMsg* received) {
    constexpr char kName[] = "CVsmServicesEventsStub::OnUseSessionRequests";
    CLogScope scope(LOG_SOURCE_VQSV, kName);
    if (const int32_t refused =
            ReadSessionRequest(received, MSG_USE_SESSION_REQUESTS, kName).Result())
        return refused;
    m_events.UseSessionRequests();
    return 0;
}

int32_t CVsmServicesEventsStub::OnRequestVesmarPrefs(CVsmMsg* received) {
    constexpr char kName[] = "CVsmServicesEventsStub::OnRequestVesmarPrefs";
    CLogScope scope(LOG_SOURCE_VQSV, kName);
    if (const int32_t refused =
            ReadSessionRequest(received, MSG_REQUEST_VESMAR_PREFS, kName).Result())
        return refused;
    m_events.RequestVesmarPrefs();
    return 0;
}

// Used when a session is to be opened but the library has asked to load sessions itself. The
// windows are told first, then the library gets the session number and decides.
void CVsmServicesEventsStub::OnLoadSessionRequest(int32_t sessionNumber) {
    m_events.OnLoadSessionRequest();
    CLoadSessionRequestBlock(sessionNumber).Send();
}

void CVsmServicesEventsStub::OnPermissionsChanged(PermissionLevel level, int32_t userId,
                                                  int32_t sessionId) {
    CPermissionsChangedBlock(level, userId, sessionId).Send();
}

// Unlike OnRequestEditPermissions, which opens a browser to choose in, this request already names
// its target: an id and its kind, 1 for a project folder or 2 for a session.
int32_t CVsmServicesEventsStub::OnEditPermissions(CVsmMsg* received) {
    constexpr char kName[] = "CVsmServicesEventsStub::OnEditPermissions";
    CLogScope scope(LOG_SOURCE_VQSV, kName);
    const CCmdBlockReader block = ReadSessionRequest(received, MSG_EDIT_PERMISSIONS, kName);
    const int32_t id = block.GetLong(kEditIdAt);
    const int32_t kind = block.GetLong(kEditKindAt);
    if (block.IsRefused())
        return block.Result();
    m_events.EditPermissions(id, kind);
    return 0;
}

// The buffer is lent for the length of the call; it remains the caller's, and the stub neither
// keeps nor frees it.
void CVsmServicesEventsStub::OnPermissions(CPersistentMemoryBuffer* permissions) {
    m_events.OnPermissions(permissions);
}

void CVsmServicesEventsStub::OnGetPermissionsFailed(int32_t error) {
    m_events.OnGetPermissionsFailed(error);
}

void CVsmServicesEventsStub::OnSetPermissionsFailed(int32_t error) {
    m_events.OnSetPermissionsFailed(error);
}

int32_t CVsmServicesEventsStub::OnReconnectFailed(int32_t delaySeconds) {
    return m_events.OnReconnectFailed(delaySeconds);
}

int32_t CVsmServicesEventsStub::OnReconnecting() {
    return m_events.OnReconnecting();
}

void CVsmServicesEventsStub::OnResetProgress() {
    m_events.ResetProgress();
}

// One event stands for two outcomes, told apart by the id: NoId means a deletion, and any other id
// means a creation whose block carries that project.
void CVsmServicesEventsStub::OnSessionCreatedOrDeleted(CVesmarId projectId) {
    if (projectId != CVesmarId::NoId())
        CSessionCreatedBlock(CId(projectId)).Send();
    else
        CSessionDeletedBlock().Send();
}

// The facade's pending creation is reset whether or not the library is waiting. The failure is
// sent only while a library request is running, and sending it clears the flag, so a second cancel
// reports nothing more.
void CVsmServicesEventsStub::OnCancelRequest() {
    if (IServerCommunication* facade = GetServerCommunication())
        facade->ResetSessionCreation();
    if (m_hostRequestRunning.load())
        OnLoadSessionFailed(kUserCancelled, kUserCancelledText, kNoSessionNumber);
}

void CVsmServicesEventsStub::OnSetOwnership(CPersistentMemoryBuffer* ids, int32_t owner) {
    CSetOwnershipBlock(ids, owner).Send();
}

void CVsmServicesEventsStub::OnRequestOwnership(CPersistentMemoryBuffer* ids, int32_t requester) {
    CRequestOwnershipBlock(ids, requester).Send();
}

void CVsmServicesEventsStub::OnInitializeOwnership(CPersistentMemoryBuffer* table) {
    CInitializeOwnershipBlock(table).Send();
}

// The results of media transfers and renderings go to the library only. OnMissingPlugIn is the
// exception among them: it goes to the windows only, as the user has to be told.
void CVsmServicesEventsStub::OnMediaDownloaded(CId assetId, RendClassType renderClass) {
    CMediaDownloadedBlock(assetId, renderClass).Send();
}

void CVsmServicesEventsStub::OnMediaDownloadFailed(CId assetId, RendClassType renderClass,
                                                   int32_t error, const char* text) {
    CMediaDownloadFailedBlock(assetId, renderClass, error, Text(text)).Send();
}

void CVsmServicesEventsStub::OnMissingPlugIn(const char* plugInName, const char* fileName) {
    m_events.OnMissingPlugIn(Text(plugInName), Text(fileName));
}

void CVsmServicesEventsStub::OnMediaCompressed(CPersistentMemoryBuffer* rendering) {
    CMediaCompressedBlock(rendering).Send();
}

void CVsmServicesEventsStub::OnMediaDecompressed(CPersistentMemoryBuffer* rendering) {
    CMediaDecompressedBlock(rendering).Send();
}

void CVsmServicesEventsStub::OnMediaCompressFailed(CId assetId, RendClassType renderClass,
                                                   int32_t error) {
    CMediaCompressFailedBlock(assetId, renderClass, error).Send();
}

void CVsmServicesEventsStub::OnMediaDecompressFailed(CId assetId, RendClassType renderClass,
                                                     int32_t error) {
    CMediaDecompressFailedBlock(assetId, renderClass, error).Send();
}

// Takes no lock, which lets BeginClosing call it while holding m_questionLock. A release with no
// question open does no harm, because the event is reset before the next question.
void CVsmServicesEventsStub::ReleaseWait() {
    m_waitEvent->Signal(kReleasedWait);
}

// Runs the dialog on the user-interface thread and makes the calling thread wait for it, so the
// lambdas may capture their arguments by reference. While the stub is closing the dialog is
// skipped. Without a dispatcher it runs directly on the calling thread.
void CVsmServicesEventsStub::RunDialog(const std::function<void()>& dialog) {
    auto ticket = std::make_shared<vsm::platform::InvokeTicket>();
    {
        std::lock_guard lock(m_questionLock);
        if (m_closing)
            return;
        // Listed under the same lock as the closing check, before the invoke: a BeginClosing that
        // comes later finds the ticket and can cancel it.
        m_openDialogs.push_back(ticket);
    }
    // Forgets the ticket however the dialog ends, a thrown failure included.
    const auto forget = [this](vsm::platform::InvokeTicket* done) {
        std::lock_guard lock(m_questionLock);
        std::erase_if(m_openDialogs, [done](const auto& open) { return open.get() == done; });
    };
    // Used as a scope guard, not as an owner: its deleter only takes the ticket off the list. The
    // shared_ptr declared earlier is destroyed later, so the ticket is still alive when the
    // deleter compares pointers.
    const std::unique_ptr<vsm::platform::InvokeTicket, decltype(forget)> open(ticket.get(), forget);
    if (vsm::platform::Dispatcher* dispatcher = vsm::platform::uiDispatcher())
        dispatcher->invoke(dialog, ticket.get());
    else
        dialog();
}

// Call it before the user-interface thread stops answering; otherwise a server thread could wait
// forever for a key or a dialog. Once the flag is set under the lock, no new question or dialog
// starts until EndClosing.
void CVsmServicesEventsStub::BeginClosing() {
    std::lock_guard lock(m_questionLock);
    m_closing = true;
    if (m_questionOpen)
        ReleaseWait();
    // The lock is held through the loop, so a dialog that ends meanwhile cannot take its ticket
    // off the list during the iteration. It does so as soon as the lock is free.
    for (const auto& dialog : m_openDialogs)
        dialog->cancel();
}

// Allows questions and dialogs again, for a stub that is used on after a closing. The wait event
// may still be signalled from BeginClosing; OnSessionKeyNeeded resets it before it asks.
void CVsmServicesEventsStub::EndClosing() {
    std::lock_guard lock(m_questionLock);
    m_closing = false;
}
