// Responses from frames written straight from the protocol: what Initialize
// reads and reports on the receive thread, and what Execute reports.
#include "foundation/VsmSessionInfo.h"
#include "persistence/Status.h"
#include "tests/support/TempFolder.h"
#include "tests/transactions/JoinBody.h"
#include "tests/transactions/ReceivedFrame.h"
#include "tests/transactions/RecordingServer.h"
#include "transactions/DownloadResponse.h"
#include "transactions/FileSystemViewResponse.h"
#include "transactions/JoinSessionResponse.h"
#include "transactions/MessageFactories.h"
#include "transactions/Response.h"

#include <gtest/gtest.h>

namespace {

using vsm::test::JoinBody;
using vsm::test::RecordingServer;
using vsm::test::WireBody;
using vsm::test::WireFrame;

// The queue name the answers are framed with; all the responses in these tests use it, whatever
// their type.
const char* const kQueue = "q_com_vesmar_system_requests";
const char* const kProject = "{0000002a-0000-0000-0000-000000000001}";

// Builds the properties that the answers here have in common; callers add those of one type and
// the body. The defaults describe a successful answer in a single part.
WireFrame Answer(int32_t type, bool success = true, int32_t part = 1, int32_t parts = 1) {
    WireFrame frame(kQueue);
    // Each call changes frame and gives back a reference to it, so the chain fills the local
    // object that is returned.
    frame.Int32("MsgType", type)
        .Bool("Success", success)
        .Int32("TxnNumber", 5)
        .Int32("MsgNum", part)
        .Int32("TotalMsgs", parts);
    return frame;
}

// Runs an answer through the real factory and Initialize with the recording server as its sink.
// Tests call Execute themselves, which lets them tell what is reported while reading from what is
// reported afterwards.
class ResponseDecodingTest : public ::testing::Test {
protected:
    // Set before as well as after, since the mode sits in the process-wide status and decides
    // whether a join takes over a delivery name.
    void SetUp() override { CStatus::GetStatus()->SetMode(APP_MODE_COLLABORATION); }
    void TearDown() override { CStatus::GetStatus()->SetMode(APP_MODE_COLLABORATION); }

    // Made and read as the queue listener does it.
    std::unique_ptr<CResponse> Read(const WireFrame& frame) {
        auto message = vsm::test::Receive(frame.Encode());
        // Gives null for a type that is not a response; Read then passes the null on, so a test
        // must check the pointer where that can happen.
        std::unique_ptr<CResponse> response = ResponseFactory(message.get());
        if (response) {
            // The sink comes first because Initialize already reports on its own, for example a
            // refused login's update address.
            response->SetEventSink(&server);
            response->Initialize(message.get());
        }
        // The message is destroyed on return, so a response must have taken from it in Initialize
        // whatever its later Execute needs.
        return response;
    }

