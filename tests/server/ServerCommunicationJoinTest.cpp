// Subscriptions and session joins through the real facade against the
// stand-in server.
#include "tests/server/FacadeFixture.h"

#include "channel/VsmMsg.h"
#include "channel/VsmMsgCodes.h"
#include "foundation/Preferences.h"
#include "foundation/VsmSessionInfo.h"
#include "persistence/PrefCipher.h"
#include "server/FacadeHooks.h"
#include "tests/support/ScopedNetworkPrefs.h"
#include "transport/ActiveCacheMirror.h"
#include "transport/CacheMirrorPrefs.h"

#include <gmock/gmock.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <regex>
#include <thread>

using ::testing::HasSubstr;
using ::testing::Not;

namespace vsm::test {
namespace {

class ServerCommunicationJoinTest : public FacadeFixture {
protected:
    // A session "Take 1" of user ann in project folder "Demo"; its id.
    int32_t AddDemoSession(const std::string& key = "") {
        // The folder has to exist first, as its id becomes the session's parent; after a join the
        // folder's name shows up as the project name. User 7 is ann, which is why 7 turns up in
        // the selectors the tests expect.
        const std::string folder = Stand().Control(R"({"cmd": "add_folder", "name": "Demo"})");
        const int32_t folderId = NumberAfter(folder, "\"folder_id\": ");
        const std::string session = Stand().Control(
            R"({"cmd": "add_session", "name": "Take 1", "creator": "bob", "users": [[7, "ann"]], )"
            R"("parent": )" +
            std::to_string(folderId) + "}");
        const int32_t sessionId = NumberAfter(session, "\"session_id\": ");
        if (!key.empty())
            Stand().Command(R"({"cmd": "session_key", "session_id": )" + std::to_string(sessionId) +
                            R"(, "key": ")" + key + "\"}");
        return sessionId;
    }
    static int32_t NumberAfter(const std::string& text, const std::string& label) {
        // The label includes the colon and space, so stoi starts at the number and stops behind
        // its digits: "session_id": 12} gives 12. A label that is not found gives -1.
        const size_t at = text.find(label);
        return at == std::string::npos ? -1 : std::stoi(text.substr(at + label.size()));
    }
    static CVsmMsg* Block(int32_t code, int32_t size) { return CVsmMsg::Allocate(code, size); }
    static CVsmMsg* JoinBlock(int32_t sessionId) {
        CVsmMsg* block = Block(MSG_LOAD_SESSION, 20);
        std::memcpy(reinterpret_cast<uint8_t*>(block) + 16, &sessionId, 4);
        return block;
    }
    bool Join(int32_t sessionId) {
        // Cleared first, so that the line waited for belongs to this join and not to an earlier
        // one. Idle is waited for as well, because the join may still have work to do after the
        // report.
        sink.log.Clear();
        facade->LoadSession(JoinBlock(sessionId));
        return WaitForSink("OnSessionLoaded") && WaitIdle();
    }
    // How often the text occurs in the stand-in's record of control requests.
    size_t RequestsNaming(const std::string& text) {
        const std::string requests = ControlRequests();
        size_t count = 0;
        for (size_t at = requests.find(text); at != std::string::npos;
             at = requests.find(text, at + 1))
            ++count;
        return count;
    }
};

TEST_F(ServerCommunicationJoinTest, JoinRecordsTheSessionAndSubscribesItsTopics) {
    ASSERT_TRUE(LogOnAnn());
    const int32_t session = AddDemoSession();
    ASSERT_TRUE(Join(session));

    CStatus* status = CStatus::GetStatus();
    EXPECT_EQ(status->GetSessionId(), session);
    EXPECT_EQ(status->GetSessionName(), "Take 1");
    EXPECT_EQ(status->GetProjectName(), "Demo");
    EXPECT_EQ(CProgressHandler::GetInstance()->GetTaskText(-1), "Demo:  Take 1");
    const auto lines = sink.log.Lines();
    const auto left = std::find(lines.begin(), lines.end(), "OnSessionLeft");
    // The loaded line also carries the session id and a second number, so it is found by its
    // prefix, while OnSessionLeft stands alone and is compared whole. Join has already waited for
    // the loaded line.
    const auto loaded = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("OnSessionLoaded", 0) == 0;
    });
    ASSERT_NE(left, lines.end());
    EXPECT_LT(left, loaded);
    EXPECT_EQ(*loaded, "OnSessionLoaded " + std::to_string(session) + " 0");

    const std::string s = "SessionId = " + std::to_string(session);
    // The whole list is matched, order included. The private chat selector takes both what user 7
    // sent and what was sent to user 7; the system topic leaves out messages that exclude ann by
    // name.
    EXPECT_THAT(ControlRequests(), HasSubstr("[[\"t_com_vesmar_session_system\", \"" + s +
                                             " AND (ExcludeUser NOT LIKE 'ann')\"], "
                                             "[\"t_com_vesmar_session_chat_public\", \"" +
                                             s + "\"], [\"t_com_vesmar_session_chat_private\", \"" +
                                             s + " AND (SrcUserId = 7 or DestUserId = 7)\"]]"));
    // The selector is ready right after the join, although nothing is subscribed with it yet. It
    // leaves out user 7's own posts.
    EXPECT_EQ(facade->GetUpdatesSelector(), s + " AND UserId <> 7");
    // The updates wait for the library's request.
    EXPECT_FALSE(facade->IsReceivingSessionUpdates());
}

