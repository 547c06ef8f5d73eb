/*
 * Runs download transactions through the real handler and judges them by three things: the exact
 * log lines, the requests the server got and the files left on disk. A test stores bytes at the
 * media peer, sets the listing and queues a transaction. That sends message 46 for a ticket,
 * fetches the listed files from the peer and reports in message 47 what arrived; Respond plays the
 * server for both. Listing, faults and switches have to be set before the transaction is queued,
 * since Respond and the peer read them while it runs. WaitForEnd then gives the lines to compare.
 */
#include "transactions/DownloadTxn.h"

#include "cache/CacheServices.h"
#include "foundation/SpoolFile.h"
#include "persistence/PrefCipher.h"
#include "persistence/SpoolObjAdaptor.h"
#include "platform/UserFolders.h"
#include "tests/support/BlockedWaits.h"
#include "tests/support/Eventually.h"
#include "tests/support/FullDisk.h"
#include "tests/support/MediaPeer.h"
#include "tests/support/MirrorFtpServer.h"
#include "tests/support/ScopedNetworkPrefs.h"
#include "tests/support/TempFolder.h"
#include "tests/transactions/EngineFixture.h"
#include "tests/transactions/GateTxn.h"
#include "tests/transactions/ReceivedFrame.h"
#include "tests/transactions/TransferBytes.h"
#include "transactions/PostNotificationMsg.h"
#include "transactions/TransferProgress.h"
#include "transport/ActiveCacheMirror.h"
#include "transport/CacheMirrorConfig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <poll.h>
#include <thread>

namespace vsm::test {
namespace {

// Names both the permission to fetch and, for session data, the file itself: ServeSpool stores the
// spool under this name.
constexpr const char* kTicket = "T1CK3T-0077";

// One class and one parent serve all records, because Describe shows only kind, object and data or
// value.
const CId kClass("{5afab4c0-ad81-11d2-8fdf-00104bd0f194}");
const CId kParent("{00000002-0000-0000-0000-000000000002}");

// The number ends up in the last eight hexadecimal digits, the part that the tests print:
// Numbered(1) shows as 00000001 and Numbered(301) as 0000012d.
CId Numbered(uint32_t n) {
    return CId(0, 0, 0x77, n);
}

// The bytes of a spool as the server writes it: the header, then "DOWN"
// records of (object, class, parent, data), each padded to an even length.
std::string ServerSpool(const std::vector<std::pair<CId, std::string>>& objects) {
    // Built before the header, which needs the total size of the records.
    WireBody records;
    for (const auto& [id, data] : objects) {
        WireBody content;
        for (const CId& each : {id, kClass, kParent})
            content.String(each.ToHexString());
        content.Int32(static_cast<int32_t>(data.size()));
        content.Raw(Bytes(data.begin(), data.end()));
        records.Int32(static_cast<int32_t>(vsm::be::FourCC("DOWN")))
            .Int32(static_cast<int32_t>(content.Data().size()))
            .Raw(content.Data());
        // The padding byte is not counted in the record's own length, but it is part of the
        // records and so counts in the size in the header.
        if (content.Data().size() % 2)
            records.Byte(0);
    }
    WireBody spool;
    // The size covers what follows it: 16 bytes for VXSF, META, META's length and the object
    // count, four bytes each, plus the records. The 4 after META is the length of its content, the
    // count.
    spool.Int32(static_cast<int32_t>(vsm::be::FourCC("FORM")))
        .Int32(static_cast<int32_t>(16 + records.Data().size()))
        .Int32(static_cast<int32_t>(vsm::be::FourCC("VXSF")))
        .Int32(static_cast<int32_t>(vsm::be::FourCC("META")))
        .Int32(4)
        .Int32(static_cast<int32_t>(objects.size()))
        .Raw(records.Data());
    return std::string(spool.Data().begin(), spool.Data().end());
}

// The value matters for kind 'M': Change('M', 4, 2) comes back from the result spool as "M
// 00000004 2". The other kinds leave it 0.
CDataNotificationRecord Change(char kind, uint32_t n, int32_t value = 0) {
    CDataNotificationRecord record;
    record.m_type = kind;
    record.m_objectId = Numbered(n);
    record.m_classId = kClass;
    record.m_parentId = kParent;
    record.m_value = value;
    return record;
}

// One record read back from a result spool: its kind, object and data.
std::string Describe(const CSpoolObject& record) {
    // Records that came from the server have no kind and show as DOWN; those appended from the
    // announced changes keep their letter.
    std::string kind =
        record.m_type == DATA_TYPE_NONE ? "DOWN" : std::string(1, char(record.m_type));
    // An id has 32 hexadecimal digits, so the text from 24 on is its last eight.
    std::string line = kind + " " + record.m_objectId.ToHexString().substr(24);
    if (record.m_data) {
        const auto* bytes = static_cast<const char*>(record.m_data->GetBuffer());
        line += " " + std::string(bytes, bytes + record.m_data->GetSize());
    } else {
        line += " " + std::to_string(record.m_value);
    }
    return line;
}

// Gives one line for each record that can be read. It stops at the first failure, so a damaged
// spool yields fewer lines than expected and the comparison fails.
std::vector<std::string> ReadSpool(const std::string& path) {
    std::vector<std::string> lines;
    CSpoolFile spool(path, CSpoolFile::MODE_READ);
    spool.SetKeep(true);
    CSpoolObjAdaptor adaptor(&spool);
    for (int32_t i = 0; i < spool.GetRecordCount(); ++i) {
        CSpoolObject record;
        if (adaptor.ReadRecord(record) != 0)
            break;
        lines.push_back(Describe(record));
        // The data read with a record has to be freed here, after Describe has copied it into the
        // line.
        delete record.m_data;
    }
    return lines;
}

// Pauses the handler, as the user would, when a download's transfer begins.
class PauseAtTransfer : public ITransferProgress {
public:
    void SetTaskStatus(int32_t, const std::string&) override {}
    void AddAggregateWork(int32_t, int64_t, int32_t) override {}
    void ResetTaskTimer(int32_t) override {}
    void SubmitReceiveWeight(float) override {}
    void RemoveTask(int32_t) override {}
    void AddTimeTask(int32_t, const std::string&, const std::string&, int64_t, int32_t) override {
        // exchange lets one call through for each arming. A download that is failed over begins
        // its transfer again and comes here a second time; pausing again would keep it from
        // finishing after the user's resume.
        if (armed.exchange(false))
            GetTxnHandler()->PauseHandler(true);
    }
    // Atomic because the test sets it again from its own thread while the handler's work reads it.
    std::atomic<bool> armed{true};
};

class DownloadTxnTest : public EngineFixture {
protected:
    // What the server claims about a file. Name and size may differ from what the peer holds, and
    // several tests depend on that.
    struct Listing {
        std::string name;
        int64_t size;
    };

    void SetUp() override {
        EngineFixture::SetUp();
        // Download answers come on the session's request queue.
        ASSERT_EQ(
            GetMessageManager()->AddConsumers({{"q_com_vesmar_session_requests", &queue, ""}}), 0);
        peer.AddTicket(kTicket);
        // One retry: a transfer that fails is tried twice in all. Tests that count single failures
        // set this to 0.
        prefs->m_ftpRetries = 1;
        // Short limits, so a peer that stalls or falls silent costs a test seconds at most.
        prefs->m_mediadRspTimeout = 2;
        prefs->m_rcvTimeout = 2;
        prefs->m_sendTimeout = 2;
        Answer([this](CStreamMessage& request) { return Respond(request); });
    }

