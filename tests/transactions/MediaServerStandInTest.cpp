// Transfers through the devserver's media server: the real client and the
// stand-in the other tests and tools talk to, end to end over loopback.
#include "foundation/ErrorCodes.h"
#include "persistence/PrefCipher.h"
#include "persistence/Status.h"
#include "tests/foundation/ScopedTestLog.h"
#include "tests/support/DevServer.h"
#include "tests/support/TempFolder.h"
#include "transactions/FtpTxn.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace vsm::test {
namespace {

constexpr const char* kTicket = "MEDIA-7731-TICKET";
constexpr const char* kSessionFolder = "song-1";

// A transfer transaction driven straight from the test thread.
class MediaTxn : public CFtpTxn {
public:
    MediaTxn(uint16_t port, const std::string& ticket, bool encrypted) : CFtpTxn(false) {
        m_host = "127.0.0.1";
        m_port = port;
        m_ticket = ticket;
        m_encrypted = encrypted;
    }

protected:
    void DoStart() override {}
    std::unique_ptr<CRequest> DoCreateNextRequest() override { return nullptr; }
    void DoFailed(CResponse*) override {}
    void DoPassed() override {}
    void DoCancel() override {}
    void ReportProgress(int64_t, bool) override {}
};

class MediaServerStandInTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_server = new DevServer;
        s_server->Command(std::string(R"({"cmd": "media_ticket", "folder": ")") + kSessionFolder +
                          R"(", "ticket": ")" + kTicket + R"("})");
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(s_server && s_server->IsRunning());
        CStatus::GetStatus()->SetMode(APP_MODE_COLLABORATION);
        SetUnsavedSessionKey(GetPrefCipher(), "TRACK7");
        ASSERT_NE(MediaPort(), 0);
    }
    // The media server's port, as the stand-in wrote it beside its others.
    static uint16_t MediaPort() {
        const std::string ports = readFile(s_server->Folder() + "/ports.json");
        const size_t at = ports.find("\"media\":");
        return at == std::string::npos
                   ? 0
                   : uint16_t(std::strtoul(ports.c_str() + at + 8, nullptr, 10));
    }
    static std::string Stored(const std::string& name) {
        return readFile(s_server->Folder() + "/media/" + kSessionFolder + "/" + name);
    }

    static DevServer* s_server;
    TempFolder local;
    ScopedTestLog testLog;
};

DevServer* MediaServerStandInTest::s_server = nullptr;

TEST_F(MediaServerStandInTest, FilesGoUpAndComeBackEqual) {
    std::mt19937 generator(22);
    std::string plain(300001, '\0');
    for (char& byte : plain)
        byte = static_cast<char>(generator());
    writeFile(local.file("take.wav"), plain);
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "enciphered" : "plain");
        const std::string remote = encrypted ? "take-e.wav" : "take-p.wav";
        const std::string back = local.file(remote);
        MediaTxn txn(MediaPort(), kTicket, encrypted);
        if (encrypted) {
            ASSERT_TRUE(txn.InitCipher());
        }
        ASSERT_EQ(txn.Connect(), 0);
        ASSERT_EQ(txn.UploadFile(local.file("take.wav"), remote, 0, false, encrypted), 0);
        const std::string stored = Stored(remote);
        if (encrypted) {
            EXPECT_EQ(stored.substr(0, 4), "ENCR");
            EXPECT_EQ(stored.size(), 8 + (plain.size() + 7) / 8 * 8);
        } else {
            EXPECT_TRUE(stored == plain);
        }
        ASSERT_EQ(txn.DownloadFile(remote, back, int64_t(stored.size()), true, encrypted), 0);
        txn.Disconnect();
        EXPECT_FALSE(txn.HasFailed());
        EXPECT_TRUE(readFile(back) == plain);
    }
    EXPECT_EQ(testLog.Text().find(kTicket), std::string::npos);
    EXPECT_EQ(s_server->Log().find(kTicket), std::string::npos);
}

TEST_F(MediaServerStandInTest, AWrongTicketFailsTheConnect) {
    MediaTxn txn(MediaPort(), "WRONG-TICKET-9999", false);
    EXPECT_EQ(txn.Connect(), VSM_E_UNKNOWN);
    EXPECT_TRUE(txn.HasFailed());
    const std::string report = s_server->Control(R"({"cmd": "media_report"})");
    EXPECT_NE(report.find("\"VSML\""), std::string::npos);
    EXPECT_EQ(report.find("WRONG-TICKET"), std::string::npos);
}

} // namespace
} // namespace vsm::test
