// Transfers through the devserver's media server: the real client and the
// stand-in the other tests and tools talk to, end to end over loopback.
#include "foundation/ErrorCodes.h"
#include "persistence/PrefCipher.h"
#include "persistence/Status.h"
#include "tests/support/DevServer.h"
#include "tests/support/DirectFtpTxn.h"
#include "tests/support/Eventually.h"
#include "tests/support/ScopedNetworkPrefs.h"
#include "tests/support/ScopedTestLog.h"
#include "tests/support/TempFolder.h"
#include "transactions/FtpTxn.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

namespace vsm::test {
namespace {

// Drives the client's FTP transaction against a DevServer's media server and checks both ends:
// what the client returns and logs, and what the server stored and reports. One server serves a
// whole suite, so faults set over its control channel outlast the call that set them and are reset
// after each test. Faults are set before the step they are meant to hit, since some are used up by
// the first command that meets them. The parameterised suite at the end runs one stalled step per
// case and expects it to fail.
constexpr const char* kMediaTicket = "MEDIA-7731-TICKET";
constexpr const char* kSessionFolder = "song-1";

class MediaServerStandInTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Each suite starts its own server here, the derived stall suite included, because it
        // inherits these two static hooks.
        s_server = new DevServer;
        s_server->Command(std::string(R"({"cmd": "media_ticket", "folder": ")") + kSessionFolder +
                          R"(", "ticket": ")" + kMediaTicket + R"("})");
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(s_server && s_server->IsRunning());
        // Short limits keep the stall cases quick, since each of them has to wait for one of these
        // to expire.
        prefs->m_mediadRspTimeout = 1;
        prefs->m_rcvTimeout = 1;
        prefs->m_sendTimeout = 1;
        CStatus::GetStatus()->SetMode(APP_MODE_COLLABORATION);
        SetUnsavedSessionKey(GetPrefCipher(), "TRACK7");
        ASSERT_NE(MediaPort(), 0);
    }
    // The command goes out with no fault fields, so a fault left by one test does not reach the
    // next on the shared server.
    void TearDown() override { s_server->Command(R"({"cmd": "media_faults"})"); }
    // The text is spliced into a JSON object, so it must be one or more name and value pairs
    // without the outer braces.
    static void SetFaults(const std::string& fields) {
        ASSERT_TRUE(s_server->Command(R"({"cmd": "media_faults", )" + fields + "}"));
    }
    // The media server's port, as the stand-in wrote it beside its others.
    static uint16_t MediaPort() {
        const std::string ports = readFile(s_server->Folder() + "/ports.json");
        const size_t at = ports.find("\"media\":");
        // The 8 skips the key itself, quotes and colon included, and strtoul passes over blanks
        // before the digits. A missing key gives 0, which SetUp rejects.
        return at == std::string::npos
                   ? 0
                   : uint16_t(std::strtoul(ports.c_str() + at + 8, nullptr, 10));
    }
    // How many times the stand-in has taken a QUIT: the client sends it
    // without waiting for the answer, so a test that sets a one-shot fault
    // next first waits for the server to have taken it.
    static int QuitsTaken() {
        const std::string report = s_server->Control(R"({"cmd": "media_report"})");
        int count = 0;
        for (size_t at = report.find("\"QUIT"); at != std::string::npos;
             at = report.find("\"QUIT", at + 1))
            ++count;
        return count;
    }
    // The count is a total, not an increase: take QuitsTaken() before the session and pass that
    // plus one.
    static void WaitForQuits(int count) {
        Eventually([count] { return QuitsTaken() >= count; });
    }
    static std::string Stored(const std::string& name) {
        return readFile(s_server->Folder() + "/media/" + kSessionFolder + "/" + name);
    }

    static DevServer* s_server;
    ScopedNetworkPrefs prefs;
    TempFolder local;
    ScopedTestLog testLog;
};

DevServer* MediaServerStandInTest::s_server = nullptr;

