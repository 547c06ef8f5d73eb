// The session, folder, permission, seed, registration, address and key
// transactions against the stand-in server.
#include "foundation/Id.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "platform/UserFolders.h"
#include "tests/support/Eventually.h"
#include "tests/support/ScopedNetworkPrefs.h"
#include "tests/support/TempFolder.h"
#include "tests/transactions/StandInFixture.h"
#include "transactions/CreateProjectFolderTxn.h"
#include "transactions/CreateSessionTxn.h"
#include "transactions/FileSystemViewTxn.h"
#include "transactions/GetPermissionsTxn.h"
#include "transactions/JoinSessionTxn.h"
#include "transactions/ObjectIdTxn.h"
#include "transactions/RegisterCustomTypeTxn.h"
#include "transactions/RequestUrlTxn.h"
#include "transactions/SetEncryptionKeyTxn.h"
#include "transactions/SetPermissionsTxn.h"

#include <sys/stat.h>

#include <future>
#include <regex>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;
using vsm::test::BufferHex;
using vsm::test::Eventually;

// The view files waiting in the private temporary folder.
std::set<std::string> ViewFiles() {
    // A set is ordered by name, so two listings compare equal whatever order the folder gives, and
    // a test can compare one taken before a request with one taken after it to find a leftover
    // file.
    return vsm::test::filesEndingWith(vsm::platform::privateTempFolder(), ".vsm");
}

// The first number after "key": in a JSON answer.
int32_t JsonNumber(const std::string& json, const std::string& key) {
    // The key goes into the pattern unescaped, so it must be free of regex characters. One space
    // after the colon is part of the match.
    const std::regex pattern("\"" + key + "\": (-?[0-9]+)");
    std::smatch found;
    // A missing key gives 0, which is why callers that need a session check that the id is above 0
    // before using it.
    return std::regex_search(json, found, pattern) ? std::stoi(found[1]) : 0;
}

// Every "body_hex" of a JSON answer, in order.
std::vector<std::string> BodyHexes(const std::string& json) {
    std::vector<std::string> found;
    // An empty body still matches and yields an empty string, so the number of bodies found stays
    // the number of messages listed.
    const std::regex pattern("\"body_hex\": \"([0-9a-f]*)\"");
    // The iterator refers to both the text and the pattern while it runs, so both have to outlive
    // the loop; a temporary for either would leave it dangling.
    for (auto it = std::sregex_iterator(json.begin(), json.end(), pattern);
         it != std::sregex_iterator(); ++it)
        found.push_back((*it)[1].str());
    return found;
}

// The last body listed belongs to the latest message. An empty result can mean no message at all
// or a message with an empty body.
std::string LastBodyHex(const std::string& json) {
    const std::vector<std::string> found = BodyHexes(json);
    return found.empty() ? std::string() : found.back();
}

// Turns two hex digits at a time into one byte: "6162" gives "ab". Testing i + 1 against the size,
// rather than i against size - 1, keeps an empty string from wrapping round and leaves out a last
// digit without a partner.
std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoul(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// Tests built on this fixture start with a user already logged on, so the requests they queue go
// out in a live login and their expected reports begin after it.
class SessionTxnTest : public vsm::test::StandInFixture {
protected:
    void SetUp() override {
        StandInFixture::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on without
        // a logon.
        ASSERT_TRUE(LogOn());
    }
    // Gives the new session's id, or 0 when the answer to the command holds none.
    int32_t AddSession(const std::string& command) {
        return JsonNumber(Stand().Control(command), "session_id");
    }
};

// A folder creation (type 38) is answered with a folder view (type 41), so its success is told as
// a view and the view's file is what gets checked.
TEST_F(SessionTxnTest, AViewInThreePartsLandsInOneFile) {
    ASSERT_TRUE(Stand().Command(R"({"cmd": "view_part_size", "parts": 3})"));
    Handler().QueueTxn(new CCreateProjectFolderTxn("Songs", 1, 0, CFileViewFilter{}));
    ASSERT_TRUE(log.WaitFor("FireOnFileSystemView"));
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"FireOnFileSystemView Projects 0"}));
    const std::string view = vsm::test::readFile(server.ViewPath());
    // Finding the text at position 0 with rfind(…, 0) is a test for a beginning: it looks at no
    // later position.
    EXPECT_EQ(view.rfind("<?xml", 0), 0u);
    EXPECT_NE(view.find("<project name=\"Songs\""), std::string::npos);
    // "</project>" and its line end make 11 characters, so this compares the very end of the file
    // and would show a last part that was lost or put in too early.
    EXPECT_EQ(view.substr(view.size() - 11), "</project>\n");
    const std::string answers = Stand().Control(R"({"cmd": "answers", "type": 41})");
    // Confirms that the view really travelled as three messages; without this the test would also
    // pass for a view sent whole.
    EXPECT_NE(answers.find("\"TotalMsgs\": 3"), std::string::npos);
    // A view that succeeds leaves its file to whoever was told of it, so the test has to remove
    // it.
    unlink(server.ViewPath().c_str());
    Stand().Command(R"({"cmd": "view_part_size", "bytes": 65536})");
}