    // Answers 46 with the listing (or refuses it) and 47 with success; each
    // request becomes one line of requests.
    std::vector<Frame> Respond(CStreamMessage& request) {
        // Runs for each request the client sends, outside the test's own thread. The frames
        // returned are the answer, and an empty list leaves the request unanswered.
        const int32_t type = request.GetInt32Property("MsgType");
        // Holds back a retry queued after this completion, so that it waits.
        if (type == 47 && blockOnComplete)
            Handler().BlockNormalTxns();
        // Taken after the call to the handler above, so the handler is not entered with this lock
        // held.
        std::lock_guard lock(m_mutex);
        if (type == 46) {
            std::string line = "46 " + Tag(request.ReadBodyInt32());
            // A request for the whole session carries its tag alone. The others go on with a count
            // and that many ids, which gives a line such as "46 DOBJ 00000001 00000002".
            if (line != "46 DSES") {
                const int32_t count = request.ReadBodyInt32();
                for (int32_t i = 0; i < count; ++i)
                    line += " " + CIdText(request.ReadBodyString());
            }
            // Recorded before any decision on the answer, so requests that are left unanswered or
            // refused are counted too.
            requests.push_back(line);
            // Counts down the requests still to be ignored: with 1 the first is lost and its
            // repeat answered, with 1000 a test never gets an answer.
            if (unansweredDownloads > 0) {
                --unansweredDownloads;
                return {};
            }
            if (refuseDownload)
                return {FailureTo(request, 46, 0x8804011A, "no").Encode()};
            const bool inParts = secondTicketPart != SecondTicketPart::None;
            // In parts, the listing's last file comes in the second part.
            const size_t firstPartFiles =
                inParts && !listing.empty() ? listing.size() - 1 : listing.size();
            WireBody body;
            // The answer opens with host, port and ticket; after them come the files, each as a
            // number, a name and a size.
            body.String("127.0.0.1").Int32(peer.Port()).String(kTicket);
            for (size_t i = 0; i < firstPartFiles; ++i)
                body.Int32(0).String(listing[i].name).Int64(listing[i].size);
            // Parts count from 1, so a first part numbered 0 is out of turn.
            const int32_t firstNumber = secondTicketPart == SecondTicketPart::NumberedZero ? 0 : 1;
            Frame first =
                AnswerTo(request, 46, true, firstNumber, inParts ? 2 : 1).Body(body).Encode();
            if (!inParts)
                return {first};
            if (secondTicketPart == SecondTicketPart::Withheld)
                return {first};
            if (secondTicketPart == SecondTicketPart::Refusing)
                return {first, AnswerTo(request, 46, false, 2, 2)
                                   .Int32("ErrorCode", 0x8804011A)
                                   .String("Reason", "no room")
                                   .Encode()};
            // A later part names no ticket of its own.
            WireBody rest;
            rest.String("").Int32(0).String("");
            for (size_t i = firstPartFiles; i < listing.size(); ++i)
                rest.Int32(0).String(listing[i].name).Int64(listing[i].size);
            Frame second = AnswerTo(request, 46, true, 2, 2).Body(rest).Encode();
            // The second copy comes where part 2 is due, so the client meets it before the part
            // that would complete the answer.
            if (secondTicketPart == SecondTicketPart::FirstRepeated)
                return {first, first, second};
            return {first, second};
        }
        if (type == 47) {
            // Message 47 says whether everything arrived and then names each file with a flag, up
            // to the end of the body. A line reads like "47 MirrorBytes=0 incomplete 0000012d=1
            // 0000012e=0".
            std::string line =
                "47 MirrorBytes=" + std::to_string(request.GetInt64Property("MirrorBytes")) + " " +
                (request.ReadBodyBool() ? "all" : "incomplete");
            while (request.GetBodyBytesLeft() > 0) {
                const std::string name = request.ReadBodyString();
                // The ticket has 11 characters, and substr(24) on it would throw, so it is shown
                // by a word. Other names are cut to their last eight characters as sent, upper or
                // lower case.
                line += " " + (name == kTicket ? std::string("ticket") : name.substr(24)) + "=" +
                        (request.ReadBodyBool() ? "1" : "0");
            }
            requests.push_back(line);
            WireBody body;
            body.String("127.0.0.1").Int32(peer.Port()).String(kTicket);
            return {AnswerTo(request, 47).Body(body).Encode()};
        }
        return {};
    }
    // The reverse of FourCC: writes the number back as its four letters, so that requests can be
    // compared as text.
    static std::string Tag(int32_t tag) {
        std::string text(4, ' ');
        vsm::be::Put32(reinterpret_cast<uint8_t*>(text.data()), static_cast<uint32_t>(tag));
        return text;
    }
    // The last 8 hexadecimal characters of an id's text: enough to tell the
    // test's ids apart.
    static std::string CIdText(const std::string& text) {
        CId id = CId::NoId();
        id.FromString(text.c_str());
        return id.ToHexString().substr(24);
    }
    // Returns a copy made under the lock, because Respond may be appending at the same moment.
    std::vector<std::string> Requests() {
        std::lock_guard lock(m_mutex);
        return requests;
    }
    void SetListing(std::vector<Listing> files) {
        std::lock_guard lock(m_mutex);
        listing = std::move(files);
    }
    // Serves bytes as the session data of the ticket.
    void ServeSpool(const std::string& bytes) {
        peer.PutFile(kTicket, bytes);
        // The size listed is that of the bytes served, so even a damaged spool is transferred
        // whole and fails by its content, not by its length.
        SetListing({{kTicket, static_cast<int64_t>(bytes.size())}});
    }
    // Serves a media file under its id's name.
    void ServeMedia(const CId& media, const std::string& bytes) {
        // Stores the file only. A test also has to list it with SetListing, or the client is not
        // told of it.
        peer.PutFile(media.ToHexString(), bytes);
    }
    // The three ids come from ranges 100 apart, so one used in place of another shows up. Requests
    // carry the third: Media(1) appears as 0000012d, which is 301. The number n also ends the log
    // lines and names the local file, "m1" for 1.
    CDownloadObject Media(uint32_t n) {
        return {Numbered(100 + n),
                Numbered(200 + n),
                Numbered(300 + n),
                int32_t(n),
                local.file("m" + std::to_string(n)),
                ""};
    }
    // Waits for the end line and then for an idle handler, so a line logged after the end is in
    // the result too. A download that never started logs no end; tests of that case wait for the
    // idle handler alone.
    std::vector<std::string> WaitForEnd() {
        EXPECT_TRUE(log.WaitFor("FireOnDownloadEnd"));
        EXPECT_TRUE(WaitIdle());
        return log.Lines();
    }
    bool WaitIdle() {
        return vsm::test::Eventually([this] { return !Handler().IsBusy(); });
    }