TEST_F(MediaServerStandInTest, FilesGoUpAndComeBackEqual) {
    std::mt19937 generator(22);
    // 300001 is not a multiple of 8, so the enciphered pass has to pad its last block.
    std::string plain(300001, '\0');
    for (char& byte : plain)
        byte = static_cast<char>(generator());
    writeFile(local.file("take.wav"), plain);
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "enciphered" : "plain");
        const std::string remote = encrypted ? "take-e.wav" : "take-p.wav";
        const std::string back = local.file(remote);
        DirectFtpTxn txn(MediaPort(), kMediaTicket, encrypted);
        if (encrypted) {
            ASSERT_TRUE(txn.InitCipher());
        }
        ASSERT_EQ(txn.Connect(), 0);
        ASSERT_EQ(txn.UploadFile(local.file("take.wav"), remote, 0, false, encrypted), 0);
        const std::string stored = Stored(remote);
        if (encrypted) {
            EXPECT_EQ(stored.substr(0, 4), "ENCR");
            // An 8-byte header and the data rounded up to whole 8-byte blocks: 300001 becomes
            // 300008, and the stored file 300016.
            EXPECT_EQ(stored.size(), 8 + (plain.size() + 7) / 8 * 8);
        } else {
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing the whole binary
            // content.
            EXPECT_TRUE(stored == plain);
        }
        // The size passed is that of the stored file, 300016 when enciphered, yet the result must
        // equal the 300001 plain bytes, so header and padding have to be gone.
        ASSERT_EQ(txn.DownloadFile(remote, back, int64_t(stored.size()), true, encrypted), 0);
        txn.Disconnect();
        EXPECT_FALSE(txn.HasFailed());
        EXPECT_TRUE(readFile(back) == plain);
    }
    // The ticket may appear in neither the client's log nor the server's.
    EXPECT_EQ(testLog.Text().find(kMediaTicket), std::string::npos);
    EXPECT_EQ(s_server->Log().find(kMediaTicket), std::string::npos);
}

TEST_F(MediaServerStandInTest, AWrongTicketFailsTheConnect) {
    DirectFtpTxn txn(MediaPort(), "WRONG-TICKET-9999", false);
    EXPECT_EQ(txn.Connect(), VSM_E_UNKNOWN);
    EXPECT_TRUE(txn.HasFailed());
    const std::string report = s_server->Control(R"({"cmd": "media_report"})");
    // The logon command in the report shows that the connection got as far as presenting the
    // ticket, so the failure is not an earlier one.
    EXPECT_NE(report.find("\"VSML\""), std::string::npos);
    EXPECT_EQ(report.find("WRONG-TICKET"), std::string::npos);
}

// The upload matters as much as the connect: a greeting line left unread would be taken for the
// reply to a later command.
TEST_F(MediaServerStandInTest, AMultiLineGreetingIsReadToItsLastLine) {
    SetFaults(R"("greeting": "multiline")");
    DirectFtpTxn txn(MediaPort(), kMediaTicket, false);
    EXPECT_EQ(txn.Connect(), 0);
    writeFile(local.file("short.wav"), "abc");
    EXPECT_EQ(txn.UploadFile(local.file("short.wav"), "short.wav", 0, false, false), 0);
    txn.Disconnect();
    EXPECT_EQ(Stored("short.wav"), "abc");
}

