// Every request's frame against one written straight from the protocol's
// layout.
#include "foundation/PersistentMemoryBuffer.h"
#include "persistence/Status.h"
#include "tests/transactions/ReceivedFrame.h"
#include "tests/transactions/RecordingServer.h"
#include "tests/transactions/RequestCases.h"
#include "tests/transactions/StandInFixture.h"
#include "tests/transactions/WireFrame.h"
#include "transactions/AudioShopRequest.h"
#include "transactions/CancelRequest.h"
#include "transactions/CreateProjectFolderRequest.h"
#include "transactions/CreateSessionRequest.h"
#include "transactions/DownloadCompleteRequest.h"
#include "transactions/DownloadRequest.h"
#include "transactions/FileSystemViewRequest.h"
#include "transactions/GetPermissionsRequest.h"
#include "transactions/JoinSessionRequest.h"
#include "transactions/LoginRequest.h"
#include "transactions/ObjectIdRequest.h"
#include "transactions/RegisterCustomDataTypesReq.h"
#include "transactions/RequestUrlRequest.h"
#include "transactions/SetEncryptionKeyRequest.h"
#include "transactions/SetOwnershipRequest.h"
#include "transactions/SetPermissionsRequest.h"
#include "transactions/TimestampRequest.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using vsm::test::Bytes;
using vsm::test::FrameOf;
using vsm::test::RequestCase;
using vsm::test::RecordingServer;
using vsm::test::WireBody;
using vsm::test::WireFrame;

// User, session and transaction have different values, so a request that mixes up two of these
// fields can't match its expected header.
constexpr int32_t kUser = 7;
constexpr int32_t kSession = 12;
constexpr int32_t kTxn = 5;
// What the Mode property must hold while the status is APP_MODE_COLLABORATION; the next constant
// is its counterpart for APP_MODE_RECEIVE_DELIVERY.
constexpr int32_t kCollaboration = 0x434F4C20;
constexpr int32_t kReceiveDelivery = 0x52435620;
// The queue is part of the expected frame. The audio shop, download and download complete requests
// go to the session queue, the other cases to the system queue.
const char* const kSystemQueue = "q_com_vesmar_system_requests";
const char* const kSessionQueue = "q_com_vesmar_session_requests";
// Stands in the Application property when a folder view is not limited to one application.
const char* const kNullId = "{00000000-0000-0000-0000-000000000000}";
const char* const kObjectA = "{0000000a-0000-0000-0000-000000000001}";
const char* const kObjectB = "{0000000b-0000-0000-0000-000000000002}";
const char* const kObjectC = "{0000000c-0000-0000-0000-000000000003}";
const char* const kObjectD = "{0000000d-0000-0000-0000-000000000004}";

// The header every request carries, part 1 of 1.
WireFrame Header(const char* queue, int32_t type, int32_t mode = kCollaboration,
                 int32_t session = kSession) {
    // The defaults match SetSenderStatus, and MsgNum and TotalMsgs match the SetPart(1, 1) in
    // Sent. The join case overrides the session, because its header carries the session being
    // asked for, 44, and not the status's 12.
    WireFrame frame(queue);
    frame.Int32("MsgType", type)
        .Int32("UserId", kUser)
        .Int32("SessionId", session)
        .Int32("MsgNum", 1)
        .Int32("TotalMsgs", 1)
        .Int32("TxnNumber", kTxn)
        .Int32("Mode", mode);
    return frame;
}

// Part and transaction number are given before the message is built, since the header is written
// from them. The built message is a temporary that lives until FrameOf has copied its bytes out.
Bytes Sent(CRequest& request) {
    request.SetPart(1, 1);
    request.SetTxnNumber(kTxn);
    return FrameOf(*request.BuildMessage());
}

// The kind is a character code such as 'C' or 'M', which decides whether a LISTED_OBJECTS download
// picks the record up.
CDataNotificationRecord Record(const char* id, int32_t kind) {
    CDataNotificationRecord record;
    record.m_objectId = CId(id);
    record.m_type = kind;
    return record;
}

// The status every expected header is written for.
void SetSenderStatus() {
    // The status is one object shared by the whole process, so values left by an earlier test
    // would show up in the headers unless they are set again here.
    CStatus* status = CStatus::GetStatus();
    status->SetUserId(kUser);
    status->SetSessionId(kSession);
    status->SetUserName("ann");
    status->SetMode(APP_MODE_COLLABORATION);
}