// The same request is refused twice in the same way and the error code alone decides the report:
// 0x8804011B is told as a failed view, 0x88040109 as a failed creation. Neither may leave a view
// file behind.
TEST_F(SessionTxnTest, ARefusedFolderIsAFailedViewAndLeavesNoFile) {
    // Files from elsewhere may already lie in the folder, so the check is for no change rather
    // than for an empty folder.
    const std::set<std::string> before = ViewFiles();
    ASSERT_TRUE(Stand().Command(
        R"({"cmd": "next_answer", "type": 38, "action": "fail", "error_code": "0x8804011B", "answer_type": 41})"));
    Handler().QueueTxn(new CCreateProjectFolderTxn("Songs", 1, 0, CFileViewFilter{}));
    ASSERT_TRUE(log.WaitFor("FireOnFileSystemViewFailed"));
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"FireOnFileSystemViewFailed 0x8804011B 0"}));
    EXPECT_EQ(ViewFiles(), before);

    log.Clear();
    ASSERT_TRUE(Stand().Command(
        R"({"cmd": "next_answer", "type": 38, "action": "fail", "error_code": "0x88040109", "answer_type": 41})"));
    Handler().QueueTxn(new CCreateProjectFolderTxn("Songs", 1, 0, CFileViewFilter{}));
    ASSERT_TRUE(log.WaitFor("FireOnCreateProjectFolderFailed"));
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{"FireOnCreateProjectFolderFailed 0x88040109"}));
    EXPECT_EQ(ViewFiles(), before);
}

TEST_F(SessionTxnTest, CancelledCreationsReportTheCancel) {
    const std::set<std::string> before = ViewFiles();
    std::promise<void> gate;
    // The gate goes in first and holds the queue until its promise is set, so both creations are
    // still waiting when the cancels arrive.
    Handler().QueueTxn(new vsm::test::GateTxn(gate.get_future()));
    auto* folder = new CCreateProjectFolderTxn("Songs", 1, 0, CFileViewFilter{});
    auto* session = new CCreateSessionTxn("Take", 1, 1, 1, 0, 0, nullptr);
    // The numbers are read before queueing because QueueTxn takes the transactions over; after
    // that the test no longer decides how long they live.
    const int32_t folderNumber = folder->GetTxnNumber();
    const int32_t sessionNumber = session->GetTxnNumber();
    Handler().QueueTxn(folder);
    Handler().QueueTxn(session);
    EXPECT_TRUE(Handler().CancelTxn(folderNumber));
    EXPECT_TRUE(Handler().CancelTxn(sessionNumber));
    // The gate has to open before the wait for idle, or the queue could not drain.
    gate.set_value();
    ASSERT_TRUE(WaitIdle());
    // The reports come in queue order with the cancel code 0x40103. The creation ends its line
    // with -1, as it has no session id yet.
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{"FireOnCreateProjectFolderFailed 0x40103",
                                        "FireOnLoadSessionFailed 0x40103 Cancelled -1"}));
    EXPECT_EQ(ViewFiles(), before);
}

// Flushing ends a waiting creation or join with the same code and wording as cancelling it by
// number, so whoever started it hears of its end either way.
TEST_F(SessionTxnTest, FlushedCreationsAndJoinsReportTheirEnd) {
    // As after a failover or a log-off: what the library waits for is told.
    std::promise<void> gate;
    Handler().QueueTxn(new vsm::test::GateTxn(gate.get_future()));
    Handler().QueueTxn(new CCreateProjectFolderTxn("Songs", 1, 0, CFileViewFilter{}));
    Handler().QueueTxn(new CCreateSessionTxn("Take", 1, 1, 1, 0, 0, nullptr));
    Handler().QueueTxn(new CJoinSessionTxn(5));
    Handler().FlushTxnQueues();
    gate.set_value();
    ASSERT_TRUE(WaitIdle());
    // The join's line ends with 5, the id it was asked for, where the creation's ends with -1.
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{"FireOnCreateProjectFolderFailed 0x40103",
                                        "FireOnLoadSessionFailed 0x40103 Cancelled -1",
                                        "FireOnLoadSessionFailed 0x40103 Cancelled 5"}));
}

// The users are added as 9, then 3, so that entering in ascending order differs from the order
// given and the test can tell the two apart.
TEST_F(SessionTxnTest, AJoinReportsTheSessionItsUsersAscendingAndItsAddress) {
    const int32_t id = AddSession(
        R"({"cmd": "add_session", "name": "Take 1", "users": [[9, "zed"], [3, "amy"]], "custom_hex": "78797a", "ownership": {"9": [[1, 2, 3, 4]]}})");
    ASSERT_GT(id, 0);
    Handler().QueueTxn(new CJoinSessionTxn(id));
    // The address is the last line a join writes, so once it is there the other six can be read
    // without a further wait.
    ASSERT_TRUE(log.WaitFor("SetUrl THISSTUDIO"));
    const std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "SetKovaFlag 0");
    // In 32-bit words this is the ownership given in the command: 2 users; user 9 with 1 entry,
    // which is 1 2 3 4; user 3 with 0 entries. It keeps the order in which the users were added,
    // unlike the OnUserEntered lines below.
    EXPECT_EQ(lines[1], "OnInitializeOwnership 000000020000000900000001000000010000000200000003"
                        "000000040000000300000000");
    EXPECT_EQ(lines[2], "SetSessionVersion 0");
    // Just the beginning is compared, up to the opening brace after the id; the whole line is
    // printed if it differs.
    EXPECT_EQ(lines[3].rfind("OnSessionJoined " + std::to_string(id) + " {", 0), 0u) << lines[3];
    EXPECT_EQ(lines[4], "OnUserEntered 3 amy");
    EXPECT_EQ(lines[5], "OnUserEntered 9 zed");
    EXPECT_EQ(log.Lines().back(),
              "SetUrl THISSTUDIO http://127.0.0.1/session/" + std::to_string(id));
    ASSERT_TRUE(server.joined);
    EXPECT_STREQ(server.joined->Data().sessionName, "Take 1");
    // The custom_hex of the command has six digits, hence three bytes.
    EXPECT_EQ(server.joined->GetCustomSessionInfoSize(), 3);
}

