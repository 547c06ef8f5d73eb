// The post transaction against a small in-test collaboration peer (tickets,
// held bytes, commits) and the C++ media peer: what it asks, what it uploads
// and how, and what it reports on every way out.
#include "transactions/PostTxn.h"

#include "foundation/ErrorCodes.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/SpoolFile.h"
#include "persistence/PostSpool.h"
#include "persistence/PrefCipher.h"
#include "persistence/SpoolObjAdaptor.h"
#include "persistence/Status.h"
#include "tests/support/Eventually.h"
#include "tests/support/MediaPeer.h"
#include "tests/support/MirrorFtpServer.h"
#include "tests/support/ScopedNetworkPrefs.h"
#include "tests/support/ScopedTestLog.h"
#include "tests/transactions/EngineFixture.h"
#include "tests/transactions/GateTxn.h"
#include "tests/transactions/ReceivedFrame.h"
#include "tests/transactions/TransferBytes.h"
#include "transactions/MessageFactories.h"
#include "transactions/PostCompleteRequest.h"
#include "transactions/PostRequest.h"
#include "transactions/PostResponse.h"
#include "transactions/TxnErrors.h"
#include "transport/ActiveCacheMirror.h"
#include "transport/CacheMirrorConfig.h"
#include "transport/FtpWrapper.h"
#include "transport/IFtpWrapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace vsm::test {
namespace {

// The ticket doubles as the name under which the change spool is stored on the media peer, so
// tests look for the upload with peer.File(kPostTicket).
constexpr const char* kPostTicket = "P0ST-T1CKET-0001";
// SetUp makes this the session key, and the expected media bytes are enciphered with the same
// text.
constexpr const char* kPostKeyText = "TRACK7";
constexpr const char* kSessionQueue = "q_com_vesmar_session_requests";
// The code the in-test peer gives a commit that does not claim all files, unless a test sets
// commitFailure. The cast is needed because the value is beyond the positive range of int32_t.
constexpr int32_t kIncompleteCode = static_cast<int32_t>(0x8804011A);

// The facade as the post sees it: every report one line.
class PostRecorder : public RecordingServer {
public:
    void FireOnPostStart(bool started) override { posts.Add(Line("FireOnPostStart", started)); }
    // The spool's path ends the line, so a comparison also proves that the report hands back the
    // post's own spool. Success has an empty text, which leaves two spaces: "FireOnPostComplete
    // 0x0  <path>".
    void FireOnPostComplete(int32_t code, const char* text, CPostSpool* spool) override {
        posts.Add(Line("FireOnPostComplete", Hex(code), text,
                       spool ? spool->GetChangeSpoolPath() : std::string("none")));
    }
    // The number is stored before the line is added, so a test woken by the line reads the new
    // number. It stays out of the line because it is not known beforehand.
    void SetPostTxnNumber(int32_t number) override {
        lastPostNumber = number;
        posts.Add("SetPostTxnNumber");
    }
    void IncrementPostCount() override { posts.Add("IncrementPostCount"); }

    // Kept apart from the base class's log, so whole-log comparisons see the post's reports and
    // nothing else.
    CallLog posts;
    std::atomic<int32_t> lastPostNumber{0};
};

// The media-server client whose goodbye (QUIT) waits until the test lets it
// go: the post then stands between its uploads and its commit.
class QuitHeldClient : public IFtpWrapper {
public:
    // Wraps a real client, so the traffic to the media peer is genuine. The promise is held by
    // reference and has to outlive this client.
    QuitHeldClient(std::promise<void>& quitting, std::shared_future<void> release)
        : m_client(CreateFtpWrapper()), m_quitting(quitting), m_release(std::move(release)) {}
    void Connect(const std::string& host, const std::string& ticket, uint16_t port) override {
        m_client->Connect(host, ticket, port);
    }
    // Announces the goodbye, then blocks the calling thread until the test releases it. A promise
    // takes its value once, so a second goodbye on the same promise would throw.
    void Disconnect() override {
        m_quitting.set_value();
        m_release.wait();
        m_client->Disconnect();
    }
    // Passed on without the wait, so a forced end is not held up by the gate.
    void ForcefulDisconnect() override { m_client->ForcefulDisconnect(); }
    void SendSTOR(const std::string& name) override { m_client->SendSTOR(name); }
    void SendAPPE(const std::string& name) override { m_client->SendAPPE(name); }
    int32_t SendRETR(const std::string& name, int64_t offset) override {
        return m_client->SendRETR(name, offset);
    }
    void SendLove() override { m_client->SendLove(); }
    size_t SendChunk(const void* bytes, size_t count) override {
        return m_client->SendChunk(bytes, count);
    }
    size_t RcvChunk(void* buffer, size_t room) override { return m_client->RcvChunk(buffer, room); }
    int32_t CloseRemoteFile() override { return m_client->CloseRemoteFile(); }
    void CancelTransfer() override { m_client->CancelTransfer(); }

private:
    std::unique_ptr<IFtpWrapper> m_client;
    std::promise<void>& m_quitting;
    std::shared_future<void> m_release;
};

class QuitHeldPostTxn : public CPostTxn {
public:
    // The base gets the same fixed arguments as a default QueuePost: not encrypted, no mirror.
    QuitHeldPostTxn(std::unique_ptr<CPostSpool> spool, std::promise<void>& quitting,
                    std::shared_future<void> release)
        : CPostTxn(std::move(spool), false, "a comment", false), m_quitting(quitting),
          m_release(std::move(release)) {}

protected:
    // Replaces the client the post would make for its uploads. Clients made here share one
    // promise, so a post that opened a second one could not say goodbye twice.
    IFtpWrapper* CreateClient() override { return new QuitHeldClient(m_quitting, m_release); }

private:
    // Belongs to the test, which must wait for the post to end before the promise goes out of
    // scope.
    std::promise<void>& m_quitting;
    std::shared_future<void> m_release;
};

// The clock a test moves, and how often it was read: once a failed attempt
// has handed over to its retry, only the retry's pause reads it, again and
// again while it stands still. Shared with the posts that read it, so that a
// retry the test leaves behind (an assertion that ends it early) never reads
// a clock that is gone.
struct TestClock {
    // In milliseconds, as tests add kRetryPauseMs to it. Both fields are atomic because the test's
    // thread moves the clock while the engine's thread reads it.
    std::atomic<int64_t> now{1000};
    std::atomic<int> reads{0};
};

// A post on a clock the test moves: its retries pause on the same clock.
class ClockedPostTxn : public CPostTxn {
public:
    ClockedPostTxn(std::unique_ptr<CPostSpool> spool, std::shared_ptr<TestClock> clock)
        : CPostTxn(std::move(spool), false, "a comment", false) {
        // The function owns a share of the clock, not a reference to it. Counting each read lets a
        // test tell that a pause has begun without sleeping.
        SetClock([clock = std::move(clock)] {
            ++clock->reads;
            return clock->now.load();
        });
    }
};

// What the in-test peer was asked, one decoded line per request.
struct PostRequestSeen {
    int32_t type = 0;
    int32_t txn = 0;
    std::string text;
};

// Turns a request into one comparable line: a ticket request gives its names joined by commas, a
// commit gives for example "all ticket=1 0000=1 mirror=0". It consumes the body, so it can be
// called once per request.
std::string Decode(CStreamMessage& request) {
    std::string text;
    if (request.GetInt32Property("MsgType") == MSGTYPE_POST) {
        const int32_t count = request.ReadBodyInt32();
        for (int32_t i = 0; i < count; ++i)
            text += (i ? "," : "") + request.ReadBodyString();
        return text;
    }
    text = request.ReadBodyBool() ? "all" : "incomplete";
    // A commit carries no count, so names and flags are read in pairs until the body ends.
    while (request.GetBodyBytesLeft() > 0) {
        const std::string name = request.ReadBodyString();
        // Media names are cut to four digits. The ids used here start with zeros, so each file
        // shows as "0000" and the files are told apart by their position alone.
        text += " " + (name == kPostTicket ? std::string("ticket") : name.substr(0, 4)) + "=" +
                (request.ReadBodyBool() ? "1" : "0");
    }
    return text + " mirror=" + std::to_string(request.GetInt64Property("MirrorBytes"));
}

class PostTxnTest : public EngineFixture {
protected:
    // The base set-up comes first because the message manager is used right after it. The
    // answering function is installed last, when the ticket, key and timeouts it works with are in
    // place.
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_EQ(GetMessageManager()->AddConsumers({{kSessionQueue, &queue, ""}}), 0);
        peer.AddTicket(kPostTicket);
        SetUnsavedSessionKey(GetPrefCipher(), kPostKeyText);
        // Short timeouts let the tests of a silent server reach their end quickly. Tests that must
        // not run into the commit's timeout raise it to 30 themselves.
        prefs->m_mediadRspTimeout = 2;
        prefs->m_rcvTimeout = 2;
        prefs->m_sendTimeout = 2;
        prefs->m_postCompleteRspTimeout = 1;
        // Without retries a failure is reported at once; tests about retries raise this.
        prefs->m_ftpRetries = 0;
        Answer([this](CStreamMessage& request) { return Serve(request); });
    }

