// A delivery's upload and download through the real transactions against the
// stand-in server and its media server, with the data connection cut at a few
// points: the upload resumes with APPE to the very enciphered file an uncut
// upload leaves, the download resumes from its ".inc" file to a tree equal to
// the source.
#include "delivery/packing/DeliveryWork.h"
#include "foundation/BigEndian.h"
#include "persistence/Blowfish.h"
#include "progress/ProgressHandler.h"
#include "tests/delivery/transactions/DeliveryLoopback.h"
#include "tests/support/ScopedNetworkPrefs.h"
#include "tests/support/ScopedTestLog.h"
#include "tests/support/StandInSuite.h"
#include "tests/support/TempFolder.h"
#include "transport/NetworkPrefs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>

namespace fs = std::filesystem;
using namespace vsm::test;
using namespace vsm::test::delivery;

namespace {

using FileContents = std::string;

constexpr uint32_t kBlockBoundary = 8 + 8 * 4096;
const std::string kPart = "rrrrrrrrrrrrrrr";

// A delivery's data file on the media server: named by its digest, 32
// lower-case hexadecimal characters.
bool IsDataName(const std::string& name) {
    return name.size() == 32 && name.find_first_not_of("0123456789abcdef") == std::string::npos;
}

int Occurrences(const std::string& text, const std::string& what) {
    int count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

bool SameTree(const std::string& a, const std::string& b) {
    return std::system(("diff -r '" + a + "' '" + b + "' >&2").c_str()) == 0;
}

// Every file under folder whose name ends in ".inc".
std::vector<std::string> IncFiles(const std::string& folder) {
    std::vector<std::string> found;
    if (fs::exists(folder))
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.path().extension() == ".inc")
                found.push_back(entry.path().string());
    return found;
}

class DeliveryTransferTest : public StandInSuite {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StandInSuite::SetUp());
        loop.emplace(SharedStand());
        ASSERT_TRUE(loop->IsReady());
        source = work.file("Session Take");
        // One file travels on its own, the others inside the spool.
        fs::create_directories(source + "/mix");
        writeFile(source + "/take.bin", RandomBytes(300000, 3));
        writeFile(source + "/notes.txt", TextBytes(4000));
        writeFile(source + "/mix/click.bin", RandomBytes(1000, 4));
        writeFile(source + "/mix/empty.txt", "");
        size = 305000;
    }
    void TearDown() override {
        Stand().Command(R"({"cmd": "media_faults"})");
        loop.reset();
    }

    DevServer& Stand() { return SharedStand(); }

    // Creates, packs and uploads a delivery of the source; its data file on
    // the media server (name and bytes).
    std::pair<std::string, FileContents> Send(const std::string& name,
                                              const std::string& faults = std::string()) {
        std::pair<std::string, FileContents> data;
        std::unique_ptr<CDeliveryScript> script = Packed(name);
        if (!script) {
            ADD_FAILURE() << "the delivery was not packed";
            return data;
        }
        if (!faults.empty()) {
            EXPECT_TRUE(Stand().Command(faults));
        }
        EXPECT_TRUE(loop->Upload(std::move(script), source));
        for (const auto& entry : fs::directory_iterator(loop->SessionFolder())) {
            const std::string file = entry.path().filename().string();
            EXPECT_NE(entry.path().extension(), ".inc") << file;
            if (IsDataName(file)) {
                EXPECT_TRUE(data.first.empty()) << "a second data file " << file;
                data = {file, readFile(entry.path().string())};
            }
        }
        return data;
    }

    std::string MediaCommands() { return Stand().Control(R"({"cmd": "media_report"})"); }

    // How many commits (type 45) the stand-in has been asked for.
    int Commits() {
        return Occurrences(Stand().Control(R"({"cmd": "requests", "type": 45, "count": 64})"),
                           "\"MsgType\": 45");
    }

    // A delivery created and packed, ready for its upload.
    std::unique_ptr<CDeliveryScript> Packed(const std::string& name) {
        if (loop->Create(name, size) == 0) {
            ADD_FAILURE() << "the delivery was not created";
            return nullptr;
        }
        return loop->Pack(source);
    }

    static std::string Cut(uint32_t bytes, const char* direction) {
        return R"({"cmd": "media_faults", "cut_data_after": )" + std::to_string(bytes) +
               R"(, "cut_direction": ")" + direction + "\"}";
    }

    ScopedTestLog testLog;
    TempFolder work;
    std::optional<DeliveryLoopback> loop;
    std::string source;
    int64_t size = 0;
};