// A join answered with a success of another type, or with a join of another
// session than the one asked for (also when leaving, asked for session 0),
// joined nothing: the join fails, saying the answer could not be read, and
// the session held stays as it was.
TEST_F(ServerCommunicationJoinTest, AJoinAnsweredByAnotherTypeOrForAnotherSessionFails) {
    ASSERT_TRUE(LogOnAnn());
    const int32_t session = AddDemoSession();
    const int32_t other = AddDemoSession();
    struct Case {
        const char* name;
        int32_t held;
        int32_t asked;
        std::string rule;
    };
    // Here held is the session joined before the altered answer, and asked is the one the failing
    // join names. Leaving is a join of session 0, so the last case holds a session and asks for 0:
    // an answer for the other session must not move the user there.
    const Case cases[] = {
        {"another type", 0, session, R"("action": "substitute", "answer_type": 65)"},
        {"a login's answer", 0, session, R"("action": "substitute", "answer_type": 22)"},
        {"a made-up session", 0, session, R"("action": "other_session")"},
        {"a session the server holds", 0, session,
         R"("action": "other_session", "session_id": )" + std::to_string(other)},
        {"a session when leaving", session, 0,
         R"("action": "other_session", "session_id": )" + std::to_string(other)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This join is answered normally and sets the starting point; with held 0 it makes sure no
        // session is left from before. The rule is set afterwards, so it applies to the join under
        // test.
        ASSERT_TRUE(Join(c.held));
        ASSERT_TRUE(Stand().Command(R"({"cmd": "next_answer", "type": 2, )" + c.rule + "}"));
        sink.log.Clear();
        facade->LoadSession(JoinBlock(c.asked));
        ASSERT_TRUE(WaitForSink("OnLoadSessionFailed"));
        ASSERT_TRUE(WaitIdle());
        EXPECT_THAT(sink.log.Matching("OnLoadSessionFailed"),
                    ::testing::ElementsAre(HasSubstr("OnLoadSessionFailed 0x84140102")));
        EXPECT_TRUE(sink.log.Matching("OnSessionLoaded").empty());
        // The answer of type 22 is a login's success. Handling it by its own type would report a
        // logon here.
        EXPECT_TRUE(sink.log.Matching("OnLoggedOn").empty());
        EXPECT_EQ(CStatus::GetStatus()->GetSessionId(), c.held);
    }
    ASSERT_TRUE(Join(session));
    EXPECT_EQ(CStatus::GetStatus()->GetSessionId(), session);
}

// A join whose answer does not come fails at its time-out, saying why, and
// is not asked again; the answer, sent late, loads nothing. The next join's
// answer comes after it on the same link, so once that is loaded the late
// one has been read.
TEST_F(ServerCommunicationJoinTest, AnUnansweredJoinFailsAtItsTimeOutAndItsLateAnswerIsIgnored) {
    ASSERT_TRUE(LogOnAnn());
    const int32_t session = AddDemoSession();
    ScopedNetworkPrefs prefs;
    prefs->m_srvrRspTimeout = 1;
    // Counted beforehand, so the difference shows the requests of this join alone. A second
    // attempt after the time-out would make it 2.
    const int before = RequestsOfType(2, session);
    ASSERT_TRUE(Stand().Command(R"({"cmd": "next_answer", "type": 2, "action": "withhold"})"));
    sink.log.Clear();
    facade->LoadSession(JoinBlock(session));
    ASSERT_TRUE(WaitForSink("OnLoadSessionFailed", 8000));
    ASSERT_TRUE(WaitIdle());
    EXPECT_THAT(sink.log.Matching("OnLoadSessionFailed"),
                ::testing::ElementsAre(HasSubstr("OnLoadSessionFailed 0x88040105")));
    EXPECT_EQ(RequestsOfType(2, session) - before, 1) << "asked once";
    EXPECT_EQ(CStatus::GetStatus()->GetSessionId(), 0);
    ASSERT_TRUE(Stand().Command(R"({"cmd": "release", "type": 2})"));
    const std::string loaded = "OnSessionLoaded " + std::to_string(session);
    ASSERT_TRUE(Join(session));
    // Join cleared the log, so one loaded line means the new answer was taken once and the
    // released one added nothing.
    EXPECT_EQ(sink.log.Matching(loaded).size(), 1u);
    EXPECT_TRUE(sink.log.Matching("OnLoadSessionFailed").empty());
    EXPECT_EQ(CStatus::GetStatus()->GetSessionId(), session);
}

TEST_F(ServerCommunicationJoinTest, PostReceiveRequestsSubscribeOnceAndUnsubscribe) {
    ASSERT_TRUE(LogOnAnn());
    // Disabling what was never enabled sends nothing.
    facade->DisablePostReceive(Block(MSG_DISABLE_POST_RECEIVE, 16));
    EXPECT_EQ(RequestsNaming("q_com_vesmar_session_requests"), 0u);

    const int32_t session = AddDemoSession();
    ASSERT_TRUE(Join(session));
    facade->EnablePostReceive(Block(MSG_ENABLE_POST_RECEIVE, 16));
    facade->EnablePostReceive(Block(MSG_ENABLE_POST_RECEIVE, 16));
    EXPECT_TRUE(facade->IsReceivingSessionUpdates());
    // The second call found the updates already subscribed and sent nothing, so the queue is named
    // in one request. The disable below names it again to unsubscribe, which makes 2.
    EXPECT_EQ(RequestsNaming("q_com_vesmar_session_requests"), 1u);
    EXPECT_THAT(ControlRequests(), HasSubstr("[[\"q_com_vesmar_session_requests\", \"\"], "
                                             "[\"t_com_vesmar_session_updates\", \"SessionId = " +
                                             std::to_string(session) + " AND UserId <> 7\"]]"));

    facade->DisablePostReceive(Block(MSG_DISABLE_POST_RECEIVE, 16));
    EXPECT_FALSE(facade->IsReceivingSessionUpdates());
    EXPECT_EQ(RequestsNaming("q_com_vesmar_session_requests"), 2u);
    EXPECT_THAT(Subscriptions(), Not(HasSubstr("t_com_vesmar_session_updates")));
}

TEST_F(ServerCommunicationJoinTest, RefusedUpdatesSubscriptionIsAskedForAgain) {
    ASSERT_TRUE(LogOnAnn());
    ASSERT_TRUE(Join(AddDemoSession()));
    ASSERT_TRUE(Stand().Command(R"({"cmd": "control_reply", "mode": "refuse"})"));
    facade->EnablePostReceive(Block(MSG_ENABLE_POST_RECEIVE, 16));
    // A refused request must not leave the facade counting itself as subscribed. If it did, the
    // second call would be skipped as a repeat and the updates would not start.
    EXPECT_FALSE(facade->IsReceivingSessionUpdates());
    EXPECT_THAT(Subscriptions(), Not(HasSubstr("t_com_vesmar_session_updates")));
    facade->EnablePostReceive(Block(MSG_ENABLE_POST_RECEIVE, 16));
    EXPECT_TRUE(facade->IsReceivingSessionUpdates());
    EXPECT_THAT(Subscriptions(), HasSubstr("t_com_vesmar_session_updates"));
}

TEST_F(ServerCommunicationJoinTest, JoiningNoSessionRemovesTheSessionSubscriptions) {
    ASSERT_TRUE(LogOnAnn());
    ASSERT_TRUE(Join(AddDemoSession()));
    facade->EnablePostReceive(Block(MSG_ENABLE_POST_RECEIVE, 16));
    ASSERT_TRUE(facade->IsReceivingSessionUpdates());
    ASSERT_TRUE(Join(0));
    const std::string subscriptions = Subscriptions();
    // The common beginning covers the chat, system and updates topics in one check. The request
    // queue starts with q_ and needs its own.
    EXPECT_THAT(subscriptions, Not(HasSubstr("t_com_vesmar_session")));
    EXPECT_THAT(subscriptions, Not(HasSubstr("q_com_vesmar_session_requests")));
    EXPECT_FALSE(facade->IsReceivingSessionUpdates());
    EXPECT_EQ(CStatus::GetStatus()->GetSessionId(), 0);
    EXPECT_EQ(CProgressHandler::GetInstance()->GetTaskText(-1), "No Current Session");
}

TEST_F(ServerCommunicationJoinTest, ApostropheInAUserNameStaysInsideTheSelectors) {
    ASSERT_TRUE(Stand().Command(
        R"({"cmd": "add_account", "name": "o'neil", "password": "secret", "user_id": 9})"));
    facade->Logon("o'neil", "secret", "");
    ASSERT_TRUE(WaitForSink("OnLoggedOn") && WaitIdle());
    const std::string subscriptions = Subscriptions();
    // The apostrophe is doubled to stay inside the quoted text. The backslashes are escaped twice,
    // for C++ and for the JSON text compared, so the selector itself reads ESCAPE '\'. The first
    // pattern ends with the selector's closing quote, which tells it apart from the one that goes
    // on with Timestamp.
    EXPECT_THAT(subscriptions, HasSubstr("UserName like 'o''neil' ESCAPE '\\\\'\""));
    EXPECT_THAT(subscriptions,
                HasSubstr("UserName like 'o''neil' ESCAPE '\\\\' and Timestamp like '"));

    // A system chat for that name reaches this user; one for a name the
    // unescaped selector would have let through does not.
    auto publish = [&](const std::string& name, const std::string& text) {
        return Stand().Control(
            R"({"cmd": "publish", "destination": "t_com_vesmar_system_chat", "properties": )"
            R"({"MsgType": [3, 5], "UserName": [6, ")" +
            name + R"("], "Text": [6, ")" + text + R"("], "SrcUserId": [3, 0]}})");
    };
    EXPECT_THAT(publish("o'neil", "for you"), HasSubstr("\"count\": 1"));
    EXPECT_THAT(publish("o", "not for you"), HasSubstr("\"count\": 0"));
}