    // The peer's side of the exchange: a ticket with what the media peer
    // holds of each named file, then the commit's answer.
    std::vector<Frame> Serve(CStreamMessage& request) {
        // The type is read and the body decoded before the lock is taken, because both belong to
        // this request alone.
        const int32_t type = request.GetInt32Property("MsgType");
        const std::string text = Decode(request);
        // Holds back what the commit's outcome queues (a retry, a resend), so
        // that it waits in the queue.
        if (type == MSGTYPE_POST_COMPLETE && blockOnCommit)
            Handler().BlockNormalTxns();
        // Guards the list of requests and the withheld answers against the test's thread. The
        // mutex is not recursive, so nothing below may call Seen() or SendWithheld().
        std::lock_guard lock(m_mutex);
        // Recorded before any fault is applied, so WaitForSeen also counts requests that get no
        // answer.
        m_seen.push_back({type, request.GetInt32Property("TxnNumber"), text});
        if (type == MSGTYPE_POST) {
            // With ticketsToAnswer at 1 the first request is answered and later ones meet silence;
            // at -1 the countdown is skipped and none is refused for its sake.
            if (withholdTicket || ticketsToAnswer == 0)
                return {};
            if (ticketsToAnswer > 0)
                --ticketsToAnswer;
            WireBody body;
            // The body starts with host, port and ticket, followed by a name and a byte count for
            // each media file.
            body.String("127.0.0.1").Int32(peer.Port()).String(kPostTicket);
            int32_t count = 0;
            // The search starts at the first comma and so skips the change spool's entry, "Unknown
            // at this time". A post without media has no comma and yields a FileCount of 0.
            for (size_t at = text.find(','); at != std::string::npos; at = text.find(',', at + 1)) {
                // A media name is the 32 hex digits of its id, so the next comma stands right
                // after it.
                const std::string name = text.substr(at + 1, 32);
                // Tells the post where to resume: with 20000 bytes of a file on disk, the answer
                // says 20000 and the upload goes on from there.
                body.String(name).Int64(HeldBytes(name));
                ++count;
            }
            const bool inParts = secondTicketPart != SecondTicketPart::None;
            // The first part carries the full ticket even when a second part follows, so a post
            // that did not wait for the second would have all it needs to start uploading.
            Frame ticket = AnswerTo(request, MSGTYPE_POST, true, 1, inParts ? 2 : 1)
                               .Int32("FileCount", count)
                               .Body(body)
                               .Encode();
            if (inParts) {
                const bool refusing = secondTicketPart == SecondTicketPart::Refusing;
                WireFrame second = AnswerTo(request, MSGTYPE_POST, !refusing, 2, 2);
                if (refusing)
                    second.Int32("ErrorCode", kRefusedTicketCode).String("Reason", "no room");
                else
                    second.Int32("FileCount", 0);
                // The repeated first part puts the sequence out of turn: 1, 1, 2 instead of 1, 2.
                if (secondTicketPart == SecondTicketPart::FirstRepeated)
                    return {ticket, ticket, second.Encode()};
                return {ticket, second.Encode()};
            }
            // The answer is built before it is held back, so it can be sent later just as it would
            // have gone out. When two are withheld, the later one replaces the earlier.
            if (ticketsToWithhold > 0) {
                --ticketsToWithhold;
                m_withheldTicket = ticket;
                return {};
            }
            // Both frames leave together, so the commit's success arrives before the post has
            // asked for its commit.
            if (commitAnsweredWithTicket)
                return {ticket, AnswerTo(request, MSGTYPE_POST_COMPLETE).Encode()};
            return {ticket};
        }
        // Success needs a commit that claims all files and no commitFailure. A set commitFailure
        // wins over either claim; otherwise an incomplete commit gets kIncompleteCode.
        Frame answer =
            text.rfind("all", 0) == 0 && commitFailure == 0
                ? AnswerTo(request, MSGTYPE_POST_COMPLETE).Encode()
                : FailureTo(request, MSGTYPE_POST_COMPLETE,
                            commitFailure ? commitFailure : kIncompleteCode, "incomplete")
                      .Encode();
        // The request is already recorded here, so a test can wait until the commit has been asked
        // and then decide when its answer goes out.
        if (commitsToWithhold > 0) {
            --commitsToWithhold;
            m_withheld = answer;
            return {};
        }
        return {answer};
    }
    // Looks at what is really on the media peer's disk. A missing file sets the error code instead
    // of throwing and counts as 0 bytes held.
    int64_t HeldBytes(const std::string& name) const {
        std::error_code error;
        const auto size = std::filesystem::file_size(stored.file(name + ".inc"), error);
        return error ? 0 : static_cast<int64_t>(size);
    }
    // Returns a copy, so the caller can look through it while the engine's threads add further
    // requests.
    std::vector<PostRequestSeen> Seen() {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }
    std::vector<std::string> SeenTexts() {
        std::vector<std::string> texts;
        for (const PostRequestSeen& seen : Seen())
            texts.push_back(std::to_string(seen.type) + " " + seen.text);
        return texts;
    }
    void ClearSeen() {
        std::lock_guard lock(m_mutex);
        m_seen.clear();
    }
    // Returns false when no commit answer was held back. The answer stays stored after it is sent.
    bool SendWithheld() {
        std::lock_guard lock(m_mutex);
        return m_withheld && responder.Send(*m_withheld);
    }
    // The same for a held-back ticket, which has a slot of its own so that a test can withhold
    // both and choose the order they arrive in.
    bool SendWithheldTicket() {
        std::lock_guard lock(m_mutex);
        return m_withheldTicket && responder.Send(*m_withheldTicket);
    }