    ScopedNetworkPrefs prefs;
    // Declared before the peer, which is given its path on construction and is destroyed before
    // it.
    TempFolder stored;
    TempFolder local;
    MediaPeer peer{stored.path()};
    // Guarded by m_mutex in Respond and Requests. The tests clear it without the lock, which they
    // may do only between downloads, when no request can arrive.
    std::vector<std::string> requests;
    std::vector<Listing> listing;
    bool refuseDownload = false;
    // The ticket answered in two parts, the second refusing the download,
    // listing the last file, or never sent; or listing the last file after
    // the first part came twice, or after a first part numbered 0.
    enum class SecondTicketPart { None, Refusing, Listing, Withheld, FirstRepeated, NumberedZero };
    SecondTicketPart secondTicketPart = SecondTicketPart::None;
    int unansweredDownloads = 0;
    // Atomic because Respond reads it before it takes the lock.
    std::atomic<bool> blockOnComplete{false};

private:
    std::mutex m_mutex;
};

TEST_F(DownloadTxnTest, SessionDataArrivesAsOneSpoolWithTheAnnouncedDeletionsAndMedia) {
    struct Case {
        const char* name;
        std::function<CDownloadTxn*()> make;
        std::vector<std::string> requests;
        std::vector<std::string> spool;
        std::string reported;
    };
    // Two objects for every case, also for the last one, which must not fetch them.
    const std::string served = ServerSpool({{Numbered(1), "one"}, {Numbered(2), "second"}});
    const std::vector<Case> cases = {
        {"the whole session",
         [] { return new CDownloadTxn(); },
         {"46 DSES", "47 MirrorBytes=0 all ticket=1"},
         {"DOWN 00000001 one", "DOWN 00000002 second"},
         "FireOnDataDownloaded 1"},
        {"changes: objects fetched, deletions and media appended",
         [] {
             // The deletion stands between the two objects here, yet comes after both in the
             // spool: what the server sends is written first, then deletions and media in the
             // order announced.
             return new CDownloadTxn(
                 {Change('C', 1), Change('D', 3), Change('U', 2), Change('M', 4, 2)});
         },
         {"46 DOBJ 00000001 00000002", "47 MirrorBytes=0 all ticket=1"},
         {"DOWN 00000001 one", "DOWN 00000002 second", "D 00000003 0", "M 00000004 2"},
         "FireOnDataDownloaded 0"},
        {"changes of deletions and media only: nothing is asked",
         [] {
             // With no created or updated object there is nothing to fetch, but the spool is still
             // made and the download still reports its start, data and end. The two records keep
             // the order given.
             return new CDownloadTxn({Change('M', 4, 3), Change('D', 3)});
         },
         {},
         {"M 00000004 3", "D 00000003 0"},
         "FireOnDataDownloaded 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        requests.clear();
        ServeSpool(served);
        Handler().QueueTxn(c.make());
        const std::vector<std::string> lines = WaitForEnd();
        EXPECT_EQ(lines, (std::vector<std::string>{"FireOnDownloadStart 0", c.reported,
                                                   "FireOnDownloadEnd 0"}));
        EXPECT_EQ(Requests(), c.requests);
        // The path handed over with the finished data. The test is its owner from here on and
        // removes the file after reading it.
        const std::string path = server.DataSpoolPath();
        EXPECT_EQ(ReadSpool(path), c.spool);
        EXPECT_EQ(path.substr(path.size() - 4), ".vsm");
        std::filesystem::remove(path);
    }
}

TEST_F(DownloadTxnTest, SessionDataThatIsNoSpoolIsRetriedThenReported) {
    struct Case {
        const char* name;
        std::string served;
        bool failCompletion;
    };
    const std::string whole = ServerSpool({{Numbered(1), "one"}, {Numbered(2), "second"}});
    std::string cut = whole;
    // Five bytes less cut into the last object's data, while the header still promises two
    // objects.
    cut.resize(cut.size() - 5);
    const Case cases[] = {
        {"not a spool", "this is no spool at all, only text", false},
        {"a record cut short", cut, false},
        // Every byte came, but the media server did not confirm them: a
        // change told downloaded without its objects would be lost for good.
        {"a whole spool whose completion is refused", whole, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        requests.clear();
        ServeSpool(c.served);
        // Built afresh in each round, so the fault of one case does not carry over to the next.
        MediaPeer::Faults faults;
        faults.failCompletion = c.failCompletion;
        peer.SetFaults(faults);
        Handler().QueueTxn(new CDownloadTxn({Change('U', 1)}));
        const std::vector<std::string> lines = WaitForEnd();
        // Two attempts were made, yet start, failure and end each appear once: the first failure
        // leads to the retry and is not reported.
        EXPECT_EQ(lines, (std::vector<std::string>{"FireOnDownloadStart 0",
                                                   "FireOnSessionDownloadFailed 0x88040119",
                                                   "FireOnDownloadEnd 0"}));
        // Once and one retry, each telling the server the file did not arrive.
        EXPECT_EQ(Requests(), (std::vector<std::string>{
                                  "46 DOBJ 00000001", "47 MirrorBytes=0 incomplete ticket=0",
                                  "46 DOBJ 00000001", "47 MirrorBytes=0 incomplete ticket=0"}));
    }
}

TEST_F(DownloadTxnTest, ARefusedTicketIsReportedWithoutRetry) {
    // No ping thread runs, so the server is not known to answer; failures are
    // reported all the same.
    ASSERT_FALSE(GetMessageManager()->IsPingThreadRunning());
    ASSERT_FALSE(GetMessageManager()->IsServerResponding());
    refuseDownload = true;
    struct Case {
        const char* name;
        std::function<CDownloadTxn*()> make;
        std::vector<std::string> lines;
    };
    // The code tells the kinds apart: 0x88040119 for session data, 0x88040118 for media. A media
    // download reports each object first and then the failure as a whole.
    const std::vector<Case> cases = {
        {"whole session",
         [] { return new CDownloadTxn(); },
         {"FireOnDownloadStart 0", "FireOnSessionDownloadFailed 0x88040119",
          "FireOnDownloadEnd 0"}},
        // Changes lost unseen would leave this copy behind the session.
        {"changes",
         [] { return new CDownloadTxn({Change('C', 1)}); },
         {"FireOnDownloadStart 0", "FireOnSessionDownloadFailed 0x88040119",
          "FireOnDownloadEnd 0"}},
        {"media",
         [this] { return new CDownloadTxn({Media(1)}, false, false); },
         {"FireOnDownloadStart 1",
          Line("FireOnMediaDownloadFailed", Media(1).assetId.ToString(), 1, "0x88040118", ""),
          "FireOnSessionDownloadFailed 0x88040118", "FireOnDownloadEnd 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        requests.clear();
        Handler().QueueTxn(c.make());
        EXPECT_EQ(WaitForEnd(), c.lines);
        // One request in all: the 46 is not repeated, and with no ticket granted there is no 47 to
        // send.
        EXPECT_EQ(Requests().size(), 1u);
    }
}

// A disk that cannot take the data is reported as such, with the folder, and
// not retried: another attempt would meet the same disk. A media file's
// partial copy stays for the next download.
TEST_F(DownloadTxnTest, AFullDiskIsReportedWithItsFolderWithoutRetry) {
    const CDownloadObject media = Media(1);
    ServeMedia(media.mediaId, std::string(70000, 'm'));
    SetListing({{media.mediaId.ToHexString(), 70000}});
    {
        // Takes 1000 of the 70000 bytes and then refuses, so the failure comes in the middle of
        // the file. The block ends the limit before the folder is looked at.
        FullDisk full(local.path(), 1000);
        Handler().QueueTxn(new CDownloadTxn({media}, false, false));
        EXPECT_EQ(WaitForEnd(),
                  (std::vector<std::string>{
                      "FireOnDownloadStart 1",
                      Line("FireOnMediaDownloadFailed", media.assetId.ToString(), 1, "0x88140123",
                           "The disk is full: nothing more can be written in " + local.path()),
                      "FireOnSessionDownloadFailed 0x88140123", "FireOnDownloadEnd 1"}));
    }
    // One 46 and one 47. A retry, which the settings would allow, would make it four.
    EXPECT_EQ(Requests().size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(media.localPath));
    // Adds up every file in the folder: the sum has to be exactly the 1000 bytes that fitted, and
    // the check above shows that they do not lie under the media's name.
    int64_t kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(local.path()))
        kept += static_cast<int64_t>(entry.file_size());
    EXPECT_EQ(kept, 1000);

    // The session's changes go to a private temporary file, removed again.
    log.Clear();
    requests.clear();
    ServeSpool(ServerSpool({{Numbered(1), std::string(90000, 'o')}}));
    {
        // With room for 0 bytes the first write fails. The folder is not named in this report,
        // unlike in the one for media.
        FullDisk full(vsm::platform::privateTempFolder(), 0);
        Handler().QueueTxn(new CDownloadTxn({Change('U', 1)}));
        EXPECT_EQ(WaitForEnd(), (std::vector<std::string>{"FireOnDownloadStart 0",
                                                          "FireOnSessionDownloadFailed 0x88140123",
                                                          "FireOnDownloadEnd 0"}));
    }
    EXPECT_EQ(Requests(), (std::vector<std::string>{"46 DOBJ 00000001",
                                                    "47 MirrorBytes=0 incomplete ticket=0"}));
}

// A media download that cannot write its folder tells the user why, by what
// the system answered: a full disk, a folder that is read-only, or another
// failure of the disk.
TEST_F(DownloadTxnTest, AFolderThatCannotBeWrittenIsReportedWithItsReason) {
    // Only a full disk has a code of its own. The other errors share 0x8804010E and differ in the
    // text: EROFS and EACCES both count as read-only, EIO as a failure without a closer reason.
    const struct {
        int error;
        const char* code;
        std::string text;
    } cases[] = {
        {ENOSPC, "0x88140123", "The disk is full: nothing more can be written in "},
        {EROFS, "0x8804010E", "The folder is read-only: nothing can be written in "},
        {EACCES, "0x8804010E", "The folder is read-only: nothing can be written in "},
        {EIO, "0x8804010E", "Nothing more could be written in "},
    };
    const CDownloadObject media = Media(1);
    ServeMedia(media.mediaId, std::string(70000, 'm'));
    SetListing({{media.mediaId.ToHexString(), 70000}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        log.Clear();
        requests.clear();
        // A limit of 0 makes the first write fail with the given error. The object lives for one
        // round, so the next case starts with its own error alone.
        FullDisk refusing(local.path(), 0, c.error);
        Handler().QueueTxn(new CDownloadTxn({media}, false, false));
        EXPECT_EQ(WaitForEnd(), (std::vector<std::string>{
                                    "FireOnDownloadStart 1",
                                    Line("FireOnMediaDownloadFailed", media.assetId.ToString(), 1,
                                         c.code, c.text + local.path()),
                                    std::string("FireOnSessionDownloadFailed ") + c.code,
                                    "FireOnDownloadEnd 1"}));
        EXPECT_FALSE(std::filesystem::exists(media.localPath));
    }
}

TEST_F(DownloadTxnTest, MediaPairWithListedFilesByName) {
    const CDownloadObject a = Media(1), b = Media(2), missing = Media(3);
    ServeMedia(a.mediaId, "alpha bytes");
    ServeMedia(b.mediaId, std::string(70000, 'b'));
    peer.PutFile("ffffffffffffffffffffffffffffffff", "not asked for");
    // Reordered, one extra name, one requested file left out; upper case
    // names the same file.
    std::string upper = a.mediaId.ToHexString();
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    SetListing(
        {{b.mediaId.ToHexString(), 70000}, {"ffffffffffffffffffffffffffffffff", 13}, {upper, 11}});
    // The peer now holds the file under both spellings, so it can be fetched by the upper case
    // name that the listing gave.
    peer.PutFile(upper, "alpha bytes");
    Handler().QueueTxn(new CDownloadTxn({a, b, missing}, false, false));
    const std::vector<std::string> lines = WaitForEnd();
    // The object that the listing left out is reported first, before the transfers. The others
    // follow in the listing's order, b before a, not in the order asked for. Since files did
    // arrive, no failure of the whole download follows.
    EXPECT_EQ(
        lines,
        (std::vector<std::string>{
            "FireOnDownloadStart 1",
            Line("FireOnMediaDownloadFailed", missing.assetId.ToString(), 3, "0x88040118", ""),
            Line("FireOnMediaDownloaded", b.assetId.ToString(), 2),
            Line("FireOnMediaDownloaded", a.assetId.ToString(), 1), "FireOnDownloadEnd 1"}));
    // The 47 uses the names as listed, hence the upper case D. It says "all" although one object
    // was missing, because it speaks of the listed files, and the extra name is left out.
    EXPECT_EQ(Requests(), (std::vector<std::string>{"46 DMED 0000012d 0000012e 0000012f",
                                                    "47 MirrorBytes=0 all 0000012e=1 0000012D=1"}));
    EXPECT_EQ(readFile(a.localPath), "alpha bytes");
    EXPECT_EQ(readFile(b.localPath), std::string(70000, 'b'));
    EXPECT_FALSE(std::filesystem::exists(local.file("ffffffffffffffffffffffffffffffff")));
}

// A ticket answered in two parts is taken whole before anything is fetched:
// a second part that refuses the download fails it, nothing fetched and no
// completion sent; one that lists another file has it fetched with the rest;
// one that never comes leaves the answer unfinished, asked for once more.
TEST_F(DownloadTxnTest, ATicketAnswerInPartsIsTakenWholeBeforeTheDownloads) {
    // Keeps the wait short in the case where the second part does not come.
    prefs->m_srvrRspTimeout = 1;
    const CDownloadObject a = Media(1), b = Media(2);
    const std::string unanswered = "No answer to the download's request came from the server";
    ServeMedia(a.mediaId, "alpha");
    ServeMedia(b.mediaId, "bravo!");
    SetListing({{a.mediaId.ToHexString(), 5}, {b.mediaId.ToHexString(), 6}});
    // In each case file a stands in the first part and b in the second. A client that fetched
    // before it had the whole answer would leave a on disk in the failing cases.
    const struct {
        const char* name;
        SecondTicketPart second;
        std::vector<std::string> lines;
        std::vector<std::string> requests;
    } cases[] = {
        {"refusing",
         SecondTicketPart::Refusing,
         {"FireOnDownloadStart 1",
          Line("FireOnMediaDownloadFailed", a.assetId.ToString(), 1, "0x88040118", ""),
          Line("FireOnMediaDownloadFailed", b.assetId.ToString(), 2, "0x88040118", ""),
          "FireOnSessionDownloadFailed 0x88040118", "FireOnDownloadEnd 1"},
         {"46 DMED 0000012d 0000012e"}},
        {"listing the last file",
         SecondTicketPart::Listing,
         {"FireOnDownloadStart 1", Line("FireOnMediaDownloaded", a.assetId.ToString(), 1),
          Line("FireOnMediaDownloaded", b.assetId.ToString(), 2), "FireOnDownloadEnd 1"},
         {"46 DMED 0000012d 0000012e", "47 MirrorBytes=0 all 0000012d=1 0000012e=1"}},
        {"never finished",
         SecondTicketPart::Withheld,
         {"FireOnDownloadStart 1",
          Line("FireOnMediaDownloadFailed", a.assetId.ToString(), 1, "0x88040118", unanswered),
          Line("FireOnMediaDownloadFailed", b.assetId.ToString(), 2, "0x88040118", unanswered),
          "FireOnSessionDownloadFailed 0x88040118", "FireOnDownloadEnd 1"},
         {"46 DMED 0000012d 0000012e", "46 DMED 0000012d 0000012e"}},
        // A part out of turn is no answer the server meant: a server that kept
        // repeating one would hold the download for ever, each part starting
        // the wait for the rest again.
        {"a first part repeated",
         SecondTicketPart::FirstRepeated,
         {"FireOnDownloadStart 1",
          Line("FireOnMediaDownloadFailed", a.assetId.ToString(), 1, "0x88040118", ""),
          Line("FireOnMediaDownloadFailed", b.assetId.ToString(), 2, "0x88040118", ""),
          "FireOnSessionDownloadFailed 0x88040118", "FireOnDownloadEnd 1"},
         {"46 DMED 0000012d 0000012e"}},
        {"a first part numbered 0",
         SecondTicketPart::NumberedZero,
         {"FireOnDownloadStart 1",
          Line("FireOnMediaDownloadFailed", a.assetId.ToString(), 1, "0x88040118", ""),
          Line("FireOnMediaDownloadFailed", b.assetId.ToString(), 2, "0x88040118", ""),
          "FireOnSessionDownloadFailed 0x88040118", "FireOnDownloadEnd 1"},
         {"46 DMED 0000012d 0000012e"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        requests.clear();
        secondTicketPart = c.second;
        Handler().QueueTxn(new CDownloadTxn({a, b}, false, false));
        EXPECT_EQ(WaitForEnd(), c.lines);
        EXPECT_EQ(Requests(), c.requests);
        // Both files must share one fate: present when the second part listed b, absent in every
        // other case, even though the first part had already named a.
        const bool fetched = c.second == SecondTicketPart::Listing;
        EXPECT_EQ(std::filesystem::exists(a.localPath), fetched);
        EXPECT_EQ(std::filesystem::exists(b.localPath), fetched);
        // A file left here would count as already local in a later round and hide whether that
        // round fetched it. Removing one that does not exist does nothing.
        std::filesystem::remove(a.localPath);
        std::filesystem::remove(b.localPath);
    }
}

TEST_F(DownloadTxnTest, AFailingMediaDownloadIsRetriedThenReportedPerObject) {
    const CDownloadObject a = Media(1), b = Media(2);
    ServeMedia(a.mediaId, "alpha");
    // b is listed but the media server does not have it.
    SetListing({{a.mediaId.ToHexString(), 5}, {b.mediaId.ToHexString(), 9}});
    Handler().QueueTxn(new CDownloadTxn({a, b}, false, false));
    const std::vector<std::string> lines = WaitForEnd();
    // The file that arrived is reported in the first round and not again after the retry. The
    // failure of b is told once, when no attempt is left.
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "FireOnDownloadStart 1", Line("FireOnMediaDownloaded", a.assetId.ToString(), 1),
                  Line("FireOnMediaDownloadFailed", b.assetId.ToString(), 2, "0x88040118", ""),
                  "FireOnSessionDownloadFailed 0x88040118", "FireOnDownloadEnd 1"}));
    // The retry asks only for what is left.
    EXPECT_EQ(Requests(),
              (std::vector<std::string>{
                  "46 DMED 0000012d 0000012e", "47 MirrorBytes=0 incomplete 0000012d=1 0000012e=0",
                  "46 DMED 0000012e", "47 MirrorBytes=0 incomplete 0000012e=0"}));
    EXPECT_EQ(readFile(a.localPath), "alpha");
    EXPECT_FALSE(std::filesystem::exists(b.localPath));
}

TEST_F(DownloadTxnTest, OnlyAWholeConfirmedFileBecomesTheMedia) {
    // The last field is the expected outcome. A listed size of 0 is valid only for a file that
    // really is empty; a negative size, or one that differs from the bytes sent, makes the file
    // fail.
    struct Case {
        const char* name;
        std::string stored;
        int64_t listed;
        bool failCompletion;
        bool fetched;
    } const cases[] = {
        {"whole", "alpha", 5, false, true},
        {"empty and listed so", "", 0, false, true},
        {"listed at a negative size", "alpha", -1, false, false},
        {"listed at 0 but holding bytes", "alpha", 0, false, false},
        {"listed shorter than it is", "alpha", 3, false, false},
        {"completion refused", "alpha", 5, true, false},
    };
    // Without retries each case ends after one attempt, whatever its fault.
    prefs->m_ftpRetries = 0;
    uint32_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        // A new number in each round gives a new local name, so a file from an earlier case cannot
        // be taken for this one's.
        const CDownloadObject a = Media(++n);
        ServeMedia(a.mediaId, c.stored);
        SetListing({{a.mediaId.ToHexString(), c.listed}});
        MediaPeer::Faults faults;
        faults.failCompletion = c.failCompletion;
        peer.SetFaults(faults);
        Handler().QueueTxn(new CDownloadTxn({a}, false, false));
        WaitForEnd();
        // Exactly one of the two reports has to appear, once, and the file's presence below has to
        // agree with it.
        EXPECT_EQ(log.Matching("FireOnMediaDownloaded").size(), c.fetched ? 1u : 0u);
        EXPECT_EQ(log.Matching("FireOnMediaDownloadFailed").size(), c.fetched ? 0u : 1u);
        // Nothing but a confirmed whole file lies under the media's name.
        EXPECT_EQ(std::filesystem::exists(a.localPath), c.fetched);
        if (c.fetched) {
            EXPECT_EQ(readFile(a.localPath), c.stored);
        }
    }
}

// A media download cut midway leaves nothing under any name but the cache's
// part file: the next start's clean-up takes it, or the next request resumes
// from it and gets the whole media.
TEST_F(DownloadTxnTest, AMediaDownloadCutMidwayLeavesOnlyAPartTheCacheClears) {
    const std::string bytes = RandomBytes(20000, 41);
    constexpr int64_t kCut = 7000;
    // Lists every name in the folder, so a leftover under an unexpected name is noticed as well.
    const auto filesHere = [this] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(local.path()))
            names.push_back(entry.path().filename().string());
        return names;
    };
    struct Case {
        const char* name;
        bool startedAgain; // the cache restored by a new process in between
    } const cases[] = {{"asked again", false}, {"asked after a start", true}};
    // A retry would go on from the part within the same download, and the cut would no longer be
    // what the test finds.
    prefs->m_ftpRetries = 0;
    uint32_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CDownloadObject a = Media(++n);
        ServeMedia(a.mediaId, bytes);
        SetListing({{a.mediaId.ToHexString(), int64_t(bytes.size())}});
        MediaPeer::Faults cut;
        cut.cutDataAfter = kCut;
        peer.SetFaults(cut);
        log.Clear();
        Handler().QueueTxn(new CDownloadTxn({a}, false, false));
        WaitForEnd();
        ASSERT_EQ(log.Matching("FireOnMediaDownloadFailed").size(), 1u);
        EXPECT_FALSE(std::filesystem::exists(a.localPath));
        if (c.startedAgain) {
            // The 1 is the part file of the cut transfer. The empty folder afterwards shows that
            // the cut left nothing else behind.
            EXPECT_EQ(CCacheServices::RemoveUnfinishedFiles(local.path()), 1);
            EXPECT_EQ(filesHere(), std::vector<std::string>{}) << "what the cut left stays";
        }

        peer.SetFaults({});
        // Forgets the commands of the cut transfer, so the REST counted below can come only from
        // the second download.
        peer.ClearCommands();
        log.Clear();
        Handler().QueueTxn(new CDownloadTxn({a}, false, false));
        WaitForEnd();
        EXPECT_EQ(log.Matching("FireOnMediaDownloaded").size(), 1u);
        EXPECT_EQ(readFile(a.localPath), bytes);
        const std::vector<std::string> commands = peer.Commands();
        // REST sets the offset at which an FTP transfer starts. With the part still there, the
        // second download asks for byte 7000 on and fetches the remaining 13000; after the
        // clean-up it starts from the beginning and sends no such command.
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "REST " + std::to_string(kCut)),
                  c.startedAgain ? 0 : 1);
        // Just the finished file is left, so the part is gone once the media is complete.
        EXPECT_EQ(filesHere(), std::vector<std::string>{"m" + std::to_string(n)});
        std::filesystem::remove(a.localPath);
    }
}