TEST_F(DeliveryTransferTest, ACutUploadResumesToTheEncipheredFileAnUncutOneLeaves) {
    const auto [name, whole] = Send("whole");
    ASSERT_FALSE(name.empty());

    // "ENCR", the plain size, then the plain bytes enciphered block by block
    // under the delivery id's key and padded with zero bytes.
    ASSERT_GE(whole.size(), 16u);
    EXPECT_EQ(whole.substr(0, 4), "ENCR");
    const uint32_t plain = vsm::be::Get32(reinterpret_cast<const uint8_t*>(whole.data()) + 4);
    EXPECT_EQ(whole.size(), 8 + (plain + 7) / 8 * 8);
    uint8_t key[8];
    for (int i = 0; i < 8; ++i)
        key[i] = static_cast<uint8_t>(loop->host.deliveryId >> (8 * i));
    CBlowfish cipher;
    EXPECT_EQ(CBlowfish::SetKey(&cipher, key, sizeof key), VSM_OK);
    std::string last = whole.substr(whole.size() - 8);
    CBlowfish::DecryptBlock(&cipher, reinterpret_cast<uint8_t*>(last.data()));
    EXPECT_EQ(last.substr(8 - (whole.size() - 8 - plain)),
              std::string(whole.size() - 8 - plain, '\0'));

    const std::vector<uint32_t> cuts = {
        12,                                      // inside the first block
        kBlockBoundary,                          // on a block boundary
        static_cast<uint32_t>(whole.size() - 3), // near the end
    };
    for (const uint32_t cut : cuts) {
        SCOPED_TRACE(cut);
        const int appends = Occurrences(MediaCommands(), "APPE " + name + ".inc");
        const auto [cutName, resumed] = Send("cut " + std::to_string(cut), Cut(cut, "store"));
        EXPECT_EQ(cutName, name);
        EXPECT_TRUE(resumed == whole);
        // The retry appended to what the cut left.
        EXPECT_EQ(Occurrences(MediaCommands(), "APPE " + name + ".inc"), appends + 1);
    }
}

TEST_F(DeliveryTransferTest, TheStatusBarCountsWhileFilesTravelAndMovesWhileTheServerFinishes) {
    using Modes = std::vector<std::string>;
    // A recipient of its own: the stand-in is shared with the other tests.
    const std::string part(15, 'c');
    loop->host.bar.Clear();
    ASSERT_FALSE(Send("counted").first.empty());
    EXPECT_EQ(loop->host.bar.Take(), (Modes{"-2", "-1"})) << "the upload, then its completion";
    ASSERT_TRUE(loop->Finish(part, size));
    ASSERT_TRUE(loop->Receive(part));
    ASSERT_TRUE(loop->FetchSpool(work.file("spool.vxsf")));
    EXPECT_EQ(loop->host.bar.Take(), Modes{"-2"}) << "the spool's download";
    ASSERT_TRUE(loop->Complete(part));
    EXPECT_EQ(loop->host.bar.Take(), Modes{"-1"}) << "the receipt";
}