TEST_F(ServerCommunicationJoinTest, ARefusedSessionSubscriptionIsAskedForAgain) {
    ASSERT_TRUE(LogOnAnn());
    const std::string answer =
        Stand().Control(R"({"cmd": "add_session", "name": "Take 1", "users": [[7, "ann"]]})");
    const int32_t session = std::stoi(answer.substr(answer.find("\"session_id\": ") + 14));
    ASSERT_TRUE(Stand().Command(R"({"cmd": "control_reply", "mode": "refuse"})"));
    // The join itself succeeds although its subscriptions are refused: the session is loaded with
    // its topics still missing.
    ASSERT_TRUE(Join(session));
    EXPECT_THAT(Subscriptions(), Not(HasSubstr("t_com_vesmar_session_chat_public")));
    // The library's next request subscribes them, with the updates.
    facade->EnablePostReceive(Block(MSG_ENABLE_POST_RECEIVE, 16));
    const std::string subscriptions = Subscriptions();
    EXPECT_THAT(subscriptions, HasSubstr("t_com_vesmar_session_chat_public"));
    EXPECT_THAT(subscriptions, HasSubstr("t_com_vesmar_session_system"));
    EXPECT_TRUE(facade->IsReceivingSessionUpdates());
}

TEST_F(ServerCommunicationJoinTest, WildcardsInAUserNameMatchOnlyThemselves) {
    ASSERT_TRUE(Stand().Command(
        R"({"cmd": "add_account", "name": "a_n%", "password": "secret", "user_id": 9})"));
    facade->Logon("a_n%", "secret", "");
    ASSERT_TRUE(WaitForSink("OnLoggedOn") && WaitIdle());
    auto publish = [&](const std::string& name) {
        return Stand().Control(
            R"({"cmd": "publish", "destination": "t_com_vesmar_system_chat", "properties": )"
            R"({"MsgType": [3, 5], "UserName": [6, ")" +
            name + R"("], "Text": [6, "hi"], "SrcUserId": [3, 0]}})");
    };
    // The two names that must not match test one wildcard each. An open _ would let ann% match
    // a_n%, and an open % would let a_nnn match, since % would cover the last two letters.
    EXPECT_THAT(publish("a_n%"), HasSubstr("\"count\": 1"));
    EXPECT_THAT(publish("ann%"), HasSubstr("\"count\": 0"));
    EXPECT_THAT(publish("a_nnn"), HasSubstr("\"count\": 0"));
}