    // A post of one created object and the given media, as the library hands
    // it over: written, kept and closed.
    struct Media {
        CId id;
        std::string bytes;
        // Stored as flag 1 in the record. Such a file goes up unenciphered even when the session
        // is encrypted.
        bool flagged = false;
    };
    // Writes one created object and a record for each media file. The result holds the change
    // spool's path first and the media spool's path second.
    std::pair<std::string, std::string> WritePost(const std::vector<Media>& media) {
        CPersistentMemoryBuffer data(64);
        // The record points at this buffer rather than owning a copy, so the buffer has to live
        // until the record is written. The 13 bytes are "object stream" without its terminator.
        data.Write("object stream", 1, 13);
        CSpoolObject created;
        created.m_objectId = CId(0xC0, 0, 0, 1);
        created.m_type = DATA_CREATE_START;
        created.m_data = &data;
        CPostSpool post;
        EXPECT_EQ(post.WriteRecord(created), 0);
        for (const Media& file : media) {
            // Named after the id, so writing a post with the same media again replaces the file of
            // the earlier round.
            const std::string path = local.file(file.id.ToHexString() + ".wav");
            writeFile(path, file.bytes);
            CSpoolObject record;
            record.m_objectId = file.id;
            record.m_type = DATA_SPOOL_MEDIA_FILE;
            record.m_mediaFileName = "take.wav";
            record.m_mediaFilePath = path;
            record.m_flags = file.flagged ? 1 : 0;
            EXPECT_EQ(post.WriteRecord(record), 0);
        }
        // Kept before it is closed, because QueuePost opens the two files again by their paths.
        post.Keep();
        post.Close();
        return {post.GetChangeSpoolPath(), post.GetMediaSpoolPath()};
    }
    // Queues a post of the pair; returns its number.
    int32_t QueuePost(const std::pair<std::string, std::string>& spool, bool encrypted = false,
                      bool useMirror = false) {
        // The handler has the transaction from here on, and it may end at any time. Tests
        // therefore hold on to its number, not to the pointer.
        auto* txn = new CPostTxn(std::make_unique<CPostSpool>(spool.first, spool.second), encrypted,
                                 "a comment", useMirror);
        return Handler().QueueTxn(txn);
    }
    // The final report comes while the handler is still ending the post. Waiting for idle before
    // counting reports or requests makes sure that a wrong extra one would be in the log.
    bool WaitIdle(std::chrono::milliseconds limit = std::chrono::milliseconds(15000)) {
        return vsm::test::Eventually([this] { return !Handler().IsBusy(); },
                                     static_cast<int>(limit.count()));
    }
    // Counts from the last ClearSeen, so a test that loops has to clear the list or remember its
    // earlier size.
    bool WaitForSeen(size_t count) {
        return vsm::test::Eventually([&] { return Seen().size() >= count; });
    }
    std::vector<std::string> Outcomes() { return recorder.posts.Matching("FireOnPostComplete"); }

    ScopedNetworkPrefs prefs;
    // Must stand before peer, which is initialized from this folder's path; members are
    // initialized in the order they are declared.
    TempFolder stored;
    TempFolder local;
    MediaPeer peer{stored.path()};
    PostRecorder recorder;
    // Faults of the in-test peer; set before the post is queued.
    bool withholdTicket = false;
    int ticketsToAnswer = -1; // -1: every one
    // Counts down with each commit, so 1 leaves the first unanswered and answers the second.
    // ticketsToWithhold works the same way.
    int commitsToWithhold = 0;
    int ticketsToWithhold = 0;
    // 0 lets the commit's own claim decide the answer.
    int32_t commitFailure = 0;
    // A commit's success sent right behind the ticket, before the commit
    // was asked.
    bool commitAnsweredWithTicket = false;
    // The ticket answered in two parts, the second refusing the post or
    // adding nothing.
    // The second part refusing, adding nothing, or adding nothing after the
    // first part came twice.
    enum class SecondTicketPart { None, Refusing, Empty, FirstRepeated };
    SecondTicketPart secondTicketPart = SecondTicketPart::None;
    static constexpr int32_t kRefusedTicketCode = static_cast<int32_t>(0x88040120);
    // Atomic, unlike the plain fields above, because Serve reads it before it takes the lock.
    std::atomic<bool> blockOnCommit{false};

private:
    // Guards the three members below, which the peer's side fills and the test's thread reads.
    std::mutex m_mutex;
    std::vector<PostRequestSeen> m_seen;
    std::optional<Frame> m_withheld;
    std::optional<Frame> m_withheldTicket;
};

// Ids for the media files. The name kFlagged is no promise: a file is flagged by its Media entry,
// and some tests post this id without the flag.
const CId kTake(0xA, 0, 0, 1);
const CId kFlagged(0xB, 0, 0, 2);
const CId kEmpty(0xC, 0, 0, 3);

// The 32 digits used as a media file's name in requests and, with ".inc" added, on the media peer.
std::string Hex(const CId& id) {
    return id.ToHexString();
}

// Runs the same post plain and encrypted, so the difference lies in the stored media alone. The
// change spool is expected to match its local file in both rounds.
TEST_F(PostTxnTest, APostUploadsTheChangeSpoolAndItsMediaThenCommits) {
    const std::string take = RandomBytes(70000, 1);
    const std::string flagged = RandomBytes(301, 2);
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        recorder.posts.Clear();
        const auto spool = WritePost({{kTake, take}, {kFlagged, flagged, true}, {kEmpty, ""}});
        const int32_t number = QueuePost(spool, encrypted);
        ASSERT_TRUE(recorder.posts.WaitFor("FireOnPostComplete"));
        ASSERT_TRUE(WaitIdle());
        // The complete log is compared, so a second outcome, a missing start or an unexpected new
        // number would fail as well.
        EXPECT_EQ(recorder.posts.Lines(),
                  (std::vector<std::string>{"FireOnPostStart 1", "IncrementPostCount",
                                            "FireOnPostComplete 0x0  " + spool.first}));
        const std::vector<PostRequestSeen> seen = Seen();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].text,
                  "Unknown at this time," + Hex(kTake) + "," + Hex(kFlagged) + "," + Hex(kEmpty));
        // An empty file counts as uploaded too: three media files give three flags of 1 beside the
        // ticket's.
        EXPECT_EQ(seen[1].text, "all ticket=1 0000=1 0000=1 0000=1 mirror=0");
        EXPECT_EQ(seen[0].txn, number);
        EXPECT_EQ(seen[1].txn, number);
        // The change spool goes plain under the ticket; media under "<hex>.inc",
        // enciphered when the session is, unless flagged.
        EXPECT_EQ(peer.File(kPostTicket), readFile(spool.first));
        EXPECT_EQ(peer.File(Hex(kTake) + ".inc"), encrypted ? Encipher(take, kPostKeyText) : take);
        EXPECT_EQ(peer.File(Hex(kFlagged) + ".inc"), flagged);
        // An empty file is compared with the enciphered form of no bytes, without assuming that
        // this is empty too.
        EXPECT_EQ(peer.File(Hex(kEmpty) + ".inc"), encrypted ? Encipher("", kPostKeyText) : "");
        // The library's files outlive the transaction.
        EXPECT_TRUE(std::filesystem::exists(spool.first));
        EXPECT_TRUE(std::filesystem::exists(spool.second));
        // Without this the second round would be told that the server already holds these files,
        // and would resume or skip them instead of uploading them.
        std::filesystem::remove(stored.file(Hex(kTake) + ".inc"));
        std::filesystem::remove(stored.file(Hex(kFlagged) + ".inc"));
        std::filesystem::remove(stored.file(Hex(kEmpty) + ".inc"));
        ClearSeen();
    }
}

TEST_F(PostTxnTest, AResumedPostAppendsWhatTheServerLacksAndSkipsWhatItHolds) {
    const std::string take = RandomBytes(50000, 3);
    const std::string whole = RandomBytes(900, 4);
    // The peer holds 20000 of 50000 bytes of the first file and the whole 900 of the second, so
    // 30000 bytes are left to send, all of one file.
    peer.PutFile(Hex(kTake) + ".inc", take.substr(0, 20000));
    peer.PutFile(Hex(kFlagged) + ".inc", whole);
    peer.ClearCommands();
    QueuePost(WritePost({{kTake, take}, {kFlagged, whole}}));
    ASSERT_TRUE(recorder.posts.WaitFor("FireOnPostComplete"));
    // The first 23 characters end after "0x0 ", which checks the code and leaves out the spool's
    // path, since this test does not keep it.
    EXPECT_EQ(Outcomes().front().substr(0, 23), "FireOnPostComplete 0x0 ");
    EXPECT_EQ(peer.File(Hex(kTake) + ".inc"), take);
    EXPECT_EQ(peer.File(Hex(kFlagged) + ".inc"), whole);
    // Filters the commands down to those that send files. The change spool starts afresh with
    // STOR, the partial file is continued with APPE, and the complete one has no command at all.
    std::vector<std::string> stores;
    for (const std::string& command : peer.Commands())
        if (command.rfind("STOR", 0) == 0 || command.rfind("APPE", 0) == 0)
            stores.push_back(command);
    EXPECT_EQ(stores, (std::vector<std::string>{std::string("STOR ") + kPostTicket,
                                                "APPE " + Hex(kTake) + ".inc"}));
}