TEST_F(MediaServerStandInTest, DataGoesToTheControlPeerWhenPasvNamesAnotherAddress) {
    // Nothing listens on 127.0.0.2: following the reply would be refused.
    SetFaults(R"("pasv_host": "127.0.0.2")");
    const std::string plain(70000, 'p');
    writeFile(local.file("take.wav"), plain);
    DirectFtpTxn txn(MediaPort(), kMediaTicket, false);
    ASSERT_EQ(txn.Connect(), 0);
    ASSERT_EQ(txn.UploadFile(local.file("take.wav"), "elsewhere.wav", 0, false, false), 0);
    ASSERT_EQ(txn.DownloadFile("elsewhere.wav", local.file("back.wav"), int64_t(plain.size()),
                               false, false),
              0);
    txn.Disconnect();
    EXPECT_TRUE(readFile(local.file("back.wav")) == plain);
    // The log line proves that the fault was in force; without it the transfer would pass just as
    // well on an ordinary reply.
    EXPECT_NE(testLog.Text().find("PASV named 127.0.0.2; connecting to the control peer 127.0.0.1"),
              std::string::npos);
}

// A server that stops answering or moving data fails the step within the
// time-outs instead of holding the transfer for ever.
enum class Step { Connect, Upload, Download };
struct StallCase {
    const char* name;
    const char* faults;
    Step step;
};
// The same fault serves several steps, as the step decides when it is set. Names become part of
// the test names, so they must be unique and hold only letters, digits or underscores.
const StallCase kStallCases[] = {
    {"LogonReplyStalled", R"("stall_reply": true)", Step::Connect},
    {"PassiveReplyStalled", R"("stall_reply": true)", Step::Upload},
    {"RetrievalSendsNothing", R"("stall_data": true)", Step::Download},
    {"StoreNeverRead", R"("stall_data": true)", Step::Upload},
    {"PeerStopsReading", R"("stop_reading": true)", Step::Download},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StallCase.
void PrintTo(const StallCase& c, std::ostream* out) {
    *out << c.name;
}

class MediaServerStallTest : public MediaServerStandInTest,
                             public ::testing::WithParamInterface<StallCase> {};

TEST_P(MediaServerStallTest, FailsTheStepOnItsTimeOut) {
    const StallCase& c = GetParam();
    // Larger than what the socket buffers take while nobody reads.
    std::mt19937_64 generator(7);
    // 4194304 bytes is a multiple of 8, so the loop's 8-byte copies fill the string exactly and
    // never run past its end.
    std::string big(size_t(4) << 20, '\0');
    for (size_t at = 0; at < big.size(); at += 8) {
        const uint64_t value = generator();
        std::memcpy(big.data() + at, &value, 8);
    }
    writeFile(local.file("big.wav"), big);
    {
        // Counted before the seed session opens, so that its own QUIT is the one that raises the
        // total.
        const int quits = QuitsTaken();
        DirectFtpTxn seed(MediaPort(), kMediaTicket, false);
        ASSERT_EQ(seed.Connect(), 0);
        ASSERT_EQ(seed.UploadFile(local.file("big.wav"), "stored.wav", 0, false, false), 0);
        seed.Disconnect();
        // Else the seed's late QUIT could take the one-shot fault.
        WaitForQuits(quits + 1);
    }
    DirectFtpTxn txn(MediaPort(), kMediaTicket, false);
    // Only a time-out can end the stalled step: one that waited for ever
    // hangs the case.
    int32_t result = 0;
    if (c.step == Step::Connect) {
        SetFaults(c.faults);
        result = txn.Connect();
    } else {
        ASSERT_EQ(txn.Connect(), 0);
        // Set only after the logon, whose replies would otherwise meet the fault before the
        // transfer does.
        SetFaults(c.faults);
        result = c.step == Step::Upload
                     ? txn.UploadFile(local.file("big.wav"), "up.wav", 0, false, false)
                     : txn.DownloadFile("stored.wav", local.file("down.wav"), int64_t(big.size()),
                                        false, false);
    }
    txn.ForceDisconnect();
    EXPECT_NE(result, 0);
    EXPECT_TRUE(txn.HasFailed());
    // A failed download must leave no partial file under the target name; the other steps never
    // ask for one.
    EXPECT_FALSE(std::filesystem::exists(local.file("down.wav")));
}

INSTANTIATE_TEST_SUITE_P(Stalls, MediaServerStallTest, ::testing::ValuesIn(kStallCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vsm::test