// The server member is constructed before SetUp and destroyed after TearDown, so it is installed
// whenever a request asks for the product id or version.
class RequestBytesTest : public ::testing::Test {
protected:
    void SetUp() override { SetSenderStatus(); }
    // Some tests switch to the delivery mode, and the shared status would carry it into tests of
    // other fixtures. The user name needs no such step within this fixture, because SetUp writes
    // it again.
    void TearDown() override { CStatus::GetStatus()->SetMode(APP_MODE_COLLABORATION); }

    RecordingServer server;
};

// Every request of the protocol, made with the status of RequestBytesTest,
// and the frame it must write as part 1 of 1 of transaction kTxn.
std::vector<RequestCase> RequestCases() {
    // Static because the requests are given pointers to these objects and are made only after this
    // function has returned. Being static also lets lambdas without a capture use them.
    static DataNotificationList media = {Record(kObjectA, 'M'), Record(kObjectB, 'C')};
    // With a list, the expected body starts with false and then has a name and a flag for each
    // file, with no count in front. Without a list it is a single true.
    static TransferFileList files = {{"a.wav", true}, {"b.wav", false}};
    static CPersistentMemoryBuffer permissions(8192);
    // The buffer outlives the call, so it is emptied each time; otherwise a second call would add
    // the same values again behind the first ones.
    permissions.Truncate(0);
    // The same four values appear in the expected body of the "set permissions" case; change both
    // together.
    permissions << int32_t(1) << int32_t(4) << std::string("ann") << int32_t(0);
    static CPersistentMemoryBuffer ownership(8192);
    ownership.Truncate(0);
    // One four-byte value, which is why the "set ownership" case expects a BodySize of 4.
    ownership << int32_t(0x01020304);
    // The first field chooses the application: 0 here leads to the server's product id, 1 in the
    // filter below to the null id. The rest map in order to Modified 30, AllUsers 1, BitDepth 2
    // and SampleRate 4.
    CFileViewFilter filter{0, 30, 1, 2, 4};
    CFileViewFilter anyApplication{1, 0, 0, 0, 0};

    // Each row has a name for failure messages, a function that makes the request, and its frame.
    // Making it late matters, since the request then reads the status and the installed server of
    // the running test. The mirror size 0x100000000 needs 33 bits, so a 64-bit property cut to 32
    // bits would arrive as 0 and fail.
    return {
        {"login",
         [] { return std::make_unique<CLoginRequest>("ann", "0A22C62E4A30217AE92533C893D03C03"); },
         Header(kSystemQueue, 1)
             .String("UserName", "ann")
             .String("Password", "0A22C62E4A30217AE92533C893D03C03")
             .String("ProductVersion", "2.5.1")
             .Int32("Platform", 2)
             .String("ProductId", RecordingServer::kProductId)
             .String("VesmarVersion", "2.7.520.0")},
        {"join", [] { return std::make_unique<CJoinSessionRequest>(44); },
         Header(kSystemQueue, 2, kCollaboration, 44)},
        {"register custom type",
         [] { return std::make_unique<CRegisterCustomDataTypesReq>(CId(kObjectA)); },
         Header(kSystemQueue, 7).Body(WireBody().String(kObjectA))},
        {"cancel", [] { return std::make_unique<CCancelRequest>(38); },
         Header(kSystemQueue, 19).Int32("MsgTypeToCancel", 38).String("UserName", "ann")},
        {"object ids", [] { return std::make_unique<CObjectIdRequest>(); },
         Header(kSystemQueue, 23).String("UserName", "ann")},
        {"audio shop", [] { return std::make_unique<CAudioShopRequest>("a text"); },
         Header(kSessionQueue, 30).Body(WireBody().String("a text"))},
        {"timestamp", [] { return std::make_unique<CTimestampRequest>("ann"); },
         Header(kSystemQueue, 36).String("UserName", "ann")},
        {"create folder",
         [filter] { return std::make_unique<CCreateProjectFolderRequest>("Songs", 3, 9, filter); },
         Header(kSystemQueue, 38)
             .Int32("ParentId", 3)
             .String("Name", "Songs")
             .String("Application", RecordingServer::kProductId)
             .Int32("Modified", 30)
             .Int32("AllUsers", 1)
             .Int32("BitDepth", 2)
             .Int32("SampleRate", 4)},
        {"create session",
         [] {
             // The arguments after the name are parent 3, sample rate 2, bit depth 1 and
             // interleaving 0. The three info bytes go into the body as they are, and their count
             // travels apart from them in CustomInfoSize.
             return std::make_unique<CCreateSessionRequest>("Take 1", 3, 2, 1, 0,
                                                            std::vector<uint8_t>{9, 8, 7});
         },
         Header(kSystemQueue, 39)
             .String("ProductId", RecordingServer::kProductId)
             .String("SessionName", "Take 1")
             .Int32("ParentId", 3)
             .Int32("SampleRate", 2)
             .Int32("BitDepth", 1)
             .Int32("Interleaving", 0)
             .Int32("CustomInfoSize", 3)
             .Body(WireBody().Byte(9).Byte(8).Byte(7))},
        {"folder view, any application",
         [anyApplication] { return std::make_unique<CFileSystemViewRequest>(3, anyApplication); },
         Header(kSystemQueue, 40)
             .Int32("ParentId", 3)
             .String("Application", kNullId)
             .Int32("Modified", 0)
             .Int32("AllUsers", 0)
             .Int32("BitDepth", 0)
             .Int32("SampleRate", 0)},
        {"address", [] { return std::make_unique<CRequestUrlRequest>(3, 2); },
         Header(kSystemQueue, 42).Int32("NodeId", 3).Int32("UrlType", 2)},
        {"whole session", [] { return std::make_unique<CDownloadRequest>(nullptr, 0); },
         Header(kSessionQueue, 46).Body(WireBody().Int32(0x44534553))},
        {"media of a list",
         [] { return std::make_unique<CDownloadRequest>(&media, CDownloadRequest::MEDIA); },
         Header(kSessionQueue, 46)
             .Body(WireBody().Int32(0x444D4544).Int32(2).String(kObjectA).String(kObjectB))},
        {"media without a list", [] { return std::make_unique<CDownloadRequest>(); },
         Header(kSessionQueue, 46).Body(WireBody().Int32(0x444D4544).Int32(0))},
        {"download complete",
         [] { return std::make_unique<CDownloadCompleteRequest>(&files, 5, 0x100000000LL); },
         Header(kSessionQueue, 47)
             .Int64("MirrorBytes", 5)
             .Int64("MirrorUploadBytes", 0x100000000LL)
             .Body(WireBody().Bool(false).String("a.wav").Bool(true).String("b.wav").Bool(false))},
        {"download complete without a list",
         [] { return std::make_unique<CDownloadCompleteRequest>(nullptr, 0, 0); },
         Header(kSessionQueue, 47)
             .Int64("MirrorBytes", 0)
             .Int64("MirrorUploadBytes", 0)
             .Body(WireBody().Bool(true))},
        {"get permissions", [] { return std::make_unique<CGetPermissionsRequest>(3, 2); },
         Header(kSystemQueue, 50).Int32("NodeId", 3).Int32("PermissionType", 2)},
        {"set permissions",
         [] { return std::make_unique<CSetPermissionsRequest>(3, 2, &permissions); },
         Header(kSystemQueue, 52)
             .Int32("NodeId", 3)
             .Int32("PermissionType", 2)
             .Body(WireBody().Int32(1).Int32(4).String("ann").Int32(0))},
        {"set ownership", [] { return std::make_unique<CSetOwnershipRequest>(&ownership, 9); },
         Header(kSystemQueue, 62)
             .Int32("NewOwnerId", 9)
             .Int32("BodySize", 4)
             .Body(WireBody().Int32(0x01020304))},
        {"session key", [] { return std::make_unique<CSetEncryptionKeyRequest>("k3y"); },
         Header(kSystemQueue, 64).String("Key", "k3y")},
    };
}

