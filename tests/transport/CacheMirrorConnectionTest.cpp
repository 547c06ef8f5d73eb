/*
 * Runs CCacheMirrorConnection against local FTP servers and checks both the return codes and what
 * ends up in the served folder. A connection is constructed without arguments and takes its
 * server, account and folders from the process-wide active mirror, so a test configures that first
 * and connects afterwards. After FtpConnect, a transfer is opened with SendSTOR, SendAPPE or
 * SendRETR, moved in chunks and ended with CloseRemoteFile. The hostile cases use servers started
 * with a deliberate fault and a shortened receive time-out.
 */
#include "transport/CacheMirrorConnection.h"
#include "foundation/ErrorCodes.h"
#include "tests/support/DebianFtpServer.h"
#include "tests/support/MirrorFtpServer.h"
#include "tests/support/ScopedNetworkPrefs.h"
#include "tests/support/ScopedTestLog.h"
#include "transport/ActiveCacheMirror.h"
#include "transport/FtpFailure.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace {

constexpr const char* kPassword = "s3cret-pw";

class CacheMirrorConnectionTest : public ::testing::Test {
protected:
    void SetUp() override { Configure("", "ann", kPassword); }
    // The active mirror is global, so it is cleared here; otherwise the next test would start with
    // the address of a server that is gone.
    void TearDown() override { SetActiveCacheMirror(nullptr); }
    void Configure(const std::string& path, const std::string& user, const std::string& password,
                   const std::string& project = "Song(ann)",
                   const std::string& session = "Mix 2(bob)") {
        ConfigureServer(mirror.Server(), path, user, password, project, session);
    }
    void ConfigureServer(const std::string& server, const std::string& path,
                         const std::string& user, const std::string& password,
                         const std::string& project = "Song(ann)",
                         const std::string& session = "Mix 2(bob)") {
        // A new object for each call: a second Configure in the same test does not edit a
        // configuration that an earlier connection may still hold.
        auto config = std::make_shared<CCacheMirrorConfig>();
        config->SetName("Studio");
        config->SetServer(server);
        config->SetPath(path);
        config->SetUserName(user);
        config->SetPassword(password);
        SetActiveCacheMirror(config);
        SetMirrorFolders(project, session);
    }

    ScopedTestLog log;
    // Constructed before SetUp runs, which needs its address, and destroyed only after TearDown
    // has cleared the active mirror.
    vsm::test::MirrorFtpServer mirror{"ann", kPassword};
};

TEST_F(CacheMirrorConnectionTest, LogonMakesAndEntersTheSessionFolder) {
    {
        // The inner scope destroys the first connection, so the second logon starts afresh and
        // finds only the folders left on the disk.
        CCacheMirrorConnection connection;
        ASSERT_EQ(connection.FtpConnect(), 0);
        EXPECT_EQ(connection.GetWorkingDirectory(), "/Song(ann)/Mix 2(bob)");
        EXPECT_TRUE(std::filesystem::is_directory(mirror.Root("/Song(ann)/Mix 2(bob)")));
    }
    // Again: the folders exist, which is fine.
    CCacheMirrorConnection again;
    EXPECT_EQ(again.FtpConnect(), 0);
}

