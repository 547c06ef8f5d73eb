// Subscriptions and session joins through the real facade against the
// stand-in server.
#include "tests/transport/FacadeFixture.h"

#include "persistence/PrefCipher.h"
#include "persistence/VsmMsg.h"
#include "persistence/VsmMsgCodes.h"

#include <gmock/gmock.h>

#include <cstring>
#include <regex>

using ::testing::HasSubstr;
using ::testing::Not;

namespace vsm::test {
namespace {

class ServerCommunicationJoinTest : public FacadeFixture {
protected:
    // A session "Take 1" of user ann in project folder "Demo"; its id.
    int32_t AddDemoSession(const std::string& key = "") {
        // The folder has to be added first, because the id read from its reply becomes the
        // session's parent.
        const std::string folder = Stand().Control(R"({"cmd": "add_folder", "name": "Demo"})");
        const int32_t folderId = NumberAfter(folder, "\"folder_id\": ");
        const std::string session = Stand().Control(
            R"({"cmd": "add_session", "name": "Take 1", "creator": "bob", "users": [[7, "ann"]], )"
            R"("parent": )" +
            std::to_string(folderId) + "}");
        const int32_t sessionId = NumberAfter(session, "\"session_id\": ");
        // An empty key sends no session_key command, so the session is joined without key check
        // text.
        if (!key.empty())
            Stand().Command(R"({"cmd": "session_key", "session_id": )" + std::to_string(sessionId) +
                            R"(, "key": ")" + key + "\"}");
        return sessionId;
    }
    // Reads the number that directly follows the label; std::stoi stops at the first character
    // that is not a digit, so a reply containing "session_id": 12, gives 12. A missing label gives
    // -1, while a label with no number after it makes std::stoi throw.
    static int32_t NumberAfter(const std::string& text, const std::string& label) {
        const size_t at = text.find(label);
        return at == std::string::npos ? -1 : std::stoi(text.substr(at + label.size()));
    }
    static CVsmMsg* Block(int32_t code, int32_t size) { return CVsmMsg::Allocate(code, size); }
    // The 20 bytes are 16 that come before the session id and 4 for the id itself. The test never
    // frees the block once it has been passed to the facade.
    static CVsmMsg* JoinBlock(int32_t sessionId) {
        CVsmMsg* block = Block(MSG_LOAD_SESSION, 20);
        std::memcpy(reinterpret_cast<uint8_t*>(block) + 16, &sessionId, 4);
        return block;
    }
    // The log is cleared first so that an OnSessionLoaded left by an earlier join cannot end the
    // wait. Session id 0 is also accepted, and stands for joining no session.
    bool Join(int32_t sessionId) {
        sink.log.Clear();
        facade->LoadSession(JoinBlock(sessionId));
        return WaitForSink("OnSessionLoaded") && WaitIdle();
    }
    // How often the text occurs in the stand-in's record of control requests.
    size_t RequestsNaming(const std::string& text) {
        // The search works on one copy of the record and resumes one character past each match.
        // The count covers everything recorded so far, not just the latest request.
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
    // OnSessionLeft is logged without arguments and is matched as a whole line, while
    // OnSessionLoaded is followed by values and is matched by its prefix.
    const auto left = std::find(lines.begin(), lines.end(), "OnSessionLeft");
    const auto loaded = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("OnSessionLoaded", 0) == 0;
    });
    ASSERT_NE(left, lines.end());
    // Both iterators point into the same copy of the log, so comparing them compares the order of
    // the callbacks: the old session is left before the new one is reported.
    EXPECT_LT(left, loaded);
    EXPECT_EQ(*loaded, "OnSessionLoaded " + std::to_string(session) + " 0");

    const std::string s = "SessionId = " + std::to_string(session);
    // The expected text spans all three entries, so the topics must go out together, in this
    // order, in one request. The private chat selector admits messages that user 7 either sent or
    // received.
    EXPECT_THAT(ControlRequests(), HasSubstr("[[\"t_com_vesmar_session_system\", \"" + s +
                                             " AND (ExcludeUser NOT LIKE 'ann')\"], "
                                             "[\"t_com_vesmar_session_chat_public\", \"" +
                                             s + "\"], [\"t_com_vesmar_session_chat_private\", \"" +
                                             s + " AND (SrcUserId = 7 or DestUserId = 7)\"]]"));
    // The selector excludes user 7, so the joined user does not receive their own updates back.
    EXPECT_EQ(facade->GetUpdatesSelector(), s + " AND UserId <> 7");
    // The updates wait for the library's request.
    EXPECT_FALSE(facade->IsReceivingSessionUpdates());
}

TEST_F(ServerCommunicationJoinTest, PostReceiveRequestsSubscribeOnceAndUnsubscribe) {
    ASSERT_TRUE(LogOnAnn());
    // Disabling what was never enabled sends nothing.
    facade->DisablePostReceive(Block(MSG_DISABLE_POST_RECEIVE, 16));
    EXPECT_EQ(RequestsNaming("q_com_vesmar_session_requests"), 0u);

    const int32_t session = AddDemoSession();
    ASSERT_TRUE(Join(session));
    facade->EnablePostReceive(Block(MSG_ENABLE_POST_RECEIVE, 16));
    // The repeated call is deliberate: the count of 1 below shows that enabling twice sends a
    // single request.
    facade->EnablePostReceive(Block(MSG_ENABLE_POST_RECEIVE, 16));
    EXPECT_TRUE(facade->IsReceivingSessionUpdates());
    EXPECT_EQ(RequestsNaming("q_com_vesmar_session_requests"), 1u);
    // The queue with its empty selector and the updates topic travel in the same request, which is
    // why counting the queue's name is enough to count the requests.
    EXPECT_THAT(ControlRequests(), HasSubstr("[[\"q_com_vesmar_session_requests\", \"\"], "
                                             "[\"t_com_vesmar_session_updates\", \"SessionId = " +
                                             std::to_string(session) + " AND UserId <> 7\"]]"));

    facade->DisablePostReceive(Block(MSG_DISABLE_POST_RECEIVE, 16));
    EXPECT_FALSE(facade->IsReceivingSessionUpdates());
    // The unsubscribe request names the queue as well, so the running count goes from 1 to 2.
    EXPECT_EQ(RequestsNaming("q_com_vesmar_session_requests"), 2u);
    EXPECT_THAT(Subscriptions(), Not(HasSubstr("t_com_vesmar_session_updates")));
}