// Dots stay and slashes go: "../../evil" becomes "....evil". With no separator left the name can
// only be one folder's name and cannot climb out of its parent.
TEST_F(SessionTxnTest, AHostileDeliveryNameStaysOneFolder) {
    const int32_t id = AddSession(R"({"cmd": "add_session", "name": "../../evil"})");
    ASSERT_GT(id, 0);
    CStatus* status = CStatus::GetStatus();
    // The mode is set before the join is queued, so that the join runs as a delivery, and changed
    // back only when the handler is idle, since a change in between could reach a join still at
    // work.
    status->SetMode(APP_MODE_RECEIVE_DELIVERY);
    Handler().QueueTxn(new CJoinSessionTxn(id));
    ASSERT_TRUE(log.WaitFor("OnSessionJoined"));
    ASSERT_TRUE(WaitIdle());
    status->SetMode(APP_MODE_COLLABORATION);
    EXPECT_EQ(status->GetDeliveryName(), "....evil");
}

TEST_F(SessionTxnTest, RefusedJoinsReportTheServersCode) {
    const int32_t closed =
        AddSession(R"({"cmd": "add_session", "name": "Closed", "permission_level": 0})");
    // Two refusals with different codes: an id that was not added gives 0x88040100, while a
    // session that exists with permission level 0 gives 0x88040109. Both reports end with the id
    // asked for.
    const std::pair<int32_t, std::string> cases[] = {
        {999999, "FireOnLoadSessionFailed 0x88040100 No such session 999999"},
        {closed, "FireOnLoadSessionFailed 0x88040109 No permission " + std::to_string(closed)},
    };
    for (const auto& [id, report] : cases) {
        log.Clear();
        Handler().QueueTxn(new CJoinSessionTxn(id));
        ASSERT_TRUE(log.WaitFor("FireOnLoadSessionFailed"));
        // The whole log is compared, so a refused join must not have told of any user, version or
        // address before its failure.
        EXPECT_EQ(log.Lines(), (std::vector<std::string>{report}));
    }
}

// A refusal the server asks to show is told once, by the load failure's own
// titled box; only a refusal that offers a page keeps the server's box, which
// alone can open it.
TEST_F(SessionTxnTest, ARefusedJoinIsToldOnce) {
    const int32_t id = AddSession(R"({"cmd": "add_session", "name": "Open"})");
    ASSERT_GT(id, 0);
    // Each rule is the tail of a JSON command, and told is the full log expected for it. The first
    // case therefore also shows that no FireOnServerMessage comes when there is no address.
    const struct {
        const char* rule;
        std::vector<std::string> told;
    } cases[] = {
        {R"("reason": "Closed by its owner", "message_box": true)",
         {"FireOnLoadSessionFailed 0x88040109 Closed by its owner " + std::to_string(id)}},
        {R"("reason": "Closed by its owner", "message_box": true, "url": "http://x/y")",
         {"FireOnServerMessage Closed by its owner http://x/y 0",
          "FireOnLoadSessionFailed 0x88040109 Closed by its owner " + std::to_string(id)}},
    };
    for (const auto& [rule, told] : cases) {
        SCOPED_TRACE(rule);
        log.Clear();
        ASSERT_TRUE(Stand().Command(
            R"({"cmd": "next_answer", "type": 2, "action": "fail", "error_code": "0x88040109", )" +
            std::string(rule) + "}"));
        Handler().QueueTxn(new CJoinSessionTxn(id));
        // The server's own box, when there is one, is logged before the load failure, so waiting
        // for the failure covers both lines.
        ASSERT_TRUE(log.WaitFor("FireOnLoadSessionFailed"));
        EXPECT_EQ(log.Lines(), told);
    }
}

// A creation goes on to a join by itself: no CJoinSessionTxn is queued here, yet the session is
// reported as joined and the logged-on user, 7 ann, enters it.
TEST_F(SessionTxnTest, ACreatedSessionIsJoinedWithItsCreator) {
    const uint8_t custom[] = {1, 2};
    Handler().QueueTxn(new CCreateSessionTxn("Fresh", 1, 2, 1, 0, sizeof custom, custom));
    // This is the line that marks a creation as finished, so the join lines are looked up after
    // it.
    ASSERT_TRUE(log.WaitFor("ResetSessionCreation"));
    EXPECT_FALSE(log.Matching("OnSessionJoined").empty());
    EXPECT_EQ(log.Matching("OnUserEntered"), (std::vector<std::string>{"OnUserEntered 7 ann"}));
    const std::string requests = Stand().Control(R"({"cmd": "requests", "type": 39})");
    // The size sent is sizeof custom, 2 bytes for the array above.
    EXPECT_NE(requests.find("\"CustomInfoSize\": 2"), std::string::npos);
}