// A wrong password fails at the logon and a missing path fails after it, hence two different
// codes. In both cases the root must stay empty: the session folders may not be made in some other
// place when the configured path cannot be entered.
TEST_F(CacheMirrorConnectionTest, RefusalsGiveTheirCodesAndCreateNothing) {
    struct Case {
        const char* name;
        std::string path;
        std::string password;
        int32_t code;
    } const cases[] = {
        {"wrong password", "", "wrong", VSM_E_CONNECTION},
        {"missing path", "/no/such/folder", kPassword, VSM_E_FTP_TRANSACTION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Configure(c.path, "ann", c.password);
        CCacheMirrorConnection connection;
        EXPECT_EQ(connection.FtpConnect(), c.code);
        EXPECT_TRUE(std::filesystem::is_empty(mirror.Root()));
    }
    // With no active mirror there is no server to try, and the connect reports the same code as a
    // refused logon.
    SetActiveCacheMirror(nullptr);
    CCacheMirrorConnection connection;
    EXPECT_EQ(connection.FtpConnect(), VSM_E_CONNECTION);
    // Of the connections above, only the missing-path case logs on with this password, so that is
    // the one whose log entries could have shown it.
    EXPECT_EQ(log.Text().find(kPassword), std::string::npos);
}

// Folder names come out as single path components. The name ".." becomes "_" as a whole, while in
// "../../etc\x01x" both slashes and the control byte each become one underscore, giving
// ".._.._etc_x". The dots that remain are harmless there, since without a slash they are part of a
// longer name and do not climb.
TEST_F(CacheMirrorConnectionTest, HostileFolderNamesStayInTheRoot) {
    Configure("", "ann", kPassword, "..", "../../etc\x01x");
    CCacheMirrorConnection connection;
    ASSERT_EQ(connection.FtpConnect(), 0);
    EXPECT_EQ(connection.GetWorkingDirectory(), "/_/.._.._etc_x");
    EXPECT_TRUE(std::filesystem::is_directory(mirror.Root("/_/.._.._etc_x")));
}

TEST_F(CacheMirrorConnectionTest, FilesMoveInAndOutAndAreFoundByExactName) {
    CCacheMirrorConnection connection;
    ASSERT_EQ(connection.FtpConnect(), 0);
    const std::string folder = mirror.Root("/Song(ann)/Mix 2(bob)");
    // Both entries are made after the logon, so the answers below cannot come from a listing taken
    // while connecting.
    vsm::test::writeFile(folder + "/take1.wav", "lower");
    std::filesystem::create_directory(folder + "/Take2.wav");
    EXPECT_FALSE(connection.IsMediaAvailable("Take1.wav"));
    EXPECT_TRUE(connection.IsMediaAvailable("take1.wav"));
    // A directory counts as available too: the question is answered by name, not by the kind of
    // entry.
    EXPECT_TRUE(connection.IsMediaAvailable("Take2.wav"));

    connection.SendSTOR("new.wav.ann");
    EXPECT_EQ(connection.SendChunk("hello ", 6), 6u);
    EXPECT_EQ(connection.CloseRemoteFile(), 0);
    // The append continues the closed file: 6 bytes of "hello " and 5 of "world" make the 11
    // checked below. The rename then gives the finished file its final name.
    connection.SendAPPE("new.wav.ann");
    EXPECT_EQ(connection.SendChunk("world", 5), 5u);
    EXPECT_EQ(connection.CloseRemoteFile(), 0);
    EXPECT_EQ(connection.GetRemoteFileSize("new.wav.ann"), 11u);
    EXPECT_TRUE(connection.RenameFile("new.wav.ann", "new.wav"));
    EXPECT_EQ(vsm::test::readFile(folder + "/new.wav"), "hello world");

    // The second argument is the offset to start from. Skipping the 6 bytes of "hello " leaves
    // "world".
    EXPECT_EQ(connection.SendRETR("new.wav", 6), 0);
    char bytes[16];
    size_t total = 0;
    // RcvChunk returns 0 at the end of the data, which ends the loop. Each turn writes behind what
    // has already arrived, since the bytes may come in several chunks.
    while (const size_t got = connection.RcvChunk(bytes + total, sizeof bytes - total))
        total += got;
    EXPECT_EQ(std::string(bytes, total), "world");
    EXPECT_EQ(connection.CloseRemoteFile(), 0);
    // A missing file has size 0, so this call alone does not tell it from an empty one.
    EXPECT_EQ(connection.GetRemoteFileSize("missing.wav"), 0u);
}

// A copy stored through one connection is found and read back whole through
// the next, on the stand-in and on each real FTP server of Debian's that runs
// here. The next connection asks again for folders that exist; vsftpd refuses
// that without the words "File exists", which must not end the connection.
TEST_F(CacheMirrorConnectionTest, ACopyOutlivesItsConnectionOnRealServersToo) {
    struct Target {
        std::string name;
        std::string server;
        std::string path; // the configured path: the served folder
        std::string user;
        std::string password;
    };
    std::vector<Target> targets{{"stand-in", mirror.Server(), "", "ann", kPassword}};
    // Keeps the started servers alive until the test ends; the targets hold only copies of their
    // addresses and accounts.
    std::vector<std::unique_ptr<vsm::test::DebianFtpServer>> servers;
    std::string notRun;
    for (const auto kind :
         {vsm::test::DebianFtpServer::Kind::Vsftpd, vsm::test::DebianFtpServer::Kind::Proftpd}) {
        // The reference is used only within this turn, because the next emplace_back may move the
        // vector's elements.
        auto& server = servers.emplace_back(std::make_unique<vsm::test::DebianFtpServer>(kind));
        if (server->Started())
            targets.push_back({server->Name(), server->Server(), server->Root(), server->User(),
                               server->Password()});
        else
            notRun += server->Reason() + "; ";
    }
    std::string bytes(100000, '\0');
    // Without the second term the pattern would repeat every 256 bytes and a block put in the
    // wrong place could go unnoticed. With it, byte 0 is 0 but byte 256 is 1792 + 1, which is 1
    // when cut to a byte.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    for (const Target& target : targets) {
        SCOPED_TRACE(target.name);
        ConfigureServer(target.server, target.path, target.user, target.password);
        {
            // The copy is written under a temporary name and renamed once it is closed. Leaving
            // the scope ends this connection, so what the next one finds must have come from the
            // server.
            CCacheMirrorConnection first;
            ASSERT_EQ(first.FtpConnect(), 0);
            first.SendSTOR("take.wav.ann");
            for (size_t sent = 0; sent < bytes.size();)
                sent += first.SendChunk(bytes.data() + sent, bytes.size() - sent);
            EXPECT_EQ(first.CloseRemoteFile(), 0);
            EXPECT_TRUE(first.RenameFile("take.wav.ann", "take.wav"));
        }
        {
            CCacheMirrorConnection next;
            ASSERT_EQ(next.FtpConnect(), 0);
            EXPECT_TRUE(next.IsMediaAvailable("take.wav"));
            EXPECT_EQ(next.GetRemoteFileSize("take.wav"), bytes.size());
            ASSERT_EQ(next.SendRETR("take.wav", 0), 0);
            std::string received;
            char piece[8192];
            while (const size_t got = next.RcvChunk(piece, sizeof piece))
                received.append(piece, got);
            // Compared as a bool, so that a mismatch does not print two strings of 100000 bytes.
            EXPECT_EQ(received == bytes, true);
            EXPECT_EQ(next.CloseRemoteFile(), 0);
        }
        // A folder that cannot be made under a path that does not exist still
        // fails the connection.
        ConfigureServer(target.server, target.path + "/missing", target.user, target.password);
        CCacheMirrorConnection missing;
        EXPECT_EQ(missing.FtpConnect(), VSM_E_FTP_TRANSACTION);
    }
    // The checks above have already run on the first target. The skip makes it visible that no
    // real server was covered, and gives the reasons.
    if (targets.size() == 1)
        GTEST_SKIP() << "only the stand-in ran: " << notRun;
}