TEST_F(DeliveryTransferTest, AnUploadThatHangsResumesAfterTheHungConnectionIsDropped) {
    const auto [name, whole] = Send("whole");
    ASSERT_FALSE(name.empty());
    // The media server stops reading after 20,000 bytes and writes the last
    // bytes it took only when that connection closes: the retry must not ask
    // what the server holds while the hung connection still stands.
    const std::shared_ptr<CNetworkPrefs> prefs = GetNetworkPrefs();
    const uint32_t send = prefs->m_sendTimeout, receive = prefs->m_rcvTimeout,
                   reply = prefs->m_mediadRspTimeout;
    prefs->m_sendTimeout = 1;
    prefs->m_rcvTimeout = 1;
    prefs->m_mediadRspTimeout = 1;
    const auto [hungName, resumed] =
        Send("hung", R"({"cmd": "media_faults", "cut_data_after": 20000, )"
                     R"("cut_direction": "store", "hang_at_cut": true})");
    prefs->m_sendTimeout = send;
    prefs->m_rcvTimeout = receive;
    prefs->m_mediadRspTimeout = reply;
    EXPECT_EQ(hungName, name);
    EXPECT_TRUE(resumed == whole) << resumed.size() << " bytes of " << whole.size();
}

// The server takes every file but never answers the commit: the send is
// never reported done. It asks once more, then fails saying the server did
// not answer, and the script stays for a resume.
TEST_F(DeliveryTransferTest, AnUnansweredCommitIsAskedOnceMoreThenFailsTheSend) {
    ScopedNetworkPrefs prefs;
    prefs->m_postCompleteRspTimeout = 1;
    std::unique_ptr<CDeliveryScript> script = Packed("unanswered");
    ASSERT_TRUE(script);
    const int before = Commits();
    ASSERT_TRUE(Stand().Command(R"({"cmd": "commit_answers", "withhold": -1})"));
    EXPECT_FALSE(loop->Upload(std::move(script), source));
    Stand().Command(R"({"cmd": "commit_answers", "withhold": 0})");
    EXPECT_TRUE(loop->host.log.Matching("OnPostComplete").empty());
    EXPECT_EQ(loop->log.Matching("FireOnPostComplete"),
              std::vector<std::string>{
                  "FireOnPostComplete 0x88040105 No answer to the commit came from the server"});
    EXPECT_EQ(Commits() - before, 2);
}

// The commit answered by a success of another kind is not the commit's
// answer: the send is never done on it. It asks for the commit again and ends
// with what the server says to that, reported once: done only on the answer
// to that second commit.
TEST_F(DeliveryTransferTest, ACommitAnsweredByAnotherKindOfSuccessIsNeverDone) {
    ScopedNetworkPrefs prefs;
    prefs->m_postCompleteRspTimeout = 1;
    std::unique_ptr<CDeliveryScript> script = Packed("substituted");
    ASSERT_TRUE(script);
    const int before = Commits();
    ASSERT_TRUE(Stand().Command(
        R"({"cmd": "next_answer", "type": 45, "action": "substitute", "answer_type": 65})"));
    const bool done = loop->Upload(std::move(script), source);
    EXPECT_EQ(Commits() - before, 2) << "the substituted answer was taken for the commit's";
    if (done) {
        EXPECT_FALSE(loop->host.log.Matching("OnPostComplete").empty());
    } else {
        const std::vector<std::string> reported = loop->log.Matching("FireOnPostComplete");
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_THAT(reported.front(), ::testing::StartsWith("FireOnPostComplete 0x8"));
    }
}