TEST_F(ServerCommunicationJoinTest, RefusedUpdatesSubscriptionIsAskedForAgain) {
    ASSERT_TRUE(LogOnAnn());
    ASSERT_TRUE(Join(AddDemoSession()));
    // The refusal is set up only after the join, because the join sends control requests of its
    // own that must succeed.
    ASSERT_TRUE(Stand().Command(R"({"cmd": "control_reply", "mode": "refuse"})"));
    facade->EnablePostReceive(Block(MSG_ENABLE_POST_RECEIVE, 16));
    EXPECT_FALSE(facade->IsReceivingSessionUpdates());
    EXPECT_THAT(Subscriptions(), Not(HasSubstr("t_com_vesmar_session_updates")));
    // No command lifts the refusal, so it covers one reply only. This call must send the request
    // again, which works only if the failed attempt did not leave the facade marked as receiving.
    facade->EnablePostReceive(Block(MSG_ENABLE_POST_RECEIVE, 16));
    EXPECT_TRUE(facade->IsReceivingSessionUpdates());
    EXPECT_THAT(Subscriptions(), HasSubstr("t_com_vesmar_session_updates"));
}

TEST_F(ServerCommunicationJoinTest, JoiningNoSessionRemovesTheSessionSubscriptions) {
    ASSERT_TRUE(LogOnAnn());
    ASSERT_TRUE(Join(AddDemoSession()));
    // Updates are switched on first so that the join below has both the session topics and the
    // post-receive pair to remove.
    facade->EnablePostReceive(Block(MSG_ENABLE_POST_RECEIVE, 16));
    ASSERT_TRUE(facade->IsReceivingSessionUpdates());
    ASSERT_TRUE(Join(0));
    const std::string subscriptions = Subscriptions();
    // This shared prefix covers the system, both chat and the updates topics in one check.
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
    // Inside a selector literal an apostrophe is written twice, so 'o''neil' means o'neil. The
    // closing quote in the expected text shows that this selector ends right after the name.
    EXPECT_THAT(subscriptions, HasSubstr("UserName like 'o''neil'\""));
    EXPECT_THAT(subscriptions, HasSubstr("UserName like 'o''neil' and Timestamp like '"));

    // A system chat for that name reaches this user; one for a name the
    // unescaped selector would have let through does not.
    auto publish = [&](const std::string& name, const std::string& text) {
        // Each property is a pair of type code and value, using the codes of the stream messages:
        // 3 for an int32 and 6 for a string.
        return Stand().Control(
            R"({"cmd": "publish", "destination": "t_com_vesmar_system_chat", "properties": )"
            R"({"MsgType": [3, 5], "UserName": [6, ")" +
            name + R"("], "Text": [6, ")" + text + R"("], "SrcUserId": [3, 0]}})");
    };
    EXPECT_THAT(publish("o'neil", "for you"), HasSubstr("\"count\": 1"));
    // The name o is what would be left if the literal ended at the first apostrophe, so a count of
    // 0 shows the whole name is compared.
    EXPECT_THAT(publish("o", "not for you"), HasSubstr("\"count\": 0"));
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
    // A download is refused only when the join carries key check text and the dialog leaves no
    // usable key, either nothing or the word CANCEL. Without check text the session downloads
    // whatever the dialog answered, as the last case shows.
    const Case cases[] = {
        {"no key at all", "", false, "", false, false, true},
        {"remembered key", "check", true, "Kx7 pQ2mZ", false, true, true},
        {"key kept for this run only", "check", true, "Kx7 pQ2mZ", true, true, true},
        {"refused key", "check", true, "CANCEL", false, false, false},
        {"no key entered", "check", true, "", false, false, false},
        {"refused on a session without key", "", true, "CANCEL", false, false, true},
    };
    ASSERT_TRUE(LogOnAnn());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t session = AddDemoSession(c.keyText);
        // Removes any key already stored under this session id, so that only what the case's
        // dialog leaves behind can decide the outcome.
        DeleteEncryptedPref(GetPrefCipher(), std::to_string(session));
        sink.keyAnswer = c.encryptedSession;
        // Plays the key dialog, leaving the key before the answer is used. It captures the loop's
        // locals by reference, so it is valid only within this pass; the next pass replaces it
        // before joining.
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
        // ReloadProject reports a refusal by throwing an int32_t, so 0 here means that nothing was
        // thrown.
        int32_t refusal = 0;
        try {
            facade->ReloadProject(Block(MSG_RELOAD_PROJECT, 16));
        } catch (int32_t code) {
            refusal = code;
        }
        // The literal does not fit in a signed 32-bit integer; the cast turns it into the same
        // negative value that the thrown code has.
        EXPECT_EQ(refusal, c.expectDownloadable ? 0 : int32_t(0x88040140));
        EXPECT_TRUE(WaitIdle());
    }
    // The key's text never reaches the log.
    EXPECT_THAT(testLog.Text(), Not(HasSubstr("Kx7 pQ2mZ")));
}

} // namespace
} // namespace vsm::test