// A creation answered with the join of no session created nothing: it fails,
// saying the answer cannot be read, rather than being taken as done and
// leaving the user in no session.
TEST_F(SessionTxnTest, ACreationAnsweredWithNoSessionFails) {
    ASSERT_TRUE(Stand().Command(R"({"cmd": "next_answer", "type": 39, "action": "no_session"})"));
    Handler().QueueTxn(new CCreateSessionTxn("Fresh", 1, 2, 1, 0, 0, nullptr));
    ASSERT_TRUE(log.WaitFor("FireOnLoadSessionFailed"));
    // Waiting for idle as well lets a late line, such as a join after the failure, reach the log
    // and fail the comparison.
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "FireOnLoadSessionFailed 0x84140102 The server's answer cannot be "
                               "read. -1"}));
}

TEST_F(SessionTxnTest, PermissionsRoundTripByteForByte) {
    // The body is two counted lists of number and name: 2 entries, 4 ann and 1 bob, then 1 entry,
    // 2 band. The count comes before its entries, so the two must be kept in step.
    CPersistentMemoryBuffer written(8192);
    written << int32_t(2) << int32_t(4) << std::string("ann") << int32_t(1) << std::string("bob");
    written << int32_t(1) << int32_t(2) << std::string("band");
    // Writing leaves the position at the end; it goes back to the first byte before the buffer is
    // handed on.
    written.ResetPosition();
    Handler().QueueTxn(new CSetPermissionsTxn(3, 2, written));
    // A successful change of permissions is told through a server message; there is no report of
    // its own to wait for.
    ASSERT_TRUE(log.WaitFor("FireOnServerMessage"));
    EXPECT_EQ(LastBodyHex(Stand().Control(R"({"cmd": "requests", "type": 52})")),
              BufferHex(&written));
    log.Clear();
    Handler().QueueTxn(new CGetPermissionsTxn(3, 2));
    ASSERT_TRUE(log.WaitFor("FireOnPermissions"));
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "FireOnPermissions " +
                               LastBodyHex(Stand().Control(R"({"cmd": "answers", "type": 51})"))}));
}

TEST_F(SessionTxnTest, PermissionFailuresAreReported) {
    // Type 50 asks for permissions and type 52 sets them; each has its own failure report, and the
    // code is passed on as the server gave it.
    for (int32_t type : {50, 52}) {
        log.Clear();
        ASSERT_TRUE(Stand().Command(R"({"cmd": "next_answer", "type": )" + std::to_string(type) +
                                    R"(, "action": "fail", "error_code": "0x88040109"})"));
        CPersistentMemoryBuffer empty(8192);
        // Two zero counts make a complete body with both lists empty.
        empty << int32_t(0) << int32_t(0);
        if (type == 50)
            Handler().QueueTxn(new CGetPermissionsTxn(3, 2));
        else
            Handler().QueueTxn(new CSetPermissionsTxn(3, 2, empty));
        // Both failure reports begin with "Fire", so one wait serves either type; the exact line
        // is checked next.
        ASSERT_TRUE(log.WaitFor("Fire"));
        EXPECT_EQ(log.Lines(),
                  (std::vector<std::string>{type == 50 ? "FireOnGetPermissionsFailed 0x88040109"
                                                       : "FireOnSetPermissionsFailed 0x88040109"}));
    }
}

TEST_F(SessionTxnTest, SeedsReachThePreferences) {
    Handler().QueueTxn(new CObjectIdTxn);
    // The transaction stores the seeds before it ends.
    ASSERT_TRUE(WaitIdle());
    uint32_t seed1 = 0, seed2 = 0;
    CId::GetSeed(seed1, seed2);
    const std::string answers = Stand().Control(R"({"cmd": "answers", "type": 24})");
    // The answer shows the seeds as signed numbers, so the unsigned seed is cast before comparing:
    // 0xFFFFFFFF would appear there as -1.
    EXPECT_EQ(static_cast<int32_t>(seed1), JsonNumber(answers, "Seed1"));
    EXPECT_EQ(static_cast<int32_t>(seed2), JsonNumber(answers, "Seed2"));
    // Loads the seeds again from the preferences, so the comparison below shows that they were
    // stored and not merely kept in memory.
    ASSERT_TRUE(CId::SetupFromPreferences());
    uint32_t stored1 = 0, stored2 = 0;
    CId::GetSeed(stored1, stored2);
    EXPECT_EQ(stored1, seed1);
    EXPECT_EQ(stored2, seed2);
}