// A media download cut short keeps its part to go on from while the library
// that asked for it may ask again; once the library let go of this program,
// nobody will, and the part goes.
TEST_F(DownloadTxnTest, ACutMediaDownloadLeavesNoPartOnceTheLibraryLetGo) {
    const std::string bytes = RandomBytes(20000, 43);
    prefs->m_ftpRetries = 0;
    const struct {
        const char* name;
        bool letGo;
    } cases[] = {{"the library still there", false}, {"the library let go", true}};
    uint32_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CDownloadObject a = Media(++n);
        ServeMedia(a.mediaId, bytes);
        SetListing({{a.mediaId.ToHexString(), int64_t(bytes.size())}});
        MediaPeer::Faults cut;
        cut.cutDataAfter = 7000;
        peer.SetFaults(cut);
        log.Clear();
        // Applies to the whole program and not to one transaction, so it has to be set before the
        // download is queued.
        CDownloadTxn::LetGoOfHostMedia(c.letGo);
        Handler().QueueTxn(new CDownloadTxn({a}, false, false));
        WaitForEnd();
        // Taken back before the ASSERT, which may leave the test: otherwise a failure here would
        // change the downloads of the tests that follow.
        CDownloadTxn::LetGoOfHostMedia(false);
        ASSERT_EQ(log.Matching("FireOnMediaDownloadFailed").size(), 1u);
        std::vector<std::string> parts;
        for (const auto& entry : std::filesystem::directory_iterator(local.path()))
            if (CCacheServices::IsOutputTemporaryName(entry.path().filename().string()))
                parts.push_back(entry.path().filename().string());
        EXPECT_EQ(parts.size(), c.letGo ? 0u : 1u);
        EXPECT_FALSE(std::filesystem::exists(a.localPath));
        // The first case leaves its part on purpose. If it stayed, the second case would count it
        // and not find the 0 it expects.
        for (const std::string& part : parts)
            std::filesystem::remove(local.file(part));
        peer.SetFaults({});
    }
}