// Compares whole frames, so a missing, extra or differently encoded property fails as surely as a
// wrong value. The loop goes on after a mismatch, and the case name tells which request it was.
TEST_F(RequestBytesTest, EveryRequestWritesTheProtocolsBytes) {
    for (const RequestCase& test : RequestCases()) {
        std::unique_ptr<CRequest> request = test.make();
        EXPECT_EQ(Sent(*request), test.expected.Encode()) << test.name;
    }
}

// The same requests sent to the stand-in server, which decodes them on its own.
class RequestDecodingTest : public vsm::test::StandInFixture {};

TEST_F(RequestDecodingTest, TheServerDecodesEveryRequestAsWritten) {
    // Without a connection nothing could arrive, so the test stops here and does not run into the
    // wait for the last request.
    ASSERT_TRUE(Connect());
    // This fixture doesn't derive from RequestBytesTest, so it sets the status itself. Doing so
    // after connecting makes these the values in force when the requests are made.
    SetSenderStatus();
    vsm::test::ExpectTheStandInDecodesEach(Stand(), RequestCases(), kTxn);
}

// Checks a small frame by its sizes and its property names, without the expected-frame writer that
// the table uses. Part 1 of 2 is chosen so that MsgNum and TotalMsgs differ.
TEST_F(RequestBytesTest, ATimestampRequestIsTheProtocolsExample) {
    CTimestampRequest request("ann");
    request.SetPart(1, 2);
    request.SetTxnNumber(kTxn);
    const Bytes frame = FrameOf(*request.BuildMessage());
    ASSERT_EQ(frame.size(), 181u);
    // The big-endian length in bytes 4 to 7 counts only what follows it: 0xAD is 173, and 173 plus
    // the 8 bytes up to its end gives the 181 checked above.
    EXPECT_EQ((Bytes{frame.begin() + 4, frame.begin() + 8}), (Bytes{0, 0, 0, 0xAD}));
    auto received = vsm::test::Receive(frame);
    for (const char* name :
         {"Mode", "MsgNum", "MsgType", "SessionId", "TotalMsgs", "TxnNumber", "UserId", "UserName"})
        EXPECT_TRUE(received->GetProperty(name)) << name;
    // Together with the eight names found above, this shows that the message has no further
    // property.
    EXPECT_EQ(received->GetPropertyCount(), 8u);
    EXPECT_EQ(received->GetInt32Property("Mode"), kCollaboration);
    EXPECT_EQ(received->GetInt32Property("TotalMsgs"), 2);
}