// Seeds asked for and answered by the login's answer: nothing is carried
// out (nobody is logged on by it), and the logon fails as unreadable.
TEST_F(SessionTxnTest, SeedsAnsweredByALoginsAnswerFailTheLogon) {
    ASSERT_TRUE(Stand().Command(
        R"({"cmd": "next_answer", "type": 23, "action": "substitute", "answer_type": 22})"));
    Handler().QueueTxn(new CObjectIdTxn);
    ASSERT_TRUE(log.WaitFor("FireOnLogonFailed"));
    ASSERT_TRUE(WaitIdle());
    // One line is the whole log: had the substituted answer been carried out as a login, its own
    // reports would stand here too.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"FireOnLogonFailed 0x84140102"}));
}

// An answer in parts is carried out only once it is whole: a first part alone
// reports nothing (no session loaded, nobody logged on), and a part out of
// turn or one that never comes ends the request with its failure alone.
TEST_F(SessionTxnTest, AnAnswerInPartsReportsOneOutcomeOnlyOnceWhole) {
    vsm::test::ScopedNetworkPrefs prefs;
    // A part that does not come is given up on at this time-out, so a low value keeps the cases
    // that wait for it short.
    prefs->m_srvrRspTimeout = 1;
    // The copies decide the outcome. Part 1 of 2 sent twice puts a second first part where part 2
    // belongs, which is unreadable (0x84140102); sent once, part 2 stays out and the request times
    // out (0x88040105).
    const struct {
        const char* name;
        int32_t type;
        int copies;
        // A function rather than a ready transaction, because the handler takes over what it is
        // given and a case should create one only when it runs.
        std::function<CServerTxn*()> make;
        std::vector<std::string> told;
    } cases[] = {
        {"a creation's first part twice",
         39,
         2,
         [] { return new CCreateSessionTxn("Take", 1, 1, 1, 0, 0, nullptr); },
         {"FireOnLoadSessionFailed 0x84140102 The server's answer cannot be read. -1"}},
        {"a creation's first part alone",
         39,
         1,
         [] { return new CCreateSessionTxn("Take", 1, 1, 1, 0, 0, nullptr); },
         {"FireOnLoadSessionFailed 0x88040105 The server did not answer. -1"}},
        {"a login's first part alone",
         1,
         1,
         [] { return new CLoginTxn("ann", "secret"); },
         {"SetConnectionState 1", "FireOnLogonFailed 0x88040105"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        ASSERT_TRUE(
            Stand().Command(R"({"cmd": "next_answer", "type": )" + std::to_string(c.type) +
                            R"(, "action": "substitute", "part": 1, "parts": 2, "copies": )" +
                            std::to_string(c.copies) + "}"));
        Handler().QueueTxn(c.make());
        // The last expected line ends the case, so the wait is for that one; the login, for
        // instance, first logs its connection state and then its failure.
        ASSERT_TRUE(log.WaitFor(c.told.back()));
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(log.Lines(), c.told);
    }
}

TEST_F(SessionTxnTest, AFailedRegistrationTakesTheTypeOutOfThePendingSet) {
    const CId type("{00000003-0000-0000-0000-00000000000c}");
    Handler().QueueTxn(new CRegisterCustomTypeTxn(type));
    ASSERT_TRUE(WaitIdle());
    // The type has to be pending here first, or the check after the failed registration would pass
    // without anything having been removed.
    EXPECT_TRUE(server.IsCustomTypePending(type));

    ASSERT_TRUE(Stand().Command(R"({"cmd": "next_answer", "type": 7, "action": "fail"})"));
    Handler().QueueTxn(new CRegisterCustomTypeTxn(type));
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(server.IsCustomTypePending(type));
    // Neither the successful nor the failed registration is reported; the pending set is the one
    // place where the outcome shows.
    EXPECT_EQ(log.Lines(), std::vector<std::string>{});
}

TEST_F(SessionTxnTest, AnAddressIsHandedOnAndAKeyIsSet) {
    Handler().QueueTxn(new CRequestUrlTxn(3, 2));
    ASSERT_TRUE(log.WaitFor("OnUrlReceived"));
    // Both arguments can be seen in the address: CRequestUrlTxn(3, 2) gives node/3 and type=2.
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{"OnUrlReceived http://127.0.0.1/node/3?type=2"}));
    Handler().QueueTxn(new CSetEncryptionKeyTxn("k3y-secret"));
    ASSERT_TRUE(WaitIdle());
    const std::string requests = Stand().Control(R"({"cmd": "requests", "type": 64})");
    // Makes sure the key request did arrive; otherwise the two searches for the key below would
    // find nothing simply because nothing was sent.
    EXPECT_NE(requests.find("\"MsgType\": 64"), std::string::npos);
    EXPECT_EQ(requests.find("k3y-secret"), std::string::npos);
    EXPECT_EQ(testLog.Text().find("k3y-secret"), std::string::npos);
}

// One request of the session browsers, the permissions and the setup, what
// each tells when it ends without an answer it can take ("{code}" and
// "{why}" stand for the code and the reason told), and how many asks a
// server that keeps silent gets.
struct UnansweredCase {
    int32_t type;
    std::function<CServerTxn*()> make;
    // 1 marks a creation, which must not be asked twice; the reconnect test also picks its cases
    // by this value. The other requests have 2, the first ask and one repeat.
    size_t silentAsks;
    // An empty list means the request ends without any report, as for types 7, 42 and 64.
    std::vector<std::string> told;
};