// Media whose whole file is already at the cache name are not fetched again;
// anything else there (cut short, longer, a link) is replaced by the download.
TEST_F(DownloadTxnTest, MediaAlreadyLocalAreNotFetchedAgain) {
    constexpr const char* kKeyText = "TRACK7";
    const std::string plain = "twenty-one bytes here";
    struct Case {
        const char* name;
        std::string stored;
        bool encrypted;
        std::string present; // at the cache name before the request
        bool link;           // present is a link's target, not the file
        bool fetched;
    };
    // The enciphered case lists the size of the stored form, while the file on disk is plain, so
    // comparing the two sizes directly would not recognise it as whole. The link points to a file
    // of the right bytes and size and is still replaced, because the name itself has to be a
    // regular file.
    const Case cases[] = {
        {"whole", plain, false, plain, false, false},
        {"empty and listed so", "", false, "", false, false},
        {"whole, of an enciphered session", Encipher(plain, kKeyText), true, plain, false, false},
        {"cut short", plain, false, plain.substr(0, 5), false, true},
        {"longer", plain, false, plain + "!", false, true},
        {"a link to a file of that size", plain, false, plain, true, true},
    };
    uint32_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        peer.ClearCommands();
        SetUnsavedSessionKey(GetPrefCipher(), kKeyText);
        const CDownloadObject a = Media(++n);
        ServeMedia(a.mediaId, c.stored);
        SetListing({{a.mediaId.ToHexString(), int64_t(c.stored.size())}});
        if (c.link) {
            // The target lies in the same folder under another name; only the name of the media is
            // a link.
            writeFile(local.file("elsewhere"), c.present);
            std::filesystem::create_symlink(local.file("elsewhere"), a.localPath);
        } else {
            writeFile(a.localPath, c.present);
        }
        Handler().QueueTxn(new CDownloadTxn({a}, c.encrypted, false));
        WaitForEnd();
        EXPECT_EQ(log.Matching("FireOnMediaDownloaded").size(), 1u);
        // The result is the same whether the file was fetched or kept, so the commands counted
        // below are what tells the two apart.
        EXPECT_EQ(readFile(a.localPath), c.stored.empty() ? "" : plain);
        int retrievals = 0;
        for (const std::string& command : peer.Commands())
            retrievals += command.rfind("RETR", 0) == 0;
        EXPECT_EQ(retrievals > 0, c.fetched);
        // The last request is the 47. Its one "=1" has to stand at the very end, which means that
        // the server is told the media arrived even when nothing was transferred. "MirrorBytes=0"
        // cannot match.
        EXPECT_EQ(Requests().back().find("=1"), Requests().back().size() - 2) << Requests().back();
    }
}