TEST_F(ServerCommunicationJoinTest, SessionKeyAnswersDecideWhetherTheSessionDownloads) {
    struct Case {
        const char* name;
        std::string keyText;   // the key check text the join carries
        bool encryptedSession; // the key dialog's answer
        std::string storedKey; // what the dialog left ("" none)
        bool unsaved;          // left as the unsaved key instead of stored
        bool expectEncrypted;
        bool expectDownloadable;
    };
    // Distinct enough to be found wherever it is written.
    const std::string kCheckValue = "chk-7Q2x";
    // Without check text the session downloads whatever the dialog would have said: the last row
    // has a refusal and still downloads. With check text, a stored or unsaved key opens the
    // download, while CANCEL or nothing blocks it, and the session then does not count as
    // encrypted.
    const Case cases[] = {
        {"no key at all", "", false, "", false, false, true},
        {"remembered key", kCheckValue, true, "Kx7 pQ2mZ", false, true, true},
        {"key kept for this run only", kCheckValue, true, "Kx7 pQ2mZ", true, true, true},
        {"refused key", kCheckValue, true, "CANCEL", false, false, false},
        {"no key entered", kCheckValue, true, "", false, false, false},
        {"refused on a session without key", "", true, "CANCEL", false, false, true},
    };
    ASSERT_TRUE(LogOnAnn());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t session = AddDemoSession(c.keyText);
        // A key already stored under this id could answer in place of the dialog and hide the
        // case's own result, so it is removed first.
        DeleteEncryptedPref(GetPrefCipher(), std::to_string(session));
        sink.keyAnswer = c.encryptedSession;
        // Plays the user at the dialog. The sink's answer is just a flag, so the key itself has to
        // be in the prefs, or set as the unsaved key, before the question returns.
        sink.whileAskingKey = [&] {
            if (c.storedKey.empty())
                return;
            if (c.unsaved)
                SetUnsavedSessionKey(GetPrefCipher(), c.storedKey);
            else
                SetEncryptedPref(GetPrefCipher(), std::to_string(session), c.storedKey);
        };
        ASSERT_TRUE(Join(session));
        EXPECT_EQ(facade->IsSessionEncrypted(), c.expectEncrypted);
        EXPECT_EQ(facade->IsSessionKeyOk(), c.expectDownloadable);
        // ReloadProject returns 0x88040140 when the key is not in order. Otherwise a download
        // starts, and the WaitIdle below lets it finish before the next session is joined.
        EXPECT_EQ(facade->ReloadProject(Block(MSG_RELOAD_PROJECT, 16)),
                  c.expectDownloadable ? 0 : int32_t(0x88040140));
        EXPECT_TRUE(WaitIdle());
    }
    // Neither the key nor its check value reaches the log or the stand-in's
    // output.
    const std::string written = testLog.Text() + Stand().Log();
    EXPECT_THAT(written, Not(HasSubstr("Kx7 pQ2mZ")));
    EXPECT_THAT(written, Not(HasSubstr(kCheckValue)));
}