TEST_F(PostTxnTest, FailedUploadsAreRetriedThenReportedOnceWithTheFilesKept) {
    // No ping thread runs, so the server is not known to answer; failures are
    // reported all the same.
    ASSERT_FALSE(GetMessageManager()->IsPingThreadRunning());
    ASSERT_FALSE(GetMessageManager()->IsServerResponding());
    // Two retries make three attempts, each with a ticket request and a commit, so six requests in
    // total.
    prefs->m_ftpRetries = 2;
    peer.SetFaults({.failCompletion = true});
    const auto spool = WritePost({{kTake, RandomBytes(1000, 5)}});
    QueuePost(spool);
    ASSERT_TRUE(recorder.posts.WaitFor("FireOnPostComplete"));
    ASSERT_TRUE(WaitIdle());
    const std::vector<std::string> texts = SeenTexts();
    const std::string ticketRequest = "44 Unknown at this time," + Hex(kTake);
    // The server is told of a failed attempt too: the commit goes out as incomplete with both
    // files marked 0.
    const std::string incomplete = "45 incomplete ticket=0 0000=0 mirror=0";
    EXPECT_EQ(texts, (std::vector<std::string>{ticketRequest, incomplete, ticketRequest, incomplete,
                                               ticketRequest, incomplete}));
    // The first attempt keeps the number it was queued with, so three attempts announce two new
    // numbers.
    EXPECT_EQ(recorder.posts.Matching("SetPostTxnNumber").size(), 2u);
    // The code and the word in brackets are the in-test peer's answer to the incomplete commit;
    // the text before them is the post's own.
    EXPECT_EQ(Outcomes(), (std::vector<std::string>{
                              "FireOnPostComplete 0x8804011A The upload failed after 3 attempts: "
                              "the media server did not confirm an upload (incomplete) " +
                              spool.first}));
    EXPECT_TRUE(std::filesystem::exists(spool.first));
    EXPECT_TRUE(std::filesystem::exists(spool.second));
}

// A failed attempt is not asked again at once: the retry waits its pause,
// the log says why it retries, and it goes on once the pause is over.
TEST_F(PostTxnTest, ARetryWaitsItsPauseAfterAFailureThatTheLogNames) {
    // The fixture's log, which outlives the engine's threads: a log of the
    // test's own would replace it under threads that write to it.
    const ScopedTestLog& log = testLog;
    // The clock stands still until the test moves it, so the pause cannot run out while the checks
    // below are made.
    const auto clock = std::make_shared<TestClock>();
    prefs->m_ftpRetries = 1;
    peer.SetFaults({.failCompletion = true});
    const auto spool = WritePost({{kTake, RandomBytes(1000, 21)}});
    Handler().QueueTxn(
        new ClockedPostTxn(std::make_unique<CPostSpool>(spool.first, spool.second), clock));
    // Waits for the log line with its attempt count and its reason, which come before any outcome
    // is reported.
    ASSERT_TRUE(vsm::test::Eventually([&] {
        return log.Text().find("Post attempt 1 of 2 failed: the media server did not confirm an "
                               "upload; retrying in 2 s") != std::string::npos;
    })) << log.Text();
    ASSERT_TRUE(recorder.posts.WaitFor("SetPostTxnNumber"));
    // The retry has taken the handler and waits on the stopped clock.
    ASSERT_TRUE(vsm::test::Eventually([&] { return Handler().IsBusy(); }));
    // The two requests are the first attempt's ticket and commit; a retry that had skipped its
    // pause would have added a third.
    EXPECT_EQ(Seen().size(), 2u) << "the retry asks nothing during its pause";
    EXPECT_TRUE(Outcomes().empty());

    // The handler may be busy still ending the first attempt, the retry not yet
    // having read the clock its pause counts from: the clock moves on a pause
    // at a time until the retry is over.
    ASSERT_TRUE(vsm::test::Eventually([&] {
        clock->now += CPostTxn::kRetryPauseMs;
        return !Outcomes().empty();
    }));
    ASSERT_TRUE(WaitIdle());
    // Two attempts of two requests each.
    EXPECT_EQ(Seen().size(), 4u);
    EXPECT_EQ(Outcomes(), (std::vector<std::string>{
                              "FireOnPostComplete 0x8804011A The upload failed after 2 attempts: "
                              "the media server did not confirm an upload (incomplete) " +
                              spool.first}));
}

// A retry ended during its pause, by the user or by the lost link, asks the
// server nothing more and tells its outcome once. It is ended only once it
// pauses: the post's new number is told before the retry is queued, and a
// cancel of that number in between finds nothing to cancel.
TEST_F(PostTxnTest, ARetryEndedDuringItsPauseAsksNothingMoreAndReportsOnce) {
    // The lost link comes last because the loop does not restore it, and a post queued afterwards
    // would meet no link.
    const struct {
        const char* what;
        bool cancel;
    } cases[] = {{"cancelled", true}, {"the link lost", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto clock = std::make_shared<TestClock>();
        prefs->m_ftpRetries = 1;
        peer.SetFaults({.failCompletion = true});
        // The logs are not cleared between the two cases, so each case measures against the counts
        // it starts from.
        const size_t seenBefore = Seen().size();
        const size_t outcomesBefore = Outcomes().size();
        const size_t numbersBefore = recorder.posts.Matching("SetPostTxnNumber").size();
        const auto spool = WritePost({{kTake, RandomBytes(500, 31)}});
        Handler().QueueTxn(
            new ClockedPostTxn(std::make_unique<CPostSpool>(spool.first, spool.second), clock));
        ASSERT_TRUE(vsm::test::Eventually(
            [&] { return recorder.posts.Matching("SetPostTxnNumber").size() > numbersBefore; }));
        // Handed over: the reads from here on are the retry's pause, which
        // takes its due from the clock and then looks at it until it is due.
        const int readsAtHandOver = clock->reads.load();
        ASSERT_TRUE(
            vsm::test::Eventually([&] { return clock->reads.load() >= readsAtHandOver + 2; }));
        EXPECT_EQ(Seen().size(), seenBefore + 2) << "the retry asks nothing during its pause";
        // The cancel needs the number last announced, which belongs to the retry and not to the
        // post as first queued.
        if (c.cancel)
            EXPECT_TRUE(Handler().CancelTxn(recorder.lastPostNumber));
        else
            GetMessageManager()->Disconnect();
        // The clock is moved on even though the retry should have ended. A retry that ignored its
        // end would then finish its pause and give itself away by asking for a ticket.
        ASSERT_TRUE(vsm::test::Eventually([&] {
            clock->now += CPostTxn::kRetryPauseMs;
            return Outcomes().size() > outcomesBefore && !Handler().IsBusy();
        }));
        EXPECT_EQ(Seen().size(), seenBefore + 2) << "the retry asked nothing";
        EXPECT_EQ(Outcomes().size(), outcomesBefore + 1) << "one outcome";
        // A cancel has a fixed code and text. For the lost link the check goes no further than a
        // failure code, one that starts with 0x8.
        if (c.cancel)
            EXPECT_EQ(Outcomes().back(), "FireOnPostComplete 0x40103 Cancelled " + spool.first);
        else
            EXPECT_EQ(Outcomes().back().rfind("FireOnPostComplete 0x8", 0), 0u)
                << Outcomes().back();
    }
}

// The engine going away (the services destroyed) while a retry waits its
// pause ends the pause at once rather than waiting it out.
TEST_F(PostTxnTest, ARetryPausingWhenTheEngineGoesEndsItsPause) {
    const auto clock = std::make_shared<TestClock>();
    prefs->m_ftpRetries = 1;
    peer.SetFaults({.failCompletion = true});
    const auto spool = WritePost({{kTake, RandomBytes(500, 41)}});
    Handler().QueueTxn(
        new ClockedPostTxn(std::make_unique<CPostSpool>(spool.first, spool.second), clock));
    ASSERT_TRUE(recorder.posts.WaitFor("SetPostTxnNumber"));
    // Same measure as in the test before: two more reads mean that the retry stands in its pause.
    const int readsAtHandOver = clock->reads.load();
    ASSERT_TRUE(vsm::test::Eventually([&] { return clock->reads.load() >= readsAtHandOver + 2; }));
    std::atomic<bool> destroyed{false};
    // The destruction blocks its caller until it is done, so it runs on a thread of its own and
    // leaves the test free to watch it and to move the clock.
    std::thread destroying([&] {
        DestroyTxnHandler();
        destroyed = true;
    });
    // Noted while the clock still stands. If this comes out true, the pause was broken off and did
    // not run out.
    const bool ended = vsm::test::Eventually([&] { return destroyed.load(); });
    // Released in any case, so that the thread can be joined.
    vsm::test::Eventually([&] {
        clock->now += CPostTxn::kRetryPauseMs;
        return destroyed.load();
    });
    // Joined before the result is checked, because leaving the test with a joinable thread would
    // terminate the program.
    destroying.join();
    EXPECT_TRUE(ended) << "the destruction waited for the retry's pause";
}

TEST_F(PostTxnTest, TheRetryTakesThePostsNumberAndCancelsUnderIt) {
    prefs->m_ftpRetries = 2;
    peer.SetFaults({.failCompletion = true});
    // The first attempt gets its ticket and fails on its uploads. The retry's ticket request stays
    // unanswered, which keeps the retry running long enough to be cancelled.
    ticketsToAnswer = 1;
    const auto spool = WritePost({{kTake, RandomBytes(1000, 12)}});
    const int32_t first = QueuePost(spool);
    // The third request is the retry's ticket request, after the first attempt's ticket request
    // and commit.
    ASSERT_TRUE(WaitForSeen(3));
    ASSERT_TRUE(recorder.posts.WaitFor("SetPostTxnNumber"));
    const int32_t retry = recorder.lastPostNumber;
    EXPECT_NE(retry, first);
    EXPECT_EQ(Seen()[2].txn, retry);
    // Once the retry has taken over, the old number stands for nothing and cancelling it has no
    // effect on the post.
    EXPECT_FALSE(Handler().CancelTxn(first));
    EXPECT_TRUE(Handler().CancelTxn(retry));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Outcomes(),
              (std::vector<std::string>{"FireOnPostComplete 0x40103 Cancelled " + spool.first}));
    // One retry was still left. A second new number would mean that the cancelled retry had been
    // tried again.
    EXPECT_EQ(recorder.posts.Matching("SetPostTxnNumber").size(), 1u);
}