TEST_F(RequestBytesTest, TheModeIsReadWhenTheRequestIsSent) {
    CObjectIdRequest request;
    // Changed after the request is constructed and before its message is built. A mode remembered
    // by the constructor would still be the collaboration value and fail the check.
    CStatus::GetStatus()->SetMode(APP_MODE_RECEIVE_DELIVERY);
    auto message = request.BuildMessage();
    EXPECT_EQ(message->GetInt32Property("Mode"), kReceiveDelivery);
}

TEST_F(RequestBytesTest, TheProductVersionIsCutToTheVersion) {
    // The first three characters are dropped and the rest ends before a carriage return, so
    // "abc2.5.1\rjunk" leaves "2.5.1". Text with nothing after those three characters, or shorter
    // than them, gives an empty version and not an error.
    const std::pair<const char*, const char*> cases[] = {
        {"abc2.5.1\rjunk", "2.5.1"}, {"abc2.5.1", "2.5.1"}, {"", ""}, {"ab", ""}, {"abc\r", ""}};
    for (const auto& [given, sent] : cases)
        EXPECT_EQ(CLoginRequest::TrimProductVersion(given), sent) << given;
}

TEST_F(RequestBytesTest, ListedObjectsAreTakenOutOfTheCallersList) {
    // One record of each kind. The 'C' and 'U' records are requested and leave the list, while 'D'
    // and 'M' stay for the caller, so a caller must not expect its list unchanged afterwards.
    DataNotificationList changes = {Record(kObjectA, 'C'), Record(kObjectB, 'D'),
                                    Record(kObjectC, 'U'), Record(kObjectD, 'M')};
    CDownloadRequest request(&changes, CDownloadRequest::LISTED_OBJECTS);
    const Bytes sent = Sent(request);
    // The body has the list code, the number of ids taken and then the ids in the order of the
    // caller's list: A, then C.
    EXPECT_EQ(sent,
              Header(kSessionQueue, 46)
                  .Body(WireBody().Int32(0x444F424A).Int32(2).String(kObjectA).String(kObjectC))
                  .Encode());
    // Fatal on a mismatch, because the next two lines index the list. The remaining records must
    // also have kept their order.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].m_objectId, CId(kObjectB));
    EXPECT_EQ(changes[1].m_objectId, CId(kObjectD));
}

TEST_F(RequestBytesTest, ADeliveryReceiverSendsItsTicket) {
    // In this mode the user name in the status doubles as the ticket, so one text is expected in
    // both properties. SetUp has already stored "ann", which is replaced before any request is
    // made.
    CStatus::GetStatus()->SetMode(APP_MODE_RECEIVE_DELIVERY);
    CStatus::GetStatus()->SetUserName("KEYTEXT");
    // The makers return different request classes, so std::function converts each result to a
    // pointer to the common base.
    const std::pair<const char*, std::function<std::unique_ptr<CRequest>()>> cases[] = {
        {"join", [] { return std::make_unique<CJoinSessionRequest>(44); }},
        {"download", [] { return std::make_unique<CDownloadRequest>(); }},
        {"download complete",
         [] { return std::make_unique<CDownloadCompleteRequest>(nullptr, 0, 0); }},
    };
    for (const auto& [name, make] : cases) {
        // The request is a temporary that is gone after this statement; the message must not
        // depend on it when its properties are read below.
        auto message = make()->BuildMessage();
        EXPECT_EQ(message->GetStringProperty("UserName"), "KEYTEXT") << name;
        EXPECT_EQ(message->GetStringProperty("Ticket"), "KEYTEXT") << name;
    }
}

} // namespace