TEST_F(DeliveryTransferTest, ACutDownloadResumesFromItsIncFileToATreeEqualToTheSource) {
    const auto [name, whole] = Send("received");
    ASSERT_FALSE(name.empty());
    ASSERT_TRUE(loop->Finish(kPart, size));
    ASSERT_TRUE(loop->Receive(kPart));
    const std::string spool = work.file("spool.vxsf");
    ASSERT_TRUE(loop->FetchSpool(spool));

    struct Case {
        uint32_t cut;
        // The remote offset the resume asks for: past the header, after the
        // last whole block that arrived.
        uint32_t resumedAt;
    };
    const uint32_t end = static_cast<uint32_t>(whole.size());
    const std::vector<Case> cases = {
        {21, 16},                               // 13 data bytes: one whole block
        {kBlockBoundary, kBlockBoundary},       // on a block boundary
        {end - 3, 8 + ((end - 3 - 8) / 8) * 8}, // near the end
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.cut);
        const std::string folder = work.file("in " + std::to_string(test.cut));
        const std::string destination = work.file("out " + std::to_string(test.cut));
        fs::create_directories(folder);
        fs::copy_file(spool, folder + "/delivery.vxsf");
        const int rests = Occurrences(MediaCommands(), "REST " + std::to_string(test.resumedAt));
        ASSERT_TRUE(Stand().Command(Cut(test.cut, "retrieve")));
        ASSERT_TRUE(loop->Download(folder + "/delivery.vxsf", folder, destination));
        EXPECT_TRUE(SameTree(source, destination));
        EXPECT_EQ(IncFiles(folder), std::vector<std::string>{});
        EXPECT_EQ(IncFiles(destination), std::vector<std::string>{});
        EXPECT_EQ(Occurrences(MediaCommands(), "REST " + std::to_string(test.resumedAt)),
                  rests + 1);
    }

    // The receipt closes the delivery on the server.
    ASSERT_TRUE(loop->Complete(kPart));
    const std::string stored = Stand().Control(R"({"cmd": "deliveries"})");
    // The stand-in is shared: other tests' deliveries are listed too.
    const size_t received = stored.find(R"("name": "received")");
    ASSERT_NE(received, std::string::npos) << stored;
    const std::string entry = stored.substr(received, stored.find('}', received) - received);
    EXPECT_EQ(Occurrences(entry, R"("receipts": 1)"), 1) << stored;
}

// A spool download cut midway is tried again from its ".inc" file: the bar
// ends where an uncut download leaves it, the bytes of the first attempt
// and the weights' extra work counted once.
TEST_F(DeliveryTransferTest, ASpoolDownloadTriedAgainCountsItsBytesOnce) {
    ASSERT_FALSE(Send("spool counted").first.empty());
    std::string spoolName;
    int64_t spoolSize = 0;
    for (const auto& entry : fs::directory_iterator(loop->SessionFolder()))
        if (entry.path().extension() == ".vxsf") {
            spoolName = entry.path().filename().string();
            spoolSize = static_cast<int64_t>(entry.file_size());
        }
    ASSERT_FALSE(spoolName.empty());
    ASSERT_TRUE(loop->Finish(kPart, size));
    ASSERT_TRUE(loop->Receive(kPart));
    const auto fetched = [&](const std::string& cut) {
        if (!cut.empty()) {
            EXPECT_TRUE(Stand().Command(cut));
        }
        int32_t percent = -1;
        CProgressHandler::GetInstance()->AddAggregateTask(
            DELIVERY_PROGRESS_ID, "Receiving", "Delivery", 2 * spoolSize, true,
            [&](const std::string&, int32_t shown, bool) { percent = shown; });
        const std::string spool = work.file("spool " + std::to_string(cut.size()) + ".vxsf");
        EXPECT_TRUE(loop->FetchSpool(spool));
        CProgressHandler::GetInstance()->RemoveTask(DELIVERY_PROGRESS_ID);
        return percent;
    };
    const int32_t uncut = fetched("");
    const int32_t cut =
        fetched(R"({"cmd": "media_faults", "cut_data_after": )" + std::to_string(spoolSize / 2) +
                R"(, "cut_file": ")" + spoolName + R"(", "cut_direction": "retrieve"})");
    EXPECT_GT(uncut, 0);
    EXPECT_NEAR(cut, uncut, 1);
}