TEST_F(PostTxnTest, ARefusedCommitIsReportedWithTheServersCodeWithoutARetry) {
    prefs->m_ftpRetries = 2;
    // The uploads succeed and the commit claims all files, so the refusal is the server's own
    // decision. The two allowed retries stay unused.
    commitFailure = static_cast<int32_t>(0x88040120);
    const auto spool = WritePost({});
    QueuePost(spool);
    ASSERT_TRUE(recorder.posts.WaitFor("FireOnPostComplete"));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(SeenTexts(),
              (std::vector<std::string>{"44 Unknown at this time", "45 all ticket=1 mirror=0"}));
    EXPECT_EQ(Outcomes(), (std::vector<std::string>{"FireOnPostComplete 0x88040120 incomplete " +
                                                    spool.first}));
    EXPECT_TRUE(recorder.posts.Matching("SetPostTxnNumber").empty());
}

// A commit refused with the cancel code is no cancel of the user's (which is
// shown to nobody): it is reported as an unknown failure.
TEST_F(PostTxnTest, ACommitRefusedWithASuccessCodeIsReportedAsAnUnknownFailure) {
    // The value lacks the top bit that marks a failure, although the answer itself says that the
    // commit failed. The post reports 0x84140103 in its place but keeps the server's text.
    commitFailure = 0x00040103;
    const auto spool = WritePost({});
    QueuePost(spool);
    ASSERT_TRUE(recorder.posts.WaitFor("FireOnPostComplete"));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Outcomes(), (std::vector<std::string>{"FireOnPostComplete 0x84140103 incomplete " +
                                                    spool.first}));
}

TEST_F(PostTxnTest, ACancelBeforeTheTicketReportsCancelledOnce) {
    withholdTicket = true;
    const auto spool = WritePost({{kTake, RandomBytes(100, 6)}});
    const int32_t number = QueuePost(spool);
    // One recorded request means that the post has asked for its ticket and now waits for the
    // answer.
    ASSERT_TRUE(WaitForSeen(1));
    EXPECT_TRUE(Handler().CancelTxn(number));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Outcomes(),
              (std::vector<std::string>{"FireOnPostComplete 0x40103 Cancelled " + spool.first}));
    // Nothing had been uploaded, so no commit follows to tell the server of an incomplete post.
    EXPECT_EQ(Seen().size(), 1u);
    // The post has ended, so its number can no longer be cancelled.
    EXPECT_FALSE(Handler().CancelTxn(number));
}

TEST_F(PostTxnTest, ACancelMidUploadTellsTheServerThePostIsIncomplete) {
    const auto spool = WritePost({{kTake, RandomBytes(300000, 7)}});
    // The peer takes the command but stalls the data, so the upload stays open until the cancel
    // arrives.
    peer.SetFaults({.stallData = true});
    const int32_t number = QueuePost(spool);
    // The change spool's STOR as the latest command shows that the post stands in the middle of
    // its first upload.
    ASSERT_TRUE(vsm::test::Eventually([&] {
        const std::vector<std::string> commands = peer.Commands();
        return !commands.empty() && commands.back() == std::string("STOR ") + kPostTicket;
    }));
    EXPECT_TRUE(Handler().CancelTxn(number));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Outcomes(),
              (std::vector<std::string>{"FireOnPostComplete 0x40103 Cancelled " + spool.first}));
    // Unlike a cancel before the ticket, this one sends a second request: the commit, marked
    // incomplete.
    ASSERT_EQ(Seen().size(), 2u);
    EXPECT_EQ(Seen()[1].text.substr(0, 10), "incomplete");
}

TEST_F(PostTxnTest, ACancelDuringTheCommitIsRefusedAndTheAnswerDecides) {
    commitsToWithhold = 1;
    // Long enough that the commit is neither asked again nor given up before the test sends the
    // withheld answer.
    prefs->m_postCompleteRspTimeout = 30;
    const auto spool = WritePost({{kTake, RandomBytes(100, 8)}});
    const int32_t number = QueuePost(spool);
    ASSERT_TRUE(WaitForSeen(2));
    // From the moment the commit is sent the server may have carried it out, so the cancel is
    // turned down and the post waits for the answer.
    EXPECT_FALSE(Handler().CancelTxn(number));
    EXPECT_TRUE(Outcomes().empty());
    ASSERT_TRUE(SendWithheld());
    ASSERT_TRUE(recorder.posts.WaitFor("FireOnPostComplete"));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Outcomes(), (std::vector<std::string>{"FireOnPostComplete 0x0  " + spool.first}));
}

TEST_F(PostTxnTest, ALateTicketAnswerIsNotTakenForTheCommitsAnswer) {
    // The first ticket answer comes after the failover asked again; it
    // arrives while the commit's answer is awaited and must not decide it.
    ticketsToWithhold = 1;
    commitsToWithhold = 1;
    // The commit is refused while the late ticket answer says success, so the reported outcome
    // shows which of the two was taken.
    commitFailure = static_cast<int32_t>(0x88040120);
    prefs->m_postCompleteRspTimeout = 30;
    const auto spool = WritePost({{kTake, RandomBytes(100, 21)}});
    QueuePost(spool);
    // Three requests: the ticket, the ticket again, and the commit.
    ASSERT_TRUE(WaitForSeen(3));
    // The order matters: the stale ticket answer has to arrive first, while the commit is still
    // undecided.
    ASSERT_TRUE(SendWithheldTicket());
    ASSERT_TRUE(SendWithheld());
    ASSERT_TRUE(recorder.posts.WaitFor("FireOnPostComplete"));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Outcomes(), (std::vector<std::string>{"FireOnPostComplete 0x88040120 incomplete " +
                                                    spool.first}));
}