std::vector<UnansweredCase> UnansweredCases() {
    return {
        {38,
         [] { return new CCreateProjectFolderTxn("Songs", 1, 0, CFileViewFilter{}); },
         1,
         {"FireOnCreateProjectFolderFailed {code}"}},
        {39,
         [] { return new CCreateSessionTxn("Take", 1, 1, 1, 0, 0, nullptr); },
         1,
         {"FireOnLoadSessionFailed {code} {why} -1"}},
        {40,
         [] { return new CFileSystemViewTxn(1, CFileViewFilter{}); },
         2,
         {"FireOnFileSystemViewFailed {code} 1"}},
        {50, [] { return new CGetPermissionsTxn(3, 2); }, 2, {"FireOnGetPermissionsFailed {code}"}},
        {52,
         [] {
             CPersistentMemoryBuffer empty(64);
             empty << int32_t(0) << int32_t(0);
             return new CSetPermissionsTxn(3, 2, empty);
         },
         2,
         {"FireOnSetPermissionsFailed {code}"}},
        {7,
         [] { return new CRegisterCustomTypeTxn(CId("{00000003-0000-0000-0000-00000000000d}")); },
         2,
         {}},
        {42, [] { return new CRequestUrlTxn(3, 2); }, 2, {}},
        {64, [] { return new CSetEncryptionKeyTxn("k3y"); }, 2, {}},
    };
}

// Replaces the first occurrence of each marker and leaves a line without one as it is: "{code} 1"
// with code 0x88040105 becomes "0x88040105 1".
std::string Filled(std::string line, const std::string& code, const std::string& why) {
    for (const auto& [key, value] : {std::pair{std::string("{code}"), code}, {"{why}", why}}) {
        const size_t at = line.find(key);
        if (at != std::string::npos)
            line.replace(at, key.size(), value);
    }
    return line;
}

class UnansweredRequestTest : public SessionTxnTest {
protected:
    // Runs each case under the stand-in's rule for its answers (rule holds
    // "{type}"); each must end, be told as the case says, and let the work
    // queued behind it run.
    void RunCases(const std::string& rule, bool silent, const std::string& code,
                  const std::string& why) {
        vsm::test::ScopedNetworkPrefs prefs;
        prefs->m_srvrRspTimeout = 1;
        for (const UnansweredCase& c : UnansweredCases()) {
            SCOPED_TRACE(c.type);
            log.Clear();
            // Filled puts the message type where the rule has "{code}", so for type 38 the rule
            // reads "type": 38.
            ASSERT_TRUE(Stand().Command(Filled(rule, std::to_string(c.type), "")));
            // The stand-in reports only its latest requests: once earlier
            // cases filled them, a new ask would not show.
            ASSERT_TRUE(Stand().Command(R"({"cmd": "forget_requests"})"));
            // Counted before the request is queued, so that the difference taken later holds this
            // case's asks alone.
            const size_t before = Asked(c.type);
            Handler().QueueTxn(c.make());
            // The request queued behind must be of another type than the one under test: the rule
            // would otherwise hit it too, and Asked would count it. So an address request follows
            // every case but the address request itself, which a permissions request follows.
            const bool url = c.type == 42;
            if (url)
                Handler().QueueTxn(new CGetPermissionsTxn(3, 2));
            else
                Handler().QueueTxn(new CRequestUrlTxn(4, 2));
            const std::string behind = url ? "FireOnPermissions " : "OnUrlReceived";
            ASSERT_TRUE(log.WaitFor(behind));
            ASSERT_TRUE(WaitIdle());
            // When an answer does come, even one that cannot be used, the request is not asked
            // again; a repeat is expected only under silence.
            EXPECT_EQ(Asked(c.type) - before, silent ? c.silentAsks : 1u);
            std::vector<std::string> told = log.Lines();
            // Takes out the lines of the request queued behind, leaving what the case itself told.
            std::erase_if(told,
                          [&](const std::string& line) { return line.rfind(behind, 0) == 0; });
            std::vector<std::string> expected;
            for (const std::string& line : c.told)
                expected.push_back(Filled(line, code, why));
            EXPECT_EQ(told, expected);
            // The rule must not outlast its case. After type 42, for example, the next case queues
            // an address request behind it, which a rule still withholding type 42 would leave
            // unanswered.
            ASSERT_TRUE(Stand().Command(R"({"cmd": "forget_answers"})"));
        }
    }
    size_t Asked(int32_t type) {
        const std::string seen = Stand().Control(R"({"cmd": "requests", "type": )" +
                                                 std::to_string(type) + R"(, "count": 64})");
        size_t count = 0;
        for (size_t at = seen.find("\"destination\""); at != std::string::npos;
             at = seen.find("\"destination\"", at + 1))
            ++count;
        return count;
    }
};

// A server that never answers holds no request, nor the work queued behind
// it, for ever: a creation is not asked twice (a second ask could create a
// second one), any other request is asked once more; then it ends, and
// whoever waits for it is told the server did not answer.
TEST_F(UnansweredRequestTest, ARequestTheServerNeverAnswersEndsAndIsTold) {
    RunCases(R"({"cmd": "next_answer", "type": {code}, "action": "withhold", "times": 0})", true,
             "0x88040105", "The server did not answer.");
}