// A log-off while the join asks for the session's key (the log-off's wait
// for the join's end runs out first): once the log-off has returned, the
// join reports nothing more, neither the session nor its users, its page or
// its title.
TEST_F(ServerCommunicationJoinTest, AJoinReportsNothingOnceLoggedOff) {
    ScopedNetworkPrefs prefs;
    // A short limit for the log-off's wait. The join cannot end within it, as its key question is
    // held open below.
    prefs->m_srvrCancelTimeout = 1;
    ASSERT_TRUE(LogOnAnn());
    const int32_t session = AddDemoSession();
    std::atomic<bool> asking{false};
    std::atomic<bool> loggedOff{false};
    // The question has to run on another thread than the test's, which goes on to call Logoff
    // while the question is held open. That is why both flags are atomic.
    sink.whileAskingKey = [&] {
        asking = true;
        Eventually([&] { return loggedOff.load(); });
    };
    sink.log.Clear();
    facade->LoadSession(JoinBlock(session));
    ASSERT_TRUE(WaitUntil([&] { return asking.load(); }));
    EXPECT_EQ(facade->Logoff(), 0);
    const size_t atLogoff = sink.log.Lines().size();
    loggedOff = true;
    ASSERT_TRUE(WaitIdle());
    // What the join posted to this thread came before this.
    std::atomic<bool> marker{false};
    // Posted from another thread so that it goes through the queue behind the join's posts. Once
    // it has run, those have run too, and a missing line really means no report.
    std::thread([&] { dispatcher.post([&] { marker = true; }); }).join();
    ASSERT_TRUE(WaitUntil([&] { return marker.load(); }));

    const auto lines = sink.log.Lines();
    for (size_t i = atLogoff; i < lines.size(); ++i)
        for (const char* report :
             {"OnSessionLeft", "OnSessionLoaded", "OnUserJoined", "OnNamedUrl"})
            EXPECT_NE(lines[i].rfind(report, 0), 0u) << lines[i];
    EXPECT_NE(CProgressHandler::GetInstance()->GetTaskText(-1), "Demo:  Take 1");
    EXPECT_EQ(CStatus::GetStatus()->GetSessionId(), 0);
    EXPECT_FALSE(facade->IsLoggedOn());
}