TEST_F(DownloadTxnTest, AReceivedDeliverysSpoolAlreadyWholeOnDiskIsNotFetchedAgain) {
    const std::string spoolPath = local.file("delivery.vsm");
    const std::string plain = ServerSpool({{Numbered(1), "delivered"}});
    writeFile(spoolPath, plain);
    // Has the spool written to a path the test knows. The function refers to a local variable, so
    // the hook has to be taken away before the test ends.
    CDownloadTxn::SetDeliveryHook({[&] { return spoolPath; }, {}});
    CStatus::GetStatus()->SetMode(APP_MODE_RECEIVE_DELIVERY);
    // The stored form: the plain bytes padded to whole blocks behind 8 bytes.
    SetListing({{kTicket, int64_t((plain.size() + 7) / 8 * 8 + 8)}});
    peer.ClearCommands();
    Handler().QueueTxn(new CDownloadTxn());
    const std::vector<std::string> lines = WaitForEnd();
    // Mode and hook apply to the whole program, so both are put back before the first check.
    CStatus::GetStatus()->SetMode(APP_MODE_COLLABORATION);
    CDownloadTxn::SetDeliveryHook({});
    EXPECT_EQ(lines, (std::vector<std::string>{"FireOnDownloadStart 0", "FireOnDataDownloaded 1",
                                               "FireOnDownloadEnd 0"}));
    EXPECT_EQ(server.DataSpoolPath(), spoolPath);
    // The peer was given no file for the ticket here, so an attempt to fetch it could not succeed
    // either.
    for (const std::string& command : peer.Commands())
        EXPECT_NE(command.rfind("RETR", 0), 0u) << command;
    EXPECT_EQ(ReadSpool(spoolPath), std::vector<std::string>{"DOWN 00000001 delivered"});
}