// A success of another kind is no answer to the request: it is neither
// carried out nor taken as done; the request fails, saying the answer
// cannot be read.
TEST_F(UnansweredRequestTest, ASuccessOfAnotherKindEndsTheRequestAsUnreadable) {
    RunCases(R"({"cmd": "next_answer", "type": {code}, "action": "substitute", "answer_type": 37})",
             false, "0x84140102", "The server's answer cannot be read.");
}

// A refusal whose code does not say failure is told as an unknown error with
// the server's reason: never as done (0) nor as the user's cancel.
TEST_F(UnansweredRequestTest, ARefusalWithoutAFailureCodeIsToldAsAnUnknownError) {
    // None of these has the top bit set, while the failure codes in these tests, such as
    // 0x88040109, do. 0x40103 is the code a cancel is told with, so passing it on would look like
    // the user's own doing.
    for (const char* code : {"0", "0x40103", "0x5"}) {
        SCOPED_TRACE(code);
        RunCases(R"({"cmd": "next_answer", "type": {code}, "action": "fail", "error_code": ")" +
                     std::string(code) + R"(", "reason": "odd"})",
                 false, "0x84140103", "odd");
    }
}

// A reconnect takes the handler from a creation awaiting its answer: asked
// again afterwards it could create a second folder or session, so it ends as
// unanswered, told once, and is not sent again.
TEST_F(UnansweredRequestTest, ACreationAwaitingItsAnswerWhenAReconnectTakesOverIsNotAskedAgain) {
    for (const UnansweredCase& c : UnansweredCases()) {
        // Leaves the two creations, types 38 and 39; the others may be asked twice.
        if (c.silentAsks != 1)
            continue;
        SCOPED_TRACE(c.type);
        log.Clear();
        ASSERT_TRUE(Stand().Command(R"({"cmd": "next_answer", "type": )" + std::to_string(c.type) +
                                    R"(, "action": "withhold"})"));
        const size_t before = Asked(c.type);
        Handler().QueueTxn(c.make());
        ASSERT_TRUE(Eventually([&] { return Asked(c.type) == before + 1; }));
        std::promise<void> reconnected;
        // An expedited gate plays the reconnect: it takes the handler ahead of ordinary work. Its
        // promise is set at once, as taking over is what matters and not how long it lasts.
        Handler().QueueExpeditedTxn(new vsm::test::GateTxn(reconnected.get_future().share()));
        reconnected.set_value();
        ASSERT_TRUE(WaitIdle());
        // Checked only after idle, when a second ask would already have been sent.
        EXPECT_EQ(Asked(c.type) - before, 1u);
        std::vector<std::string> expected;
        for (const std::string& line : c.told)
            expected.push_back(Filled(line, "0x88040105", "The server did not answer."));
        EXPECT_EQ(log.Lines(), expected);
        ASSERT_TRUE(Stand().Command(R"({"cmd": "forget_answers"})"));
    }
}

// An address request has no failure report of its own, so the server's box with its address is the
// one line told, and the error code does not appear.
TEST_F(SessionTxnTest, AMessageBoxWithAnAddressShowsTheMessageOnly) {
    ASSERT_TRUE(Stand().Command(
        R"({"cmd": "next_answer", "type": 42, "action": "fail", "error_code": "0x88040109", "reason": "Not yours", "message_box": true, "url": "http://127.0.0.1/why"})"));
    Handler().QueueTxn(new CRequestUrlTxn(3, 2));
    ASSERT_TRUE(log.WaitFor("FireOnServerMessage"));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{"FireOnServerMessage Not yours http://127.0.0.1/why 0"}));
}

// The folder views of the session browsers.

// Exposes the failure a time-out or a lost link would report.
class UnansweredView : public CFileSystemViewTxn {
public:
    using CFileSystemViewTxn::CFileSystemViewTxn;
    void FailWithoutAnswer() { DoFailed(nullptr); }
};

TEST_F(SessionTxnTest, AViewInThreePartsLandsInOrderInOnePrivateFile) {
    // Only the first part carries the name and the secure flag.
    ASSERT_TRUE(Stand().Command(R"({"cmd": "view_part_size", "parts": 3, "secure": true})"));
    CFileViewFilter filter;
    filter.application = 1;
    filter.modifiedWithin = 30;
    filter.userChoice = 1;
    filter.bitDepth = 24;
    filter.sampleRate = 48000;
    auto* view = new CFileSystemViewTxn(1, filter);
    // The path is settled when the view is constructed, and it is read before queueing because the
    // handler then takes the view over.
    const std::string path = view->GetViewFilePath();
    Handler().QueueTxn(view);
    ASSERT_TRUE(log.WaitFor("FireOnFileSystemView"));
    // Replaces the three-part setting ahead of the ASSERTs below, which would leave the test early
    // if they failed.
    Stand().Command(R"({"cmd": "view_part_size", "bytes": 65536})");
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"FireOnFileSystemView Projects 1"}));
    EXPECT_EQ(server.ViewPath(), path);
    EXPECT_EQ(path.rfind(vsm::platform::privateTempFolder() + "/", 0), 0u) << path;
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask keeps the permission bits: 0600 lets the owner read and write the file and gives
    // group and others nothing.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The parts' data, each after its Int32 length, in the order sent.
    const std::vector<std::string> parts =
        BodyHexes(Stand().Control(R"({"cmd": "answers", "type": 41, "count": 3})"));
    ASSERT_EQ(parts.size(), 3u);
    std::string expected;
    // Eight hex digits are the four bytes of the length, which must not end up in the file; a body
    // of four length bytes and then 61 62 adds "ab".
    for (const std::string& part : parts)
        expected += FromHex(part.substr(8));
    EXPECT_EQ(vsm::test::readFile(path), expected);
    unlink(path.c_str());

    const std::string filters = Stand().Control(R"({"cmd": "view_filters"})");
    // Shows under which names the filter is sent: modifiedWithin as Modified and userChoice as
    // AllUsers, with the numbers set above.
    EXPECT_NE(filters.find(R"("Modified": 30, "AllUsers": 1, "BitDepth": 24, "SampleRate": 48000)"),
              std::string::npos)
        << filters;
}