// Records the delivery key the join hands to the delivery's work, in the
// sink's log so that its place among the sink's calls shows.
class DeliveryKeyHooks : public IFacadeHooks {
public:
    // Installs itself for its lifetime; the destructor clears the hooks, so no pointer to a dead
    // object stays behind. The log is held by reference and has to outlive this object.
    explicit DeliveryKeyHooks(CallLog& log) : m_log(log) { SetFacadeHooks(this); }
    ~DeliveryKeyHooks() override { SetFacadeHooks(nullptr); }
    void SetDeliveryKeyText(const std::string& key) override { m_log.Add("DeliveryKey " + key); }

private:
    CallLog& m_log;
};

TEST_F(ServerCommunicationJoinTest, AReceivedDeliverysKeyGoesToTheDeliveryWork) {
    DeliveryKeyHooks hooks(sink.log);
    // The same join is run in two modes. For a received delivery the key goes to the hooks between
    // leaving and loading, which makes three lines; in collaboration the hook is not called and
    // two lines remain.
    for (const AppMode mode : {APP_MODE_RECEIVE_DELIVERY, APP_MODE_COLLABORATION}) {
        SCOPED_TRACE(mode);
        CStatus::GetStatus()->SetMode(mode);
        auto info = std::make_unique<CVsmSessionInfo>();
        info->Data().sessionId = 31;
        std::strcpy(info->Data().projectName, "Parcel");
        std::strcpy(info->Data().sessionName, "Mix");
        sink.log.Clear();
        facade->OnSessionJoined(std::move(info), CId(), false, "DLV-KEY-5150");
        std::vector<std::string> lines = sink.log.Lines();
        // Keeps the three kinds of line whose order matters, so that other reports of the join do
        // not upset the counts and positions checked below.
        std::erase_if(lines, [](const std::string& line) {
            return line.rfind("OnSessionLeft", 0) != 0 && line.rfind("DeliveryKey", 0) != 0 &&
                   line.rfind("OnSessionLoaded", 0) != 0;
        });
        ASSERT_EQ(lines.size(), mode == APP_MODE_RECEIVE_DELIVERY ? 3u : 2u);
        EXPECT_EQ(lines.front(), "OnSessionLeft");
        if (mode == APP_MODE_RECEIVE_DELIVERY) {
            EXPECT_EQ(lines[1], "DeliveryKey DLV-KEY-5150");
        }
        EXPECT_THAT(lines.back(), HasSubstr("OnSessionLoaded"));
    }
    EXPECT_THAT(testLog.Text(), Not(HasSubstr("DLV-KEY-5150")));
}