    RecordingServer server;
};

// The reports come from Initialize alone, as Execute is not called. A message box takes the
// address with it, an address without a box is reported by itself, and a bare reason produces no
// report.
TEST_F(ResponseDecodingTest, AFailureShowsItsMessageOrItsAddress) {
    struct Case {
        const char* name;
        WireFrame frame;
        std::vector<std::string> reports;
    };
    // In the first case the line ends with the style, 1, for a box with YesNo set. OnUrlReceived
    // is not expected there although Url is present, so an address isn't reported twice.
    const std::vector<Case> cases = {
        {"message box with an address",
         Answer(3, false)
             .Int32("ErrorCode", 0x88040109)
             .String("Reason", "No")
             .Bool("DoMessageBox", true)
             .Bool("YesNo", true)
             .String("Url", "http://127.0.0.1/why"),
         {"FireOnServerMessage No http://127.0.0.1/why 1"}},
        {"an address alone",
         Answer(3, false).String("Reason", "No").String("Url", "http://127.0.0.1/why"),
         {"OnUrlReceived http://127.0.0.1/why"}},
        {"neither", Answer(3, false).String("Reason", "No"), {}},
    };
    for (const Case& test : cases) {
        // One server serves all cases, so lines of the case before must go or the exact comparison
        // would fail.
        server.log.Clear();
        auto response = Read(test.frame);
        ASSERT_TRUE(response) << test.name;
        EXPECT_FALSE(response->IsSuccess());
        EXPECT_EQ(server.log.Lines(), test.reports) << test.name;
    }
}

TEST_F(ResponseDecodingTest, OnlyResponseTypesAreBuilt) {
    // Pairs of a message type and whether the factory builds a response for it. The false entries
    // include types between known ones, such as 21 and 27, so a simple range check in the factory
    // would not pass.
    const std::pair<int32_t, bool> cases[] = {
        {3, true},  {7, true},  {20, true},  {22, true},  {24, true}, {25, true},
        {37, true}, {41, true}, {43, true},  {46, true},  {47, true}, {51, true},
        {53, true}, {63, true}, {65, true},  {21, false}, {5, false}, {27, false},
        {44, true}, {45, true}, {99, false}, {67, true},  {0, false},
    };
    for (const auto& [type, built] : cases) {
        auto message = vsm::test::Receive(Answer(type).Encode());
        // Only the factory is run, not Initialize, because these frames lack the body and
        // properties that the single types would read.
        EXPECT_EQ(ResponseFactory(message.get()) != nullptr, built) << type;
    }
}

TEST_F(ResponseDecodingTest, BothDownloadAnswersKeepTheirOwnType) {
    // Both types are built as CDownloadResponse, so the class can't tell them apart and callers
    // depend on GetMsgType. The body is the shortest complete one: host, port and ticket with no
    // file entries.
    for (int32_t type : {46, 47}) {
        auto response = Read(Answer(type).Body(WireBody().String("h").Int32(1).String("t")));
        ASSERT_TRUE(dynamic_cast<CDownloadResponse*>(response.get()));
        EXPECT_EQ(response->GetMsgType(), type);
    }
}

TEST_F(ResponseDecodingTest, ALoginReportsTheLogonInOrder) {
    // Part 2 of 2 with every property the reports draw on, so each expected line can be traced to
    // one of them: NumMessages 2 gives "OnMessagesWaiting 2" and SessionId 44 gives
    // "OnJoinSessionRequest 44".
    auto response = Read(Answer(22, true, 2, 2)
                             .String("UserName", "ann")
                             .Int32("UserId", 7)
                             .String("SessionListUrl", "s")
                             .String("SupportUrl", "h")
                             .String("VesmarNetworkUrl", "n")
                             .String("MessagesUrl", "m")
                             .String("Welcome", "Hello")
                             .Int32("NumMessages", 2)
                             .Bool("Kova", true)
                             .String("Hostname", "host")
                             .Bool("Sorvane", true)
                             .Int32("SessionId", 44));
    // Cleared between reading and executing, so the true value found below can only have been set
    // by Execute.
    CStatus::GetStatus()->SetSorvane(false);
    response->Execute();
    EXPECT_TRUE(CStatus::GetStatus()->GetSorvane()) << "the server offers cache mirrors";
    // The whole log is compared, so order matters: the logon comes before the topic subscription
    // and the connection state, then the addresses, the chat lines, the waiting messages and last
    // the request to join. A new report in Execute must be added here at its place.
    EXPECT_EQ(
        server.log.Lines(),
        (std::vector<std::string>{"SetKovaFlag 1", "OnLoggedOn 7 ann ", "SubscribeAjcTopic",
                                  "SetConnectionState 6", "SetUrl MYVESMAR s", "SetUrl HELP h",
                                  "SetUrl VESMARNETWORK n", "SetUrl MESSAGES m",
                                  "OnPublicChat 0 Hello 0", "OnPublicChat 0 Connected to: host 0",
                                  "OnMessagesWaiting 2", "OnJoinSessionRequest 44"}));
}

TEST_F(ResponseDecodingTest, ARefusedLoginOffersTheUpdate) {
    // Execute is not called, and the returned response is dropped at once: the offer is made while
    // the answer is being read. The address reported is the one in MigrationUrl.
    Read(Answer(22, false, 2, 2)
             .Int32("ErrorCode", 0x84140115)
             .String("UpdateUrl", "")
             .String("MigrationUrl", "http://127.0.0.1/move"));
    EXPECT_EQ(server.log.Lines(),
              (std::vector<std::string>{"FireOnUpdateAvailable http://127.0.0.1/move"}));
}

WireFrame Join() {
    // The chain yields a reference to the temporary made by Answer; std::move lets the return
    // value take its content over before it is destroyed, without a copy.
    return std::move(Answer(3)
                         .String("ProjectId", kProject)
                         .Int32("SessionPermissions", 4)
                         .String("SessionDetailsUrl", "http://127.0.0.1/s/44")
                         .Bool("Kova", false)
                         .Int32("SessionVersion", 5)
                         .String("Key", "")
                         .String("ProjectOwner", "amy")
                         .Body(JoinBody()));
}

TEST_F(ResponseDecodingTest, AJoinReportsTheSessionAndItsUsersAscending) {
    // The order below is what a listener can rely on: ownership and version arrive before the
    // session is joined, and users are entered only after it. The ownership bytes are nine
    // big-endian values, 2 9 1 1 2 3 4 3 0, where 9 stands ahead of 3, while the users are
    // reported as 3 and then 9.
    auto response = Read(Join());
    response->Execute();
    EXPECT_EQ(server.log.Lines(),
              (std::vector<std::string>{
                  "SetKovaFlag 0",
                  "OnInitializeOwnership 00000002000000090000000100000001000000020000000300000004"
                  "0000000300000000",
                  "SetSessionVersion 5", std::string("OnSessionJoined 44 ") + kProject + " 0 ",
                  "OnUserEntered 3 amy", "OnUserEntered 9 zed",
                  "SetUrl THISSTUDIO http://127.0.0.1/s/44"}));
    // Fatal when no session was handed over, since the lines below dereference it.
    ASSERT_TRUE(server.joined);
    SessionInfoData& data = server.joined->Data();
    // The names are C strings, so they are compared as text; EXPECT_EQ would compare addresses.
    EXPECT_STREQ(data.projectName, "Songs");
    EXPECT_STREQ(data.sessionName, "Take 1");
    EXPECT_STREQ(data.creatorName, "amy");
    EXPECT_STREQ(data.projectCreatorName, "amy");
    // Comes from the SessionPermissions property that Join sets, not from the body.
    EXPECT_EQ(data.permissionLevel, 4);
    EXPECT_EQ(data.creationDate.tm_mday, 17);
    EXPECT_EQ(data.creationDate.tm_hour, 10);
    EXPECT_EQ(data.previewMediaSize, 4);
    EXPECT_EQ(server.joined->GetCustomSessionInfoSize(), 3);
}

TEST_F(ResponseDecodingTest, ADeliveryNameStaysOneComponent) {
    CStatus* status = CStatus::GetStatus();
    // The delivery name is checked in the receiving mode; TearDown switches back even if an
    // expectation fails.
    status->SetMode(APP_MODE_RECEIVE_DELIVERY);
    // Slashes, backslashes and colons are removed and the rest is kept, so "../../etc/cron.d"
    // becomes "....etccron.d". What is left can name only one folder level. A bare ".." would
    // still mean the parent folder, so it is replaced by "Delivery".
    const std::pair<const char*, const char*> cases[] = {
        {"../../etc/cron.d", "....etccron.d"},
        {"C:\\Users\\x\\song", "CUsersxsong"},
        {"..", "Delivery"},
        {"", "Delivery"},
        {"Mix", "Mix"},
    };
    for (const auto& [given, kept] : cases) {
        // Taken when the answer is its request's, not when it is read.
        auto response = Read(Join().Int32("SourcePlatform", 0).String("DeliveryName", given));
        // A marker written after the answer was read. If Initialize had set the name, the marker
        // would have hidden it and the check after Execute would fail.
        status->SetDeliveryName("before");
        EXPECT_EQ(status->GetDeliveryName(), "before") << given;
        response->Execute();
        EXPECT_EQ(status->GetDeliveryName(), kept) << given;
    }
}

// Counts in the body come from the other side and may promise more than the bytes that follow.
// Reading must then end in StreamUnderflow from Initialize, not in a partly filled session.
TEST_F(ResponseDecodingTest, AJoinCountBeyondTheBodyIsAnUnderflow) {
    WireBody body;
    // Announces 268,435,456 entries and ends right there, so the very first count already exceeds
    // the body.
    body.Int32(0x10000000);
    EXPECT_THROW(Read(Answer(3).Body(body)), StreamUnderflow);
    WireBody cut;
    // A body that is well formed up to its last value: one user, 3 "amy", then the project and
    // session fields. This carries the reader past the first count to one much further in.
    cut.Int32(1).Int32(3).String("amy").Int32(1).String("p").Int32(44).String("s");
    for (int i = 0; i < 5; ++i)
        cut.Int32(0);
    cut.String("").Int32(3).String("amy").Int32(0).Int32(0).Int32(0).Int32(0).String("");
    for (int i = 0; i < 5; ++i)
        cut.Int64(0);
    // The last count is the largest int32_t, with nothing behind it. Multiplying it by an entry
    // size in 32-bit arithmetic would overflow, so a bounds check must not be done that way.
    cut.Int32(0).Int32(3).Int32(0x7FFFFFFF);
    EXPECT_THROW(Read(Answer(3).Body(cut)), StreamUnderflow);
}

// The list has no count in front, so the end of the body is its only end mark. Unlike the join
// body, an entry cut short is not an error: it is dropped, and the whole entries before it are
// kept.
TEST_F(ResponseDecodingTest, ADownloadListRunsToTheEndOfTheBody) {
    struct Case {
        const char* name;
        WireBody entries;
        std::vector<std::pair<std::string, int64_t>> files;
    };
    // An entry is a four-byte value, a name and a 64-bit size. In the third case "b" lacks its
    // size, so only "a" remains. In the last case the size is 4,294,967,301, which would shrink to
    // 5 if it passed through 32 bits.
    const std::vector<Case> cases = {
        {"ends after the ticket", WireBody(), {}},
        {"two whole entries",
         WireBody().Int32(0).String("a").Int64(1).Int32(0).String("b").Int64(2),
         {{"a", 1}, {"b", 2}}},
        {"an entry cut short",
         WireBody().Int32(0).String("a").Int64(1).Int32(0).String("b"),
         {{"a", 1}}},
        {"four gigabytes and more",
         WireBody().Int32(0).String("big").Int64((1LL << 32) + 5),
         {{"big", (1LL << 32) + 5}}},
    };
    for (const Case& test : cases) {
        WireBody body;
        // Host, port and ticket come first in each case; the entries are then added as raw bytes,
        // so a cut one stays cut.
        body.String("127.0.0.1").Int32(2121).String("ticket").Raw(test.entries.Data());
        auto response = Read(Answer(46).Body(body));
        // Casting to a reference throws std::bad_cast if the factory built another class, so no
        // null check is needed.
        auto& download = dynamic_cast<CDownloadResponse&>(*response);
        EXPECT_EQ(download.GetHost(), "127.0.0.1");
        EXPECT_EQ(download.GetPort(), 2121);
        EXPECT_EQ(download.GetTicket(), "ticket");
        // Copied into pairs because these can be compared and printed as a whole by the test
        // framework.
        std::vector<std::pair<std::string, int64_t>> files;
        for (const CDownloadResponse::File& file : download.GetFiles())
            files.emplace_back(file.name, file.size);
        EXPECT_EQ(files, test.files) << test.name;
    }
}

// The sink gets the body's own bytes, leading name included, and not a newly encoded version.
// Whoever receives them must therefore decode the layout of the answer.
TEST_F(ResponseDecodingTest, PermissionsAreHandedOnInTheEncodingTheyCameIn) {
    WireBody body;
    // After the name come two groups, each with its own count: two entries, "ann" and "bob", and
    // then one, "band".
    body.String("ann").Int32(2).Int32(4).String("ann").Bool(true).Int32(1).String("bob").Bool(
        false);
    body.Int32(1).Int32(2).String("band").Bool(true);
    auto response = Read(Answer(51).Body(body));
    response->Execute();
    std::string hex;
    for (uint8_t byte : body.Data()) {
        char pair[3];
        // Two lower-case digits for each byte, the form BufferHex uses, plus the terminator that
        // makes pair three characters long.
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    EXPECT_EQ(server.log.Lines(), (std::vector<std::string>{"FireOnPermissions " + hex}));
}

// Each part is a response of its own, and the file is what connects them: part 1 starts it and
// later parts add to it. They must be executed in the order of their numbers.
TEST_F(ResponseDecodingTest, AViewInPartsLandsInOneFile) {
    vsm::test::TempFolder folder;
    const std::string path = folder.file("view.xml");
    const char* parts[] = {"<project>", "<session/>", "</project>"};
    for (int32_t part = 1; part <= 3; ++part) {
        WireFrame frame = Answer(41, true, part, 3);
        // Later parts carry different values on purpose, to show that name and secure mode are
        // taken from part 1 only.
        if (part == 1)
            frame.String("ViewName", "Songs").Bool("SecureMode", true);
        else
            frame.String("ViewName", "ignored").Bool("SecureMode", false);
        frame.Body(WireBody().String(parts[part - 1]));
        auto response = Read(frame);
        auto& view = dynamic_cast<CFileSystemViewResponse&>(*response);
        // The path must be known before Execute, which does the writing; every part gets the same
        // one.
        view.SetFileLocator(path);
        view.Execute();
        if (part == 1) {
            EXPECT_EQ(view.GetViewName(), "Songs");
            EXPECT_TRUE(view.IsSecureMode());
        } else {
            // A later part reports an empty name and not "ignored", so a caller has to keep the
            // name from the first part.
            EXPECT_EQ(view.GetViewName(), "");
        }
    }
    // The three texts follow each other with no separator or length between them, so only the
    // characters of each body string reach the file.
    EXPECT_EQ(vsm::test::readFile(path), "<project><session/></project>");
}

TEST_F(ResponseDecodingTest, AViewThatCannotBeWrittenNamesItsFile) {
    auto response = Read(Answer(41).Body(WireBody().String("x")));
    auto& view = dynamic_cast<CFileSystemViewResponse&>(*response);
    // The folder doesn't exist, so the file can't be opened for writing whatever the body holds.
    view.SetFileLocator("/nonexistent-folder/view.xml");
    try {
        view.Execute();
        // Reached only if Execute returns normally. FAIL records the failure and returns from the
        // test, so the catch below doesn't swallow it.
        FAIL() << "no exception";
    } catch (const std::exception& error) {
        // The text must contain the full path, as the caller learns only from it which file was
        // meant.
        EXPECT_STREQ(error.what(), "Writing to file /nonexistent-folder/view.xml");
    }
}

} // namespace