TEST_F(SessionTxnTest, AFailedViewReportsTheServersCodeAndLeavesNoFile) {
    const std::set<std::string> before = ViewFiles();
    struct Case {
        const char* refusal; // a control making the next view fail, or null
        int32_t folder;
        const char* report;
    };
    const Case cases[] = {
        {nullptr, 4242, "FireOnFileSystemViewFailed 0x88040100 4242"},
        {R"({"cmd": "next_answer", "type": 40, "action": "fail", "error_code": "0x88040109", "answer_type": 41})",
         1, "FireOnFileSystemViewFailed 0x88040109 1"},
    };
    for (const Case& c : cases) {
        log.Clear();
        if (c.refusal) {
            ASSERT_TRUE(Stand().Command(c.refusal));
        }
        Handler().QueueTxn(new CFileSystemViewTxn(c.folder, CFileViewFilter{}));
        ASSERT_TRUE(log.WaitFor("FireOnFileSystemViewFailed"));
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(log.Lines(), (std::vector<std::string>{c.report}));
        EXPECT_EQ(ViewFiles(), before);
    }

    log.Clear();
    {
        // This view is not queued, so it lives on the stack. The inner block ends its life before
        // the files are listed below, since its file need not be gone until then.
        UnansweredView view(5, CFileViewFilter{});
        // With no answer there is no server code to pass on, and the report carries 0x84140103
        // with the view's folder, 5.
        view.FailWithoutAnswer();
        EXPECT_EQ(log.Lines(),
                  (std::vector<std::string>{"FireOnFileSystemViewFailed 0x84140103 5"}));
    }
    EXPECT_EQ(ViewFiles(), before);
}

// A view whose file cannot be written is a failed view, whichever part meets
// the fault, never silence or a cancel the user did not ask for.
TEST_F(SessionTxnTest, AViewThatCannotBeWrittenIsReportedFailed) {
    // With one part the failing write is also the last; with three, more parts follow the failure
    // and must not add a second report.
    for (const int parts : {1, 3}) {
        SCOPED_TRACE(parts);
        log.Clear();
        ASSERT_TRUE(Stand().Command(R"({"cmd": "view_part_size", "parts": )" +
                                    std::to_string(parts) + "}"));
        auto* view = new CFileSystemViewTxn(1, CFileViewFilter{});
        const std::string path = view->GetViewFilePath();
        // A folder where the file should be: the first part cannot be written.
        ASSERT_EQ(unlink(path.c_str()), 0);
        // A folder cannot be opened for writing as a file, so the write fails whatever rights the
        // user running the tests has.
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        Handler().QueueTxn(view);
        ASSERT_TRUE(log.WaitFor("FireOnFileSystemViewFailed"));
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(log.Lines(),
                  (std::vector<std::string>{"FireOnFileSystemViewFailed 0x84140103 1"}));
        // The folder is the test's own, put in place of the view's file, so the test takes it away
        // again.
        rmdir(path.c_str());
    }
    Stand().Command(R"({"cmd": "view_part_size", "bytes": 65536})");
}

TEST_F(SessionTxnTest, CancelledAndFlushedViewsLeaveNoFile) {
    const std::set<std::string> before = ViewFiles();
    std::promise<void> gate;
    Handler().QueueTxn(new vsm::test::GateTxn(gate.get_future()));
    auto* cancelled = new CFileSystemViewTxn(3, CFileViewFilter{});
    Handler().QueueTxn(cancelled);
    Handler().QueueTxn(new CFileSystemViewTxn(4, CFileViewFilter{}));
    // Both views have their files already while waiting behind the gate, so ending them unsent has
    // something to clean up.
    EXPECT_EQ(ViewFiles().size(), before.size() + 2);
    // The pointer may still be used here because the gate keeps the view waiting in the queue.
    EXPECT_TRUE(Handler().CancelTxn(cancelled->GetTxnNumber()));
    Handler().FlushTxnQueues();
    gate.set_value();
    ASSERT_TRUE(WaitIdle());
    // The cancelled view, 3, is reported, while the flushed one, 4, ends without a word, unlike
    // flushed creations and joins. Both files must be gone all the same.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"FireOnFileSystemViewFailed 0x40103 3"}));
    EXPECT_EQ(ViewFiles(), before);
}

} // namespace