// Cache-mirror choices act on the stored configurations. The stand-in's joins
// never ask for the mirror, so the join's outcome is handed to the facade as
// the join response would.
class ServerCommunicationMirrorTest : public ServerCommunicationJoinTest {
protected:
    static constexpr int32_t kSession = 122;
    // A record is a row of fields, written as length, comma and text: 12,WAN Sessions or 4,ftp1,
    // with length 0 for an empty one. The number after the fifth field counts the sessions, and a
    // session adds its id and title in the same form: in 1,3,122,13,Song : Take 1 there is one
    // session, its id has 3 characters and its title 13.
    static constexpr const char* kWan = "{12,WAN Sessions,0,,0,,0,,0,,0}";
    static constexpr const char* kWanWithSession =
        "{12,WAN Sessions,0,,0,,0,,0,,1,3,122,13,Song : Take 1}";
    static constexpr const char* kStudio = "{6,Studio,4,ftp1,5,/data,3,bob,0,,0}";
    static constexpr const char* kStudioWithSession =
        "{6,Studio,4,ftp1,5,/data,3,bob,0,,1,3,122,13,Song : Take 1}";

    void TearDown() override {
        // The active mirror, the folder names and the mirror prefs are reached through free
        // functions and would carry over into the next test.
        SetActiveCacheMirror(nullptr);
        SetMirrorFolders("", "");
        ReleaseCacheMirrorPrefs();
        ServerCommunicationJoinTest::TearDown();
    }
    static void Store(const std::string& records, const std::string& defaultName) {
        GetPreferences()->SetString(CCacheMirrorPrefs::kSection, CCacheMirrorPrefs::kDatabaseKey,
                                    records);
        GetPreferences()->SetString(CCacheMirrorPrefs::kSection, CCacheMirrorPrefs::kDefaultKey,
                                    defaultName);
    }
    static std::string Stored() {
        return GetPreferences()->GetString(CCacheMirrorPrefs::kSection,
                                           CCacheMirrorPrefs::kDatabaseKey, std::string());
    }
    // Session "Take 1" of bob in project "Song" of pat, joined.
    void JoinSong() {
        // These names decide the mirror folders checked later: project Song of pat becomes
        // Song(pat), and session Take 1 of bob becomes Take 1(bob). The id 122 is the one written
        // into the session records above.
        auto info = std::make_unique<CVsmSessionInfo>();
        SessionInfoData& data = info->Data();
        data.sessionId = kSession;
        std::strcpy(data.projectName, "Song");
        std::strcpy(data.sessionName, "Take 1");
        std::strcpy(data.creatorName, "bob");
        std::strcpy(data.projectCreatorName, "pat");
        // Our logon always clears the flag that lets a join use the mirror.
        CStatus::GetStatus()->SetSorvane(true);
        sink.log.Clear();
        facade->OnSessionJoined(std::move(info), CId(), true, "");
    }
    static std::string ActiveName() {
        const auto active = GetActiveCacheMirror();
        return active ? active->GetName() : "none";
    }
};