// A ticket answered in two parts is taken whole before anything is sent: a
// second part that refuses the post fails it with the server's code and
// reason, nothing uploaded and no commit asked; one that adds nothing lets
// the post go on as an answer in one does.
TEST_F(PostTxnTest, ATicketAnswerInPartsIsTakenWholeBeforeTheUploads) {
    const struct {
        const char* name;
        SecondTicketPart second;
        std::vector<std::string> asked;
        std::string outcome;
    } cases[] = {
        {"refusing", SecondTicketPart::Refusing, {"44"}, "FireOnPostComplete 0x88040120 no room "},
        {"adding nothing", SecondTicketPart::Empty, {"44", "45 all"}, "FireOnPostComplete 0x0  "},
        // A part out of turn is no answer the server meant.
        {"a first part repeated",
         SecondTicketPart::FirstRepeated,
         {"44"},
         "FireOnPostComplete 0x84140103 Generic post failure "},
    };
    const std::string take = RandomBytes(300, 23);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        secondTicketPart = c.second;
        const auto spool = WritePost({{kTake, take}});
        QueuePost(spool);
        ASSERT_TRUE(recorder.posts.WaitFor("FireOnPostComplete"));
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(Outcomes(), (std::vector<std::string>{c.outcome + spool.first}));
        std::vector<std::string> asked;
        // A commit is cut to "45 all", which keeps its claim, and a ticket request to "44", so the
        // lists need not spell out file names.
        for (const std::string& text : SeenTexts())
            asked.push_back(text.substr(0, text.rfind("45 all", 0) == 0 ? 6 : 2));
        EXPECT_EQ(asked, c.asked);
        // Where the second part spoils the ticket, neither the change spool nor the media may have
        // reached the peer.
        const bool uploaded = c.second == SecondTicketPart::Empty;
        EXPECT_EQ(std::filesystem::exists(stored.file(kPostTicket)), uploaded);
        EXPECT_EQ(peer.File(Hex(kTake) + ".inc") == take, uploaded);
        // A file left over from one case would count as uploaded in the next, or be reported to
        // the post as already held.
        std::filesystem::remove(stored.file(kPostTicket));
        std::filesystem::remove(stored.file(Hex(kTake) + ".inc"));
        recorder.posts.Clear();
        ClearSeen();
    }
}

// A commit's success that came before the commit was asked answers nothing:
// with the real commit never answered, the post is never reported done.
TEST_F(PostTxnTest, ACommitsAnswerReadBeforeTheCommitWentOutDoesNotCount) {
    commitAnsweredWithTicket = true;
    // Covers the commit and its one repetition, so the early success is the only one the post ever
    // receives.
    commitsToWithhold = 2;
    const auto spool = WritePost({{kTake, RandomBytes(100, 22)}});
    QueuePost(spool);
    ASSERT_TRUE(recorder.posts.WaitFor("FireOnPostComplete"));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Outcomes(), (std::vector<std::string>{
                              "FireOnPostComplete 0x84140100 No answer to the commit came from "
                              "the server " +
                              spool.first}));
    EXPECT_EQ(SeenTexts().size(), 3u) << "the ticket, the commit, and the commit asked again";
}

TEST_F(PostTxnTest, AnUnansweredCommitIsAskedForAgainAloneUnderTheSameNumber) {
    // The first commit meets silence and runs into the short timeout of SetUp; the second is
    // answered.
    commitsToWithhold = 1;
    const auto spool = WritePost({{kTake, RandomBytes(100, 9)}});
    const int32_t number = QueuePost(spool);
    ASSERT_TRUE(recorder.posts.WaitFor("FireOnPostComplete"));
    ASSERT_TRUE(WaitIdle());
    const std::vector<PostRequestSeen> seen = Seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].type, MSGTYPE_POST_COMPLETE);
    EXPECT_EQ(seen[2].type, MSGTYPE_POST_COMPLETE);
    // The repeated commit makes the same claim about the same files. It also keeps the number,
    // unlike a retry, which takes a new one.
    EXPECT_EQ(seen[2].text, seen[1].text);
    for (const PostRequestSeen& request : seen)
        EXPECT_EQ(request.txn, number);
    EXPECT_EQ(Outcomes(), (std::vector<std::string>{"FireOnPostComplete 0x0  " + spool.first}));
    const std::vector<std::string> commands = peer.Commands();
    // One STOR for the change spool proves that asking again did not upload anything a second
    // time.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), std::string("STOR ") + kPostTicket), 1);
}

TEST_F(PostTxnTest, ACommitNeverAnsweredNeverSucceedsAndEndsWithTheLink) {
    // Far more than the post could ask for, so no commit is answered. The long timeout then leaves
    // the ending to the lost link.
    commitsToWithhold = 1000;
    prefs->m_postCompleteRspTimeout = 30;
    const auto spool = WritePost({});
    QueuePost(spool);
    ASSERT_TRUE(WaitForSeen(2));
    EXPECT_TRUE(Outcomes().empty());
    Handler().CancelAllTxnsDisconnect();
    ASSERT_TRUE(WaitIdle());
    // The server may hold the commit: not a cancel, an outcome unknown.
    EXPECT_EQ(Outcomes(), (std::vector<std::string>{
                              "FireOnPostComplete 0x84140100 No answer to the commit came from "
                              "the server " +
                              spool.first}));
}

// A server that keeps silent is asked once more, never without limit: the
// post then fails with the reason, its files kept for the library, and an
// answer that comes after that end changes nothing.
TEST_F(PostTxnTest, ARequestTheServerNeverAnswersIsAskedOnceMoreThenFails) {
    struct Case {
        const char* name;
        // When true, both ticket requests go unanswered. Their answers are withheld, not dropped,
        // so one can be sent after the post has ended.
        bool withholdTickets;
        int commitsWithheld;
        std::vector<std::string> seen;
        std::string outcome;
    };
    const std::string ticket = "44 Unknown at this time";
    const std::string commit = "45 all ticket=1 mirror=0";
    const std::vector<Case> cases = {
        {"the ticket",
         true,
         0,
         {ticket, ticket},
         "FireOnPostComplete 0x88040105 No answer to the post's request came from the server "},
        {"the commit",
         false,
         2,
         {ticket, commit, commit},
         "FireOnPostComplete 0x84140100 No answer to the commit came from the server "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both logs are cleared for each case, because the comparisons below are made against
        // their full contents.
        recorder.posts.Clear();
        ClearSeen();
        ticketsToWithhold = c.withholdTickets ? 2 : 0;
        commitsToWithhold = c.commitsWithheld;
        const auto spool = WritePost({});
        QueuePost(spool);
        ASSERT_TRUE(recorder.posts.WaitFor("FireOnPostComplete"));
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(SeenTexts(), c.seen);
        EXPECT_EQ(Outcomes(), (std::vector<std::string>{c.outcome + spool.first}));
        EXPECT_TRUE(std::filesystem::exists(spool.first));
        // The late answer finds no one waiting: nothing more is sent or told.
        ASSERT_TRUE(c.withholdTickets ? SendWithheldTicket() : SendWithheld());
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(SeenTexts(), c.seen);
        EXPECT_EQ(Outcomes().size(), 1u);
    }
}

TEST_F(PostTxnTest, AFailoverBetweenTheUploadsAndTheCommitOnlySendsTheCommit) {
    std::promise<void> quitting;
    std::promise<void> release;
    // Shared, because the post and the client it makes each hold a copy of the same release.
    const std::shared_future<void> released = release.get_future().share();
    const auto spool = WritePost({{kTake, RandomBytes(2000, 15)}});
    const int32_t number = Handler().QueueTxn(new QuitHeldPostTxn(
        std::make_unique<CPostSpool>(spool.first, spool.second), quitting, released));
    // The client has reached its goodbye, so the uploads are over and the commit has not been
    // asked for yet.
    ASSERT_EQ(quitting.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // Every file is on the server; the failover must neither wait for the
    // transfer nor start the post over.
    // An expedited step, as a reconnect queues, fails the post over.
    std::promise<void> open;
    open.set_value();
    // Queued from another thread, because the call could block on the held client, and this thread
    // has to stay free to release it.
    auto failover = std::async(
        std::launch::async, [&] { Handler().QueueExpeditedTxn(new GateTxn(open.get_future())); });
    // The result is stored and checked after the release. Ending the test here would leave the
    // client waiting for good.
    const bool prompt = failover.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    release.set_value();
    failover.wait();
    EXPECT_TRUE(prompt);
    ASSERT_TRUE(recorder.posts.WaitFor("FireOnPostComplete"));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Outcomes(), (std::vector<std::string>{"FireOnPostComplete 0x0  " + spool.first}));
    // A new number would mean that the failover had started the post over as a retry.
    EXPECT_TRUE(recorder.posts.Matching("SetPostTxnNumber").empty());
    const std::vector<PostRequestSeen> seen = Seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].type, MSGTYPE_POST);
    EXPECT_EQ(seen[1].type, MSGTYPE_POST_COMPLETE);
    EXPECT_EQ(seen[1].txn, number);
    const std::vector<std::string> commands = peer.Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), std::string("STOR ") + kPostTicket), 1);
}