TEST_F(DownloadTxnTest, AnEncryptedSessionsMediaAreDeciphered) {
    constexpr const char* kKeyText = "TRACK7";
    const std::string plain = "twenty-one bytes here";
    struct Case {
        const char* name;
        std::string stored;
    };
    // A file can lie unenciphered on the server although the session is encrypted. It has to come
    // out unchanged, not garbled by a deciphering it never needed.
    const Case cases[] = {
        {"stored enciphered", Encipher(plain, kKeyText)},
        {"stored plain, written as it is", plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        SetUnsavedSessionKey(GetPrefCipher(), kKeyText);
        const CDownloadObject a = Media(1);
        ServeMedia(a.mediaId, c.stored);
        SetListing({{a.mediaId.ToHexString(), int64_t(c.stored.size())}});
        Handler().QueueTxn(new CDownloadTxn({a}, true, false));
        WaitForEnd();
        EXPECT_EQ(log.Matching("FireOnMediaDownloaded").size(), 1u);
        EXPECT_EQ(readFile(a.localPath), plain);
        // Both cases use the same local name. Left in place, the first file would pass for an
        // already local one and the second would not be fetched.
        std::filesystem::remove(a.localPath);
    }
}

TEST_F(DownloadTxnTest, AChangesDownloadWhoseTicketTimesOutAsksForTheSameObjectsAgain) {
    // This wait has a setting of its own, apart from the one for the later parts of an answer.
    prefs->m_downloadStartRspTimeout = 1;
    unansweredDownloads = 1;
    ServeSpool(ServerSpool({{Numbered(1), "one"}}));
    Handler().QueueTxn(new CDownloadTxn({Change('U', 1), Change('D', 3)}));
    EXPECT_EQ(WaitForEnd(),
              (std::vector<std::string>{"FireOnDownloadStart 0", "FireOnDataDownloaded 0",
                                        "FireOnDownloadEnd 0"}));
    // The repeat names the same object and again leaves out the deletion, which the server is not
    // asked for.
    EXPECT_EQ(Requests(), (std::vector<std::string>{"46 DOBJ 00000001", "46 DOBJ 00000001",
                                                    "47 MirrorBytes=0 all ticket=1"}));
    // The deletion is there once: the attempt that timed out left no record of its own in the
    // spool.
    EXPECT_EQ(ReadSpool(server.DataSpoolPath()),
              (std::vector<std::string>{"DOWN 00000001 one", "D 00000003 0"}));
    std::filesystem::remove(server.DataSpoolPath());
}

// A server that never answers the ticket's request is asked once more, never
// without limit: the download then fails and announces its end, in every mode.
TEST_F(DownloadTxnTest, ATicketNeverAnsweredIsAskedOnceMoreThenFails) {
    prefs->m_downloadStartRspTimeout = 1;
    struct Case {
        const char* name;
        std::function<CDownloadTxn*()> make;
        std::string request;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"whole session",
         [] { return new CDownloadTxn(); },
         "46 DSES",
         {"FireOnDownloadStart 0", "FireOnSessionDownloadFailed 0x88040119",
          "FireOnDownloadEnd 0"}},
        {"changes",
         [] { return new CDownloadTxn({Change('C', 1)}); },
         "46 DOBJ 00000001",
         {"FireOnDownloadStart 0", "FireOnSessionDownloadFailed 0x88040119",
          "FireOnDownloadEnd 0"}},
        {"media",
         [this] { return new CDownloadTxn({Media(1)}, false, false); },
         "46 DMED 0000012d",
         {"FireOnDownloadStart 1",
          Line("FireOnMediaDownloadFailed", Media(1).assetId.ToString(), 1, "0x88040118",
               "No answer to the download's request came from the server"),
          "FireOnSessionDownloadFailed 0x88040118", "FireOnDownloadEnd 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        requests.clear();
        // Far more than the two requests expected, so a client that kept asking would show in the
        // count instead of being answered.
        unansweredDownloads = 1000;
        Handler().QueueTxn(c.make());
        EXPECT_EQ(WaitForEnd(), c.lines);
        // Two equal requests and no 47: without a ticket there is no transfer to report on.
        EXPECT_EQ(Requests(), (std::vector<std::string>{c.request, c.request}));
    }
}

TEST_F(DownloadTxnTest, MediaTheMirrorHoldsComeFromItAndAreCounted) {
    MirrorFtpServer mirror("ann", "pw");
    CStatus::GetStatus()->SetUserName("ann");
    auto config = std::make_shared<CCacheMirrorConfig>();
    config->SetName("Studio");
    config->SetServer(mirror.Server());
    config->SetUserName("ann");
    config->SetPassword("pw");
    // The mirror is shared by the whole program, so it is taken away again after the download,
    // ahead of the checks.
    SetActiveCacheMirror(config);
    SetMirrorFolders("Song(ann)", "Mix 2(bob)");
    // a exists only on the mirror and b only on the peer, so each can arrive by one way alone.
    const CDownloadObject a = Media(1), b = Media(2);
    const std::string folder = mirror.Root("/Song(ann)/Mix 2(bob)");
    std::filesystem::create_directories(folder);
    writeFile(folder + "/" + a.mediaId.ToHexString(), "from the mirror");
    ServeMedia(b.mediaId, "from the server");
    // Both files are 15 bytes long. The MirrorBytes=15 expected below therefore counts one of
    // them, not both.
    SetListing({{a.mediaId.ToHexString(), 15}, {b.mediaId.ToHexString(), 15}});
    peer.ClearCommands();
    // The last argument is true here, unlike in the other media tests: it lets the download use
    // the mirror.
    Handler().QueueTxn(new CDownloadTxn({a, b}, false, true));
    WaitForEnd();
    SetActiveCacheMirror(nullptr);
    EXPECT_EQ(readFile(a.localPath), "from the mirror");
    EXPECT_EQ(readFile(b.localPath), "from the server");
    EXPECT_EQ(Requests().back(), "47 MirrorBytes=15 all 0000012d=1 0000012e=1");
    for (const std::string& command : peer.Commands())
        EXPECT_EQ(command.find(a.mediaId.ToHexString()), std::string::npos) << command;
}

TEST_F(DownloadTxnTest, MediaRequestsJoinAWaitingDownloadUntilItStarts) {
    const CDownloadObject a = Media(1), b = Media(2), c = Media(3);
    for (const CDownloadObject& each : {a, b, c})
        ServeMedia(each.mediaId, "bytes");
    SetListing({{a.mediaId.ToHexString(), 5}, {b.mediaId.ToHexString(), 5}});
    // Paused first, so the download is still waiting when the second object comes.
    Handler().PauseHandler(true);
    const int32_t first = Handler().QueueDownload(a, false, false);
    // The same number means that the object joined the waiting download. A transaction of its own
    // would have another number and send a second 46.
    EXPECT_EQ(Handler().QueueDownload(b, false, false), first);
    Handler().PauseHandler(false);
    WaitForEnd();
    EXPECT_EQ(Requests().front(), "46 DMED 0000012d 0000012e");
    EXPECT_EQ(log.Matching("FireOnMediaDownloaded").size(), 2u);

    // Only a media download that waits takes more.
    EXPECT_TRUE(CDownloadTxn({c}, false, false).CanAddObjects());
    EXPECT_FALSE(CDownloadTxn().CanAddObjects());
}

TEST_F(DownloadTxnTest, AStartedMediaDownloadTakesNoMoreEvenWhenFailedOver) {
    const CDownloadObject c = Media(3), d = Media(4);
    ServeMedia(c.mediaId, "sea");
    ServeMedia(d.mediaId, "dee");
    SetListing({{c.mediaId.ToHexString(), 3}, {d.mediaId.ToHexString(), 3}});
    // Leaves the first 46 without an answer, which makes the started download go back to the
    // queue.
    unansweredDownloads = 1;
    auto* started = new CDownloadTxn({c}, false, false);
    const int32_t number = Handler().QueueTxn(started);
    // From here on the list of objects has been sent, so an object added later would be missing
    // from the request.
    ASSERT_TRUE(WaitForRequests(1));
    EXPECT_FALSE(started->CanAddObjects());
    // Its 46 unanswered, it is failed over and waits at the front of the
    // queue, held there; its list went out with that 46.
    Handler().BlockNormalTxns();
    ASSERT_TRUE(WaitQueuedOnly());
    // The pointer is still valid because the transaction is held in the queue.
    EXPECT_FALSE(started->CanAddObjects());
    EXPECT_NE(Handler().QueueDownload(d, false, false), number);
    Handler().ResumeNormalTxns();
    ASSERT_TRUE(log.WaitFor(Line("FireOnMediaDownloaded", d.assetId.ToString())));
    ASSERT_TRUE(WaitIdle());
    // c is asked for twice, the first time in vain, and finishes before d is asked for at all. The
    // object d, 00000130, does not appear in the repeated request.
    EXPECT_EQ(Requests(),
              (std::vector<std::string>{"46 DMED 0000012f", "46 DMED 0000012f",
                                        "47 MirrorBytes=0 all 0000012f=1", "46 DMED 00000130",
                                        "47 MirrorBytes=0 all 00000130=1"}));
    EXPECT_EQ(log.Matching("FireOnMediaDownloaded").size(), 2u);
}

TEST_F(DownloadTxnTest, ACancelReportsOnceWhereverTheDownloadStands) {
    const CDownloadObject a = Media(1), b = Media(2);
    ServeMedia(a.mediaId, std::string(200000, 'a'));
    SetListing({{a.mediaId.ToHexString(), 200000}});
    // Queued and never started: reported at once, nothing started, no end.
    Handler().PauseHandler(true);
    const int32_t queued = Handler().QueueTxn(new CDownloadTxn());
    EXPECT_TRUE(Handler().CancelTxn(queued));
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"FireOnSessionDownloadFailed 0x88040119"});
    Handler().PauseHandler(false);

    // Mid-transfer, from this thread: the unlisted object at once, the one
    // being fetched when the cancel comes, then the end, each once.
    log.Clear();
    MediaPeer::Faults stall;
    // The transfer opens its data connection but gets nothing on it, so the cancel has a blocked
    // read to break.
    stall.stallData = true;
    peer.SetFaults(stall);
    // Created before the download is queued, so that it can see the wait of the transfer's thread.
    BlockedWaits blocked;
    const int32_t running = Handler().QueueTxn(new CDownloadTxn({a, b}, false, false));
    ASSERT_TRUE(WaitForRequests(1));
    // The cancel is to find the transfer blocked in its stalled read.
    ASSERT_TRUE(blocked.WaitFor([&](const BlockedWait& wait) {
        return wait.events == POLLIN && peer.IsDataPort(wait.peerPort);
    })) << "the first object's transfer blocked on its data";
    Handler().CancelTxn(running);
    const std::vector<std::string> lines = WaitForEnd();
    // b is missing from the listing, so it fails before any transfer; a follows when the cancel
    // ends its read. Each is reported once, and the failure as a whole once after them.
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "FireOnDownloadStart 1",
                  Line("FireOnMediaDownloadFailed", b.assetId.ToString(), 2, "0x88040118", ""),
                  Line("FireOnMediaDownloadFailed", a.assetId.ToString(), 1, "0x88040118", ""),
                  "FireOnSessionDownloadFailed 0x88040118", "FireOnDownloadEnd 1"}));
}