TEST_F(ServerCommunicationMirrorTest, JoinChoosesTheSessionsStoredConfiguration) {
    struct Case {
        const char* name;
        std::string records;     // the store before the join
        std::string defaultName; // "" asks the user
        std::string chosen;      // what the user's choice saves ("" nothing)
        bool asked;
        std::string active; // "none" when not mirrored
        std::string storedAfter;
    };
    const std::string wan = kWan, studio = kStudio;
    // A stored entry for the session wins over the default: with the session under WAN Sessions
    // the join is not mirrored although Studio is the default. If no record lists the session, the
    // default takes it in, its session count going from 0 to 1. The user is asked when there are
    // records but neither an entry nor a default, and choosing nothing leaves the store as it was.
    const Case cases[] = {
        {"stored configuration", wan + kStudioWithSession, "", "", false, "Studio",
         wan + kStudioWithSession},
        {"stored as not mirrored", kWanWithSession + studio, "Studio", "", false, "none",
         kWanWithSession + studio},
        {"default configuration takes the session", wan + kStudio, "Studio", "", false, "Studio",
         wan + kStudioWithSession},
        {"fresh store mirrors nothing", "", "", "", false, "none", kWanWithSession},
        {"user chooses a configuration", wan + kStudio, "", wan + kStudioWithSession, true,
         "Studio", wan + kStudioWithSession},
        {"user chooses nothing", wan + kStudio, "", "", true, "none", wan + kStudio},
    };
    ASSERT_TRUE(LogOnAnn());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Store(c.records, c.defaultName);
        // What an earlier session left must not survive the join.
        auto stale = std::make_shared<CCacheMirrorConfig>();
        stale->SetName("Stale");
        SetActiveCacheMirror(stale);
        SetMirrorFolders("Old(x)", "Older(y)");
        sink.whileChoosingMirror = [&] {
            if (!c.chosen.empty())
                Store(c.chosen, c.defaultName);
        };
        JoinSong();

        EXPECT_EQ(sink.log.Matching("OnCacheMirrorConfigNeeded").size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_THAT(sink.log.Lines(),
                        ::testing::Contains("OnCacheMirrorConfigNeeded 122 Song Take 1"));
        }
        EXPECT_EQ(ActiveName(), c.active);
        const bool mirrored = c.active != "none";
        EXPECT_EQ(facade->IsUsingCacheMirror(), mirrored);
        // A join that is not mirrored drops the stale configuration but leaves the folder names
        // alone, so Old(x) and Older(y) are still there.
        EXPECT_EQ(GetMirrorProjectFolder(), mirrored ? "Song(pat)" : "Old(x)");
        EXPECT_EQ(GetMirrorSessionFolder(), mirrored ? "Take 1(bob)" : "Older(y)");
        EXPECT_EQ(Stored(), c.storedAfter);
    }
}

TEST_F(ServerCommunicationMirrorTest, MirrorErrorTakesTheConfigurationTheDialogLeft) {
    struct Case {
        const char* name;
        std::string records; // the store as the error dialog leaves it
        std::string active;  // "none": null returned
        bool stillMirrored;
    };
    const std::string wan = kWan, studio = kStudio;
    // After an error the active configuration can be WAN Sessions itself, whereas a join onto it
    // left none active; mirroring is off either way. If the session has gone from the store, null
    // is returned.
    const Case cases[] = {
        {"configuration kept", wan + kStudioWithSession, "Studio", true},
        {"moved to WAN Sessions", kWanWithSession + studio, "WAN Sessions", false},
        {"session removed", wan + kStudio, "none", false},
    };
    ASSERT_TRUE(LogOnAnn());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Store(wan + kStudioWithSession, "");
        JoinSong();
        ASSERT_EQ(ActiveName(), "Studio");
        ASSERT_TRUE(facade->IsUsingCacheMirror());
        // Set after the join. The error call must look at the store again once the sink returns,
        // not keep what the join chose.
        sink.whileShowingMirrorError = [&] { Store(c.records, ""); };

        const auto chosen = facade->FireOnCacheMirrorError(int32_t(0x88040150));

        EXPECT_THAT(sink.log.Matching("OnCacheMirrorError"),
                    ::testing::ElementsAre(HasSubstr(" 122")));
        EXPECT_EQ(ActiveName(), c.active);
        // The caller gets the configuration now active.
        EXPECT_EQ(chosen, GetActiveCacheMirror());
        EXPECT_EQ(facade->IsUsingCacheMirror(), c.stillMirrored);
        // The folder names stay those of the join.
        EXPECT_EQ(GetMirrorProjectFolder(), "Song(pat)");
        EXPECT_EQ(GetMirrorSessionFolder(), "Take 1(bob)");
    }
}

} // namespace
} // namespace vsm::test