TEST_F(PostTxnTest, APostFlushedFromTheQueueReportsItsEndOnce) {
    // Where the post stands when the queue is emptied: not yet started, queued again after failed
    // uploads, or queued again to ask for the commit's answer.
    enum class Waiting { NeverRun, Retry, CommitResend };
    struct Case {
        const char* name;
        Waiting waiting;
        bool logOff;
        // Requests the server saw in total: 0 for a post that did not run, 2 for a ticket request
        // and a commit.
        size_t requests;
        const char* told;
    };
    const char* cancelled = "0x40103 Cancelled ";
    // The commit went out once: the server may hold it.
    const char* unknown = "0x84140100 No answer to the commit came from the server ";
    const Case cases[] = {
        {"never run, all work cancelled", Waiting::NeverRun, false, 0, cancelled},
        {"never run, logged off", Waiting::NeverRun, true, 0, cancelled},
        {"a retry after failed uploads", Waiting::Retry, false, 2, cancelled},
        {"asking again for the commit's answer", Waiting::CommitResend, true, 2, unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.posts.Clear();
        ClearSeen();
        prefs->m_ftpRetries = c.waiting == Waiting::Retry ? 1 : 0;
        peer.SetFaults({.failCompletion = c.waiting == Waiting::Retry});
        commitsToWithhold = c.waiting == Waiting::CommitResend ? 1 : 0;
        // Holds the queue from the moment the commit arrives, so the retry or the resend is caught
        // waiting and cannot run.
        blockOnCommit = c.waiting != Waiting::NeverRun;
        // Paused before the post is queued, so it cannot start at all.
        if (c.waiting == Waiting::NeverRun)
            Handler().PauseHandler(true);
        const auto spool = WritePost({{kTake, RandomBytes(500, 13)}});
        QueuePost(spool);
        if (c.waiting == Waiting::Retry) {
            ASSERT_TRUE(recorder.posts.WaitFor("SetPostTxnNumber"));
        }
        if (c.waiting == Waiting::CommitResend) {
            // The ticket request and the commit have been seen. The commit stays unanswered, and
            // its repetition is what waits in the queue.
            ASSERT_TRUE(WaitForSeen(2));
        }
        ASSERT_TRUE(WaitQueuedOnly());
        // Paused, the idle handler cannot take the post once unblocked.
        Handler().PauseHandler(true);
        // Both ways of emptying the queue must report the post. The outcome depends on whether a
        // commit claiming all files had gone out, not on which way was used.
        if (c.logOff)
            Handler().CancelAllTxnsDisconnect();
        else
            Handler().CancelAllTxns();
        Handler().PauseHandler(false);
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(Outcomes(),
                  (std::vector<std::string>{"FireOnPostComplete " + (c.told + spool.first)}));
        // Emptying the queue sends nothing more to the server.
        EXPECT_EQ(Seen().size(), c.requests);
    }
}

TEST_F(PostTxnTest, AMediaSpoolUnreadablePartWayFailsThePostBeforeAnythingIsSent) {
    const auto spool = WritePost({{kTake, RandomBytes(300, 16)}, {kFlagged, RandomBytes(30, 17)}});
    int32_t firstRecordEnd = 0;
    {
        // Reads the first record just to learn where it ends. The keep mark leaves the file in
        // place when this reader closes it, and the inner scope closes it before the file is cut.
        CSpoolFile media(spool.second, CSpoolFile::MODE_READ);
        media.SetKeep(true);
        CSpoolObject record;
        ASSERT_EQ(CSpoolObjAdaptor(&media).ReadRecord(record), 0);
        // The record does not free its data itself; deleting a null pointer does nothing.
        delete record.m_data;
        firstRecordEnd = media.GetPosition();
    }
    // The cut falls exactly between two records: the first still reads whole and the second is
    // missing.
    std::filesystem::resize_file(spool.second, firstRecordEnd);
    QueuePost(spool);
    ASSERT_TRUE(recorder.posts.WaitFor("FireOnPostComplete"));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Outcomes(), (std::vector<std::string>{Line(
                              "FireOnPostComplete", RecordingServer::Hex(VSM_E_NOT_ENOUGH_DATA),
                              CPostTxn::kUnreadableSpoolText, spool.first)}));
    // Although the first record could be read, no ticket is asked for, so the spool has to be read
    // through before the first request.
    EXPECT_TRUE(Seen().empty());
    EXPECT_TRUE(peer.Commands().empty());
    EXPECT_TRUE(std::filesystem::exists(spool.first));
    EXPECT_TRUE(std::filesystem::exists(spool.second));
}

TEST_F(PostTxnTest, APostThatMeetsNoLinkReportsItsFailure) {
    prefs->m_ftpRetries = 2;
    // The link is gone before the post is queued, so it fails without a ticket or an upload.
    GetMessageManager()->Disconnect();
    const auto spool = WritePost({{kTake, RandomBytes(100, 14)}});
    QueuePost(spool);
    ASSERT_TRUE(recorder.posts.WaitFor("FireOnPostComplete"));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Outcomes(), (std::vector<std::string>{"FireOnPostComplete 0x84140103 " +
                                                    std::string(CPostTxn::kGenericFailureText) +
                                                    " " + spool.first}));
    // Two retries were allowed and none was used.
    EXPECT_TRUE(recorder.posts.Matching("SetPostTxnNumber").empty());
}

TEST_F(PostTxnTest, AMirroredPostCopiesTheMediaAndCountsTheBytes) {
    MirrorFtpServer mirror{"ann", "pw"};
    CStatus::GetStatus()->SetUserName("ann");
    auto config = std::make_shared<CCacheMirrorConfig>();
    config->SetName("Studio");
    config->SetServer(mirror.Server());
    config->SetUserName("ann");
    config->SetPassword("pw");
    SetActiveCacheMirror(config);
    // The two names become nested folders on the mirror, and a copy lies there under the bare hex
    // id without ".inc".
    SetMirrorFolders("Song(ann)", "Mix 2(bob)");
    const std::string take = RandomBytes(40000, 10);
    const std::string flagged = RandomBytes(77, 11);
    QueuePost(WritePost({{kTake, take}, {kFlagged, flagged, true}}), false, true);
    ASSERT_TRUE(recorder.posts.WaitFor("FireOnPostComplete"));
    ASSERT_TRUE(WaitIdle());
    // The mirror's count is the two media files, 40000 + 77 = 40077 bytes. The change spool is not
    // part of it.
    EXPECT_EQ(Seen().back().text,
              "all ticket=1 0000=1 0000=1 mirror=" + std::to_string(take.size() + flagged.size()));
    EXPECT_EQ(readFile(mirror.Root("/Song(ann)/Mix 2(bob)/" + Hex(kTake))), take);
    EXPECT_EQ(readFile(mirror.Root("/Song(ann)/Mix 2(bob)/" + Hex(kFlagged))), flagged);
    EXPECT_EQ(peer.File(Hex(kTake) + ".inc"), take);

    // Without media the mirror is left alone.
    ClearSeen();
    recorder.posts.Clear();
    QueuePost(WritePost({}), false, true);
    ASSERT_TRUE(recorder.posts.WaitFor("FireOnPostComplete"));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Seen().back().text, "all ticket=1 mirror=0");
    // The active mirror is set for the whole process, so it is cleared for the tests that follow.
    SetActiveCacheMirror(nullptr);
}