// A cancel stops a connect under way, and only the transfer it met: the next
// transfer on the same connection runs.
TEST_F(CacheMirrorConnectionTest, ACancelStopsTheConnectAndOnlyTheTransferItMet) {
    {
        CCacheMirrorConnection connection;
        // A cancel given before FtpConnect is kept and ends that connect.
        connection.CancelTransfer();
        EXPECT_EQ(connection.FtpConnect(), VSM_E_CONNECTION);
    }
    CCacheMirrorConnection connection;
    ASSERT_EQ(connection.FtpConnect(), 0);
    // No transfer is open here. The cancel must not linger and stop the store that begins
    // afterwards, so all 4 bytes are taken.
    connection.CancelTransfer();
    connection.SendSTOR("after.wav");
    EXPECT_EQ(connection.SendChunk("kept", 4), 4u);
    EXPECT_EQ(connection.CloseRemoteFile(), 0);
    EXPECT_TRUE(connection.IsMediaAvailable("after.wav"));
}

// A hostile mirror: a data connection from another host ahead of the mirror's
// own is never taken for it, a reply line that never ends fails the command
// within the reply time-out instead of being read for ever, and a listing
// whose data stalls holds the client once, not once per file.
TEST(CacheMirrorHostileTest, ForeignDataAndEndlessRepliesNeitherFeedNorHoldTheClient) {
    if (!vsm::test::MirrorFtpServer::Available())
        GTEST_SKIP() << "pyftpdlib is not installed (scripts/setup-deps.sh installs it)";
    vsm::test::ScopedNetworkPrefs prefs;
    // Bounds the waits that the endless reply and the stalled listing below would otherwise
    // stretch.
    prefs->m_rcvTimeout = 3;
    const auto configure = [](const vsm::test::MirrorFtpServer& server) {
        auto config = std::make_shared<CCacheMirrorConfig>();
        config->SetServer(server.Server());
        config->SetUserName("ann");
        config->SetPassword(kPassword);
        SetActiveCacheMirror(config);
        SetMirrorFolders("Song", "Mix");
    };
    {
        vsm::test::MirrorFtpServer intruded{"ann", kPassword, {"--intruder-first"}};
        configure(intruded);
        // The folder and file are put in place before the logon, which accepts folders that
        // already exist.
        std::filesystem::create_directories(intruded.Root("/Song/Mix"));
        vsm::test::writeFile(intruded.Root("/Song/Mix/take.wav"), "the mirror's bytes");
        CCacheMirrorConnection connection;
        ASSERT_EQ(connection.FtpConnect(), 0);
        // The listing and the file both travel over data connections, so the intruder has a chance
        // to be mistaken for the mirror in each of them.
        EXPECT_TRUE(connection.IsMediaAvailable("take.wav"));
        ASSERT_EQ(connection.SendRETR("take.wav", 0), 0);
        std::string received;
        char bytes[64];
        while (const size_t got = connection.RcvChunk(bytes, sizeof bytes))
            received.append(bytes, got);
        EXPECT_EQ(received, "the mirror's bytes");
        EXPECT_EQ(connection.CloseRemoteFile(), 0);
    }
    {
        vsm::test::MirrorFtpServer endless{"ann", kPassword, {"--endless-reply", "MKD"}};
        configure(endless);
        CCacheMirrorConnection connection;
        // A reply read for ever would hang the case here.
        EXPECT_NE(connection.FtpConnect(), 0);
        // Shows that the connect failed on the endless answer to MKD, the command that makes a
        // folder, and not for some unrelated reason.
        EXPECT_EQ(endless.FaultMet(), "MKD");
    }
    {
        // A listing that fails is not asked for again for every file: each
        // ask would wait out the time-out once more before the media server
        // serves the file.
        vsm::test::MirrorFtpServer stalled{"ann", kPassword, {"--stall-data"}};
        configure(stalled);
        std::filesystem::create_directories(stalled.Root("/Song/Mix"));
        vsm::test::writeFile(stalled.Root("/Song/Mix/take.wav"), "bytes");
        CCacheMirrorConnection connection;
        ASSERT_EQ(connection.FtpConnect(), 0);
        // The file does exist, but the listing that would show it stalls, so the answer is no.
        EXPECT_FALSE(connection.IsMediaAvailable("take.wav"));
        const int listings = stalled.ListingsAsked();
        // The first question may ask for more than one listing. What matters is that the count
        // stays the same afterwards, for the same file and for another one.
        EXPECT_GE(listings, 1);
        EXPECT_FALSE(connection.IsMediaAvailable("take.wav"));
        EXPECT_FALSE(connection.IsMediaAvailable("other.wav"));
        EXPECT_EQ(stalled.ListingsAsked(), listings);
    }
    // This test has no fixture whose TearDown would clear the global mirror.
    SetActiveCacheMirror(nullptr);
}

} // namespace