// A fetch answered by a success of another kind, for its ticket or for its
// completion, is not the server's answer: the fetch fails once, saying the
// answer cannot be read, and is never reported done.
TEST_F(DeliveryTransferTest, AFetchAnsweredByAnotherKindOfSuccessFails) {
    const auto [name, whole] = Send("substituted fetch");
    ASSERT_FALSE(name.empty());
    ASSERT_TRUE(loop->Finish(kPart, size));
    ASSERT_TRUE(loop->Receive(kPart));
    for (const int type : {46, 47}) {
        SCOPED_TRACE(type);
        ASSERT_TRUE(Stand().Command(R"({"cmd": "next_answer", "type": )" + std::to_string(type) +
                                    R"(, "action": "substitute", "answer_type": 65})"));
        EXPECT_FALSE(loop->FetchSpool(work.file("spool " + std::to_string(type) + ".vxsf")));
        EXPECT_TRUE(loop->host.log.Matching("OnSpoolDownloaded").empty());
        EXPECT_TRUE(loop->log.Matching("FireOnDownloadEnd").empty());
        EXPECT_EQ(loop->log.Matching("FireOnSessionDownloadFailed"),
                  std::vector<std::string>{"FireOnSessionDownloadFailed 0x84140102"});
    }
    EXPECT_TRUE(loop->FetchSpool(work.file("spool.vxsf")));
}

// Every download of a received delivery is bounded by the size it was
// announced with, plus the growth a send allows: past it nothing more is
// fetched and nothing of the delivery stays on disk.
TEST_F(DeliveryTransferTest, DownloadsPastTheAnnouncedSizeAreRefusedWithNothingLeft) {
    constexpr int64_t kGrowth = 10485760;
    writeFile(source + "/long take.bin", RandomBytes(kGrowth + 4096, 5));
    size += kGrowth + 4096;
    ASSERT_NE(loop->Create("oversized", size), 0);
    std::unique_ptr<CDeliveryScript> packed = loop->Pack(source);
    ASSERT_TRUE(packed);
    ASSERT_TRUE(loop->Upload(std::move(packed), source));
    // A part of its own: the stand-in is shared with the other deliveries.
    const std::string part = "ooooooooooooooo";
    ASSERT_TRUE(loop->Finish(part, size));
    ASSERT_TRUE(loop->Receive(part));
    const std::string refusal =
        "FireOnSessionDownloadFailed " + RecordingServer::Hex(DELIVERY_TOO_LARGE);
    const auto leftIn = [](const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        return names;
    };

    // Its files together pass what it announced: the spool is small enough,
    // the file that travelled on its own is not.
    loop->host.totalSize = 5;
    const std::string folder = work.file("in");
    fs::create_directories(folder);
    const std::string spool = folder + "/delivery.vxsf";
    ASSERT_TRUE(loop->FetchSpool(spool));
    EXPECT_FALSE(loop->Download(spool, folder, work.file("out")));
    EXPECT_EQ(loop->log.Matching("FireOnSessionDownloadFailed"), std::vector<std::string>{refusal});
    EXPECT_EQ(leftIn(folder), std::vector<std::string>{});

    // A spool stored far larger than announced is not fetched at all; a
    // partial copy of it goes too.
    std::string stored;
    for (const auto& entry : fs::directory_iterator(loop->SessionFolder()))
        if (!IsDataName(entry.path().filename().string()) &&
            entry.path().filename() != "ilikethedevil")
            stored = entry.path().string();
    ASSERT_FALSE(stored.empty());
    const int64_t far = size + 2 * kGrowth;
    std::string forged = "ENCR" + std::string(4, '\0') + std::string(size_t(far), 'x');
    vsm::be::Put32(reinterpret_cast<uint8_t*>(forged.data()) + 4, uint32_t(far));
    writeFile(stored, forged);
    loop->host.totalSize = size;
    writeFile(spool + ".inc", "what an earlier attempt fetched");
    const std::string sent = MediaCommands();
    EXPECT_FALSE(loop->FetchSpool(spool));
    EXPECT_EQ(loop->log.Matching("FireOnSessionDownloadFailed"), std::vector<std::string>{refusal});
    EXPECT_EQ(leftIn(folder), std::vector<std::string>{});
    EXPECT_EQ(Occurrences(MediaCommands(), "RETR " + fs::path(stored).filename().string()),
              Occurrences(sent, "RETR " + fs::path(stored).filename().string()));
}

} // namespace