// Requests 44 and 45 against frames written straight from the layout, and
// answers read as the queue listener reads them.
class PostMessagesTest : public ::testing::Test {
protected:
    // The status is shared by the whole process. User 7, session 12 and the mode set here have to
    // agree with the values in Header.
    void SetUp() override {
        CStatus* status = CStatus::GetStatus();
        status->SetUserId(7);
        status->SetSessionId(12);
        status->SetMode(APP_MODE_COLLABORATION);
    }
    // The properties common to both requests, in the order they are sent. Frames are compared in
    // encoded form, so a change in order or type here counts as a difference.
    static WireFrame Header(int32_t type) {
        WireFrame frame(kSessionQueue);
        frame.Int32("MsgType", type)
            .Int32("UserId", 7)
            .Int32("SessionId", 12)
            .Int32("MsgNum", 1)
            .Int32("TotalMsgs", 1)
            .Int32("TxnNumber", 5)
            .Int32("Mode", 0x434F4C20);
        return frame;
    }
    // The part and the number go into the message's header, so they are set before it is built.
    // Both match the constants in Header.
    static Bytes Sent(CRequest& request) {
        request.SetPart(1, 1);
        request.SetTxnNumber(5);
        return FrameOf(*request.BuildMessage());
    }
    // Lets the factory choose the class and then reads the fields. The message ends with this
    // function, so the tests look at what the response keeps of it. A null from the factory is
    // handed back as it is.
    static std::unique_ptr<CResponse> Read(const WireFrame& frame) {
        auto message = Receive(frame.Encode());
        std::unique_ptr<CResponse> response = ResponseFactory(message.get());
        if (response)
            response->Initialize(message.get());
        return response;
    }
    // The properties shared by successful answers. FileCount is left out, because the tests vary
    // it or leave it away.
    static WireFrame Answer(int32_t type) {
        WireFrame frame(kSessionQueue);
        frame.Int32("MsgType", type)
            .Bool("Success", true)
            .Int32("TxnNumber", 5)
            .Int32("MsgNum", 1)
            .Int32("TotalMsgs", 1);
        return frame;
    }

    RecordingServer server;
};

TEST_F(PostMessagesTest, PostRequestsCarryNamesOnlyAndTheCommitItsFlags) {
    const std::string take = Hex(kTake);
    // The last field of each entry turns up as the flag after its name in the commit. The sizes
    // beyond 32 bits appear in no expected frame, as names and flags are all that is sent.
    const PostFileList files = {{"Unknown at this time", 10, 0, "/spool", false},
                                {take, 5000000000LL, 5000000000LL, "/a.wav", true},
                                {Hex(kEmpty), 0, 0, "/b.wav", true},
                                {Hex(kFlagged), 9, 4, "/c.wav", false}};
    // Takes the second and third entries, the two marked as complete, so a commit made from them
    // claims all files.
    const PostFileList whole(files.begin() + 1, files.begin() + 3);
    const std::string product = "11111111222233334444555555555555";
    struct Case {
        const char* name;
        std::function<std::unique_ptr<CRequest>()> make;
        WireFrame expected;
    } const cases[] = {
        {"ticket request", [&] { return std::make_unique<CPostRequest>(files); },
         Header(44).Body(WireBody()
                             .Int32(4)
                             .String("Unknown at this time")
                             .String(take)
                             .String(Hex(kEmpty))
                             .String(Hex(kFlagged)))},
        {"commit of a partial post",
         [&] {
             // The value needs more than 32 bits: cut to 32 it would arrive as 1 and the frames
             // would differ.
             return std::make_unique<CPostCompleteRequest>(files, 0x100000001LL,
                                                           CId(RecordingServer::kProductId));
         },
         Header(45)
             .Int64("MirrorBytes", 0x100000001LL)
             .String("ProductId", product)
             .Body(WireBody()
                       .Bool(false)
                       .String("Unknown at this time")
                       .Bool(false)
                       .String(take)
                       .Bool(true)
                       .String(Hex(kEmpty))
                       .Bool(true)
                       .String(Hex(kFlagged))
                       .Bool(false))},
        {"commit of whole files",
         [&] {
             return std::make_unique<CPostCompleteRequest>(whole, 0,
                                                           CId(RecordingServer::kProductId));
         },
         Header(45)
             .Int64("MirrorBytes", 0)
             .String("ProductId", product)
             .Body(WireBody().Bool(true).String(take).Bool(true).String(Hex(kEmpty)).Bool(true))},
        {"commit of a cancelled post",
         [&] {
             // The final argument marks a cancelled post. It turns the leading claim to false
             // although both files keep their flag of true.
             return std::make_unique<CPostCompleteRequest>(whole, 0,
                                                           CId(RecordingServer::kProductId), true);
         },
         Header(45)
             .Int64("MirrorBytes", 0)
             .String("ProductId", product)
             .Body(WireBody().Bool(false).String(take).Bool(true).String(Hex(kEmpty)).Bool(true))},
        {"commit of nothing",
         [&] {
             // Static, so that the list outlives this function: the request is returned from here
             // and built into a message later, in Sent.
             static const PostFileList none;
             return std::make_unique<CPostCompleteRequest>(none, 0, CId::NoId());
         },
         Header(45)
             .Int64("MirrorBytes", 0)
             .String("ProductId", std::string(32, '0'))
             .Body(WireBody().Bool(true))},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CRequest> request = c.make();
        EXPECT_EQ(Sent(*request), c.expected.Encode()) << c.name;
    }
}

TEST_F(PostMessagesTest, AnswersReadTheTicketAndWhatTheServerHolds) {
    // FileCount travels as a property, while the entries it counts stand in the body after host,
    // port and ticket. The first byte count does not fit in 32 bits.
    auto response = Read(Answer(44)
                             .Int32("FileCount", 2)
                             .Body(WireBody()
                                       .String("127.0.0.1")
                                       .Int32(2121)
                                       .String(kPostTicket)
                                       .String("a")
                                       .Int64(5000000000LL)
                                       .String("b")
                                       .Int64(0)));
    // The factory returns the base type; the cast checks that it chose the post's response and
    // gives access to the ticket.
    auto* post = dynamic_cast<CPostResponse*>(response.get());
    ASSERT_TRUE(post);
    EXPECT_EQ(post->GetHost(), "127.0.0.1");
    EXPECT_EQ(post->GetPort(), 2121);
    EXPECT_EQ(post->GetTicket(), kPostTicket);
    ASSERT_EQ(post->GetFiles().size(), 2u);
    EXPECT_EQ(post->GetFiles()[0].name, "a");
    EXPECT_EQ(post->GetFiles()[0].serverBytes, 5000000000LL);
    EXPECT_EQ(post->GetFiles()[1].name, "b");

    // A commit's answer may be its header alone.
    auto commit = Read(Answer(45));
    ASSERT_TRUE(dynamic_cast<CPostResponse*>(commit.get()));
    EXPECT_TRUE(commit->IsSuccess());
}

TEST_F(PostMessagesTest, AFileCountBeyondTheBodyIsAnUnderflow) {
    // A complete ticket without any file entry, so a FileCount above 0 asks for bytes that are not
    // there.
    const WireBody start = WireBody().String("h").Int32(1).String("t");
    // The second entry has its name but no byte count, so the first reads well and the failure
    // comes in the middle of the second.
    WireBody cut = start;
    cut.String("a").Int64(1).String("b");
    const std::pair<const char*, WireFrame> cases[] = {
        {"a count of millions", Answer(44).Int32("FileCount", 50000000).Body(start)},
        {"a negative count", Answer(44).Int32("FileCount", -1).Body(start)},
        {"the last entry cut short", Answer(44).Int32("FileCount", 2).Body(cut)},
        {"a count without a body", Answer(44).Int32("FileCount", 1)},
    };
    // The negative count matters because a plain loop up to it would read nothing and accept the
    // answer. The count of millions has to end in an underflow too, not in some other exception
    // such as a failed allocation.
    for (const auto& [name, frame] : cases)
        EXPECT_THROW(Read(frame), StreamUnderflow) << name;
}

} // namespace
} // namespace vsm::test