TEST_F(DownloadTxnTest, ADownloadFlushedFromTheQueueReportsItsFailureOnce) {
    const CDownloadObject a = Media(1), b = Media(2);
    const std::string aFailed =
        Line("FireOnMediaDownloadFailed", a.assetId.ToString(), 1, "0x88040118", "");
    const std::string bFailed =
        Line("FireOnMediaDownloadFailed", b.assetId.ToString(), 2, "0x88040118", "");
    struct Case {
        const char* name;
        std::function<CDownloadTxn*()> make;
        // A failed first run queues a retry, held back until the flush.
        bool retryWaits;
        std::vector<std::string> lines;
    };
    // The reports depend on whether the start was announced. A download flushed before it ran
    // tells only its failure; one whose retry was waiting has announced its start, so it also has
    // to announce its end.
    const std::vector<Case> cases = {
        {"whole session, never run",
         [] { return new CDownloadTxn(); },
         false,
         {"FireOnSessionDownloadFailed 0x88040119"}},
        {"changes, never run",
         [] { return new CDownloadTxn({Change('U', 1)}); },
         false,
         {"FireOnSessionDownloadFailed 0x88040119"}},
        {"media, never run",
         [&] {
             return new CDownloadTxn({a, b}, false, false);
         },
         false,
         {aFailed, bFailed, "FireOnSessionDownloadFailed 0x88040118"}},
        {"changes, a retry waiting",
         [] { return new CDownloadTxn({Change('U', 1)}); },
         true,
         {"FireOnDownloadStart 0", "FireOnSessionDownloadFailed 0x88040119",
          "FireOnDownloadEnd 0"}},
    };
    // Makes the first run of the retry case fail. The downloads that never run do not get to see
    // it.
    ServeSpool("this is no spool at all");
    for (const Case& c : cases) {
        for (const bool logOff : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (logOff ? ", logged off" : ", all work cancelled"));
            log.Clear();
            blockOnComplete = c.retryWaits;
            // Paused for the downloads that must not run at all. The retry case needs a running
            // handler for its first attempt; there the block set on message 47 holds back the
            // second.
            Handler().PauseHandler(!c.retryWaits);
            // The requests are not cleared between rounds, so the check at the end works with the
            // difference.
            const size_t asked = Requests().size();
            const int64_t seen = responder.StreamMessagesSeen();
            Handler().QueueTxn(c.make());
            if (c.retryWaits) {
                // The first run sends two messages, the 46 and the 47 that reports the bad spool.
                // Seen before it was queued plus 2 is therefore the point where the run has
                // nothing more to ask.
                ASSERT_TRUE(WaitForRequests(seen + 2));
            }
            ASSERT_TRUE(WaitQueuedOnly());
            // Keeps the handler from starting anything while the queue is being flushed; the
            // resume below would then let a transaction run that the flush had missed.
            Handler().PauseHandler(true);
            if (logOff)
                Handler().CancelAllTxnsDisconnect();
            else
                Handler().CancelAllTxns();
            Handler().PauseHandler(false);
            ASSERT_TRUE(WaitIdle());
            EXPECT_EQ(log.Lines(), c.lines);
            // Nothing ran after the flush.
            EXPECT_EQ(Requests().size(), asked + (c.retryWaits ? 2 : 0));
        }
    }
}

TEST_F(DownloadTxnTest, ADownloadThatMeetsNoLinkReportsItsFailure) {
    // The link is gone before the download is queued, so it fails before it begins: no start, no
    // end and no request, but the failure is still told.
    GetMessageManager()->Disconnect();
    Handler().QueueTxn(new CDownloadTxn({Change('U', 1)}));
    ASSERT_TRUE(log.WaitFor("FireOnSessionDownloadFailed"));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"FireOnSessionDownloadFailed 0x88040119"});
    EXPECT_TRUE(Requests().empty());
}

TEST_F(DownloadTxnTest, APostNotificationQueuesTheDownloadOfItsChanges) {
    // With no hook set, the notification has to queue a real download on the handler.
    CPostNotificationMsg::SetDownloadHook(nullptr);
    ServeSpool(ServerSpool({{Numbered(1), "one"}}));
    WireBody body;
    // Two changes, each with its kind, object, parent and class in that order: the parent comes
    // before the class.
    body.Int32(2)
        .Byte('U')
        .String(Numbered(1).ToString())
        .String(kParent.ToString())
        .String(kClass.ToString())
        .Byte('D')
        .String(Numbered(3).ToString())
        .String(kParent.ToString())
        .String(kClass.ToString());
    WireFrame frame("t_com_vesmar_session_updates");
    frame.Int32("MsgType", 21).Int32("UserId", 9).Int32("SessionVersion", 4).Body(body);
    CPostNotificationMsg notification;
    // The notification is given a plain pointer to the message, so the message is kept in a
    // variable that outlives Execute.
    auto message = Receive(frame.Encode());
    notification.Initialize(message.get());
    notification.Execute();
    WaitForEnd();
    // Of the two changes only the update is asked for; the deletion goes straight into the spool.
    EXPECT_EQ(Requests().front(), "46 DOBJ 00000001");
    EXPECT_EQ(ReadSpool(server.DataSpoolPath()),
              (std::vector<std::string>{"DOWN 00000001 one", "D 00000003 0"}));
    std::filesystem::remove(server.DataSpoolPath());
}

} // namespace
} // namespace vsm::test

namespace vsm::test {
namespace {

TEST_F(DownloadTxnTest, APausedDownloadLetsAReconnectResumeAndCancelThrough) {
    const CDownloadObject a = Media(1);
    const std::string bytes(300000, 'p');
    ServeMedia(a.mediaId, bytes);
    SetListing({{a.mediaId.ToHexString(), int64_t(bytes.size())}});
    PauseAtTransfer pauser;
    // The program keeps a pointer to this local object, so it has to be taken away before the test
    // returns.
    SetTransferProgress(&pauser);
    // Counts over the whole test, as the commands are not cleared: 1 for the first transfer, 2
    // once it is repeated after the failover, 3 when the second download starts.
    const auto retrievals = [&] {
        size_t count = 0;
        for (const std::string& line : peer.Commands())
            count += line.rfind("RETR ", 0) == 0;
        return count;
    };

    // Paused mid-transfer, then a reconnect step fails the download over: the
    // step runs, and the user's resume lets the download finish.
    Handler().QueueTxn(new CDownloadTxn({a}, false, false));
    ASSERT_TRUE(Eventually([&] { return retrievals() == 1; }));
    std::promise<void> open;
    // The gate is open from the start, so the reconnect step passes at once; what is tested is
    // whether it can get in at all.
    open.set_value();
    // Queued from another thread and waited for with a limit, because the call could block behind
    // the paused download. The test then reports it instead of standing still itself.
    auto reconnect = std::async(std::launch::async, [&] {
        Handler().QueueExpeditedTxn(new GateTxn(open.get_future().share()));
    });
    ASSERT_EQ(reconnect.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    auto resume = std::async(std::launch::async, [&] { Handler().PauseHandler(false); });
    ASSERT_EQ(resume.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    WaitForEnd();
    EXPECT_EQ(log.Matching("FireOnMediaDownloaded").size(), 1u)
        << ::testing::PrintToString(log.Lines());
    EXPECT_EQ(readFile(a.localPath), bytes);

    // Paused mid-transfer and cancelled: the cancel ends it during the pause.
    log.Clear();
    // Arms the pause again. The repeated transfer of the first download found it used up and ran
    // through.
    pauser.armed = true;
    const CDownloadObject b = Media(2);
    ServeMedia(b.mediaId, bytes);
    SetListing({{b.mediaId.ToHexString(), int64_t(bytes.size())}});
    const int32_t number = Handler().QueueTxn(new CDownloadTxn({b}, false, false));
    ASSERT_TRUE(Eventually([&] { return retrievals() == 3; }));
    Handler().CancelTxn(number);
    EXPECT_TRUE(log.WaitFor("FireOnDownloadEnd", std::chrono::seconds(3)));
    // The end was reported while the pause still held, so the cancel did not need to lift it.
    EXPECT_TRUE(Handler().IsPaused());
    Handler().PauseHandler(false);
    SetTransferProgress(nullptr);
}

} // namespace
} // namespace vsm::test
