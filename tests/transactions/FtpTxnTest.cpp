#include "transactions/FtpTxn.h"
#include "foundation/ErrorCodes.h"
#include "foundation/Memory.h"
#include "persistence/BlockCipherWork.h"
#include "persistence/Blowfish.h"
#include "persistence/KeyText.h"
#include "persistence/PrefCipher.h"
#include "persistence/Status.h"
#include "tests/support/BlockedWaits.h"
#include "tests/support/Eventually.h"
#include "tests/support/MediaPeer.h"
#include "tests/support/MirrorFtpServer.h"
#include "tests/transactions/EngineFixture.h"
#include "tests/transactions/ReceivedFrame.h"
#include "tests/transactions/TransferBytes.h"
#include "transactions/MessageFactories.h"
#include "transactions/TransferProgress.h"
#include "transactions/TxnErrors.h"
#include "transport/ActiveCacheMirror.h"
#include "transport/FtpWrapper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <poll.h>
#include <random>
#include <sys/stat.h>
#include <thread>

namespace vsm::test {
namespace {

constexpr const char* kFtpTicket = "T1CK3T-0042-SECRET";
constexpr const char* kFtpKeyText = "TRACK7";

// A transfer transaction whose whole work is one test body, run on the real
// handler's thread when the handler starts it.
class TransferTxn : public CFtpTxn {
public:
    using Body = std::function<void(TransferTxn&)>;
    TransferTxn(Body body, std::promise<void>& finished, bool useMirror = false)
        : CFtpTxn(useMirror), m_body(std::move(body)), m_finished(finished) {}

    void Aim(uint16_t port, const std::string& ticket) {
        m_host = "127.0.0.1";
        m_port = port;
        m_ticket = ticket;
    }
    void Encrypt() {
        m_encrypted = true;
        ASSERT_TRUE(InitCipher());
    }
    void UseClock(std::function<int64_t()> clock) { SetClock(std::move(clock)); }
    // The media-server client the transaction connects through, when set.
    std::function<IFtpWrapper*()> makeClient;
    void ForceState(TxnState state) { SetState(state); }
    // What the end of a transfer does for a reset waiting on it.
    void SignalDone() { m_doneEvent->Signal(0); }
    std::function<void()> onStart;
    std::function<void()> onCancel;
    std::function<void()> onPassed;
    std::function<void()> onFailed;
    std::function<void(int64_t)> onProgress;
    std::vector<int64_t> progress;
    // Whether the transfer stands in a pause now, and how often a pause let
    // it go on while the handler was still paused.
    std::atomic<bool> standingInPause{false};
    std::atomic<int> leftWhilePaused{0};

protected:
    void WaitWhilePaused() override {
        standingInPause = IsTransferHandlerPaused();
        CFtpTxn::WaitWhilePaused();
        standingInPause = false;
        if (IsTransferHandlerPaused() && !IsAborted())
            ++leftWhilePaused;
    }
    void DoStart() override {
        if (onStart)
            onStart();
    }
    std::unique_ptr<CRequest> DoCreateNextRequest() override {
        m_body(*this);
        Disconnect();
        SetState(COMPLETE);
        m_finished.set_value();
        return nullptr;
    }
    void DoFailed(CResponse*) override {
        if (onFailed)
            onFailed();
    }
    void DoPassed() override {
        if (onPassed)
            onPassed();
    }
    void DoCancel() override {
        if (onCancel)
            onCancel();
    }
    IFtpWrapper* CreateClient() override {
        return makeClient ? makeClient() : CFtpTxn::CreateClient();
    }
    void ReportProgress(int64_t bytes, bool) override {
        progress.push_back(bytes);
        if (onProgress)
            onProgress(bytes);
    }

private:
    Body m_body;
    std::promise<void>& m_finished;
};

class RecordingProgress : public ITransferProgress {
public:
    void SetTaskStatus(int32_t, const std::string& text) override { statuses.push_back(text); }
    void AddAggregateWork(int32_t, int64_t, int32_t) override {}
    void ResetTaskTimer(int32_t) override {}
    void SubmitReceiveWeight(float) override { ++weights; }
    void RemoveTask(int32_t) override {}
    std::vector<std::string> statuses;
    int weights = 0;
};

// The stored form of an enciphered file under the test's key.
std::string EncipherForTrack(const std::string& plain) {
    return vsm::test::Encipher(plain, kFtpKeyText);
}

class FtpTxnTest : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        peer.AddTicket(kFtpTicket);
        SetUnsavedSessionKey(GetPrefCipher(), kFtpKeyText);
        SetTransferProgress(&progress);
        auto prefs = GetNetworkPrefs();
        m_savedSendBuf = prefs->m_sendBufSize;
        m_savedRcvBuf = prefs->m_rcvBufSize;
        prefs->m_mediadRspTimeout = 2;
        prefs->m_rcvTimeout = 2;
        prefs->m_sendTimeout = 2;
    }
    void TearDown() override {
        SetTransferProgress(nullptr);
        auto prefs = GetNetworkPrefs();
        prefs->m_sendBufSize = m_savedSendBuf;
        prefs->m_rcvBufSize = m_savedRcvBuf;
        prefs->m_mediadRspTimeout = 45;
        prefs->m_rcvTimeout = 480;
        prefs->m_sendTimeout = 480;
        EngineFixture::TearDown();
    }
    // Runs the body as a transaction on the handler, connected to the peer.
    void Run(TransferTxn::Body body, const std::function<void(TransferTxn&)>& prepare = {},
             bool useMirror = false) {
        std::promise<void> finished;
        auto* txn = new TransferTxn(
            [&](TransferTxn& self) {
                if (self.Connect() == 0)
                    body(self);
            },
            finished, useMirror);
        txn->Aim(peer.Port(), kFtpTicket);
        if (prepare)
            prepare(*txn);
        Handler().QueueTxn(txn);
        ASSERT_EQ(finished.get_future().wait_for(std::chrono::seconds(20)),
                  std::future_status::ready);
    }
    std::string Local(const std::string& name) const { return local.file(name); }
    // The peer's commands once it has read the client's QUIT, so that every
    // line before it (keep-alives included) has been seen.
    std::vector<std::string> CommandsThroughQuit() {
        std::vector<std::string> commands;
        Eventually(
            [&] {
                commands = peer.Commands();
                return !commands.empty() && commands.back() == "QUIT";
            },
            3000);
        return commands;
    }

    TempFolder stored;
    TempFolder local;
    MediaPeer peer{stored.path()};
    RecordingProgress progress;

private:
    uint32_t m_savedSendBuf = 0;
    uint32_t m_savedRcvBuf = 0;
};

TEST_F(FtpTxnTest, EncipheredUploadsStoreTheHeaderAndBlocksAndResumeMidBlock) {
    struct Case {
        const char* name;
        size_t fileSize;
        int64_t onServer; // -1: a fresh upload without resume
        const char* command;
        size_t bytesSent;
    } const cases[] = {
        {"fresh, 20 bytes", 20, -1, "STOR take", 32},
        {"resume at 21 of 32", 20, 21, "APPE take.inc", 11},
        {"resume at a block edge", 24, 24, "APPE take.inc", 8},
        {"partial header starts over", 20, 5, "STOR take.inc", 32},
        {"more than the whole file starts over", 20, 40, "STOR take.inc", 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string plain = RandomBytes(c.fileSize, 7);
        const std::string expected = EncipherForTrack(plain);
        writeFile(Local("take"), plain);
        const bool resume = c.onServer >= 0;
        if (resume)
            peer.PutFile("take.inc", expected.substr(0, static_cast<size_t>(c.onServer)));
        peer.ClearCommands();
        const int64_t before = peer.BytesStored();
        int32_t result = -1;
        std::vector<int64_t> progress;
        Run([&](TransferTxn& txn) {
            txn.Encrypt();
            // A clock that moves on every look: a report follows every piece.
            txn.UseClock([now = int64_t{0}]() mutable { return now += 1000; });
            result = txn.UploadFile(Local("take"), "take", resume ? c.onServer : 0, resume, true);
            progress = txn.progress;
        });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(peer.File(resume ? "take.inc" : "take"), expected);
        EXPECT_EQ(peer.BytesStored() - before, int64_t(c.bytesSent));
        // The progress counts the enciphered data this transfer sent, the
        // header not included.
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), int64_t(c.bytesSent) - (c.command[0] == 'S' ? 8 : 0));
        const auto commands = CommandsThroughQuit();
        EXPECT_NE(std::find(commands.begin(), commands.end(), c.command), commands.end());
    }
    EXPECT_EQ(EncipherForTrack(std::string(20, 'a')).substr(0, 8),
              std::string("ENCR\0\0\0\x14", 8));
}

TEST_F(FtpTxnTest, AnUploadAlreadyWholeOnTheServerMovesNothing) {
    writeFile(Local("take"), std::string(100, 'x'));
    peer.ClearCommands();
    int32_t result = -1;
    Run([&](TransferTxn& txn) {
        result = txn.UploadFile(Local("take"), "take", 100, true, false);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(CommandsThroughQuit(),
              (std::vector<std::string>{std::string("VSML ") + kFtpTicket, "QUIT"}));
}

TEST_F(FtpTxnTest, AFileThatShrinksWhileUploadingFailsTheTransfer) {
    writeFile(Local("take"), RandomBytes(200000, 3));
    int32_t result = -1;
    bool failed = false;
    Run([&](TransferTxn& txn) {
        txn.UseClock([] {
            static int64_t now = 0;
            return now += 1000;
        });
        txn.onProgress = [&](int64_t) { std::filesystem::resize_file(Local("take"), 10); };
        result = txn.UploadFile(Local("take"), "take", 0, false, false);
        failed = txn.HasFailed();
    });
    EXPECT_EQ(result, VSM_E_FTP_TRANSACTION);
    EXPECT_TRUE(failed);
    EXPECT_NE(testLog.Text().find("Error:  bytesOnServer = 65536, fileSize = 200000"),
              std::string::npos);
}

// An enciphered upload reads ahead of what it sends: the failure it logs
// still tells the bytes the server holds, not how far the reading got.
TEST_F(FtpTxnTest, AFileThatShrinksWhileUploadingEncipheredLogsWhatTheServerHolds) {
    writeFile(Local("take"), RandomBytes(3000000, 3));
    int32_t result = -1;
    Run([&](TransferTxn& txn) {
        txn.Encrypt();
        txn.UseClock([now = int64_t{0}]() mutable { return now += 1000; });
        txn.onProgress = [&](int64_t) { std::filesystem::resize_file(Local("take"), 10); };
        result = txn.UploadFile(Local("take"), "take", 0, false, true);
    });
    EXPECT_EQ(result, VSM_E_FTP_TRANSACTION);
    const std::string log = testLog.Text();
    const std::string told = "Error:  bytesOnServer = ";
    const size_t at = log.find(told);
    ASSERT_NE(at, std::string::npos) << log;
    const size_t figure = std::stoul(log.substr(at + told.size()));
    // The server may still be storing the last bytes the client sent.
    EXPECT_TRUE(Eventually([&] { return peer.File("take").size() == 8 + figure; }))
        << "told " << figure << ", the server holds " << peer.File("take").size();
}

TEST_F(FtpTxnTest, ResumableDownloadsContinueWhereTheWorkFileStops) {
    // Plain: 1,000 of 5,000 present; the result replaces an older file.
    const std::string plain = RandomBytes(5000, 11);
    peer.PutFile("song.wav", plain);
    writeFile(Local("song.wav"), plain.substr(0, 1000));
    writeFile(Local("final.wav"), "older");
    peer.ClearCommands();
    int32_t result = -1;
    Run([&](TransferTxn& txn) {
        result = txn.DownloadFile("song.wav", Local("final.wav"), 5000, true, false);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(readFile(Local("final.wav")), plain);
    EXPECT_FALSE(std::filesystem::exists(Local("song.wav")));
    const auto plainCommands = CommandsThroughQuit();
    EXPECT_NE(std::find(plainCommands.begin(), plainCommands.end(), "REST 1000"),
              plainCommands.end());

    // Enciphered, 1,003 present: the header from offset 0, then the rest from
    // 1,008, rewriting the work file from 1,000. The work file takes the last
    // 31 characters of a longer remote name.
    const std::string secret = RandomBytes(3000, 12);
    const std::string remote = "0123456789abcdef0123456789abcdef0123";
    const std::string work = remote.substr(remote.size() - 31);
    peer.PutFile(remote, EncipherForTrack(secret));
    std::string partial = secret.substr(0, 1003);
    partial[1001] ^= 0x55; // a damaged byte in the last partial block is rewritten
    writeFile(Local(work), partial);
    peer.ClearCommands();
    Run([&](TransferTxn& txn) {
        txn.Encrypt();
        result = txn.DownloadFile(remote, Local("secret.wav"),
                                  int64_t(EncipherForTrack(secret).size()), true, true);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(readFile(Local("secret.wav")), secret);
    const auto commands = CommandsThroughQuit();
    const std::vector<std::string> transfers(commands.begin() + 1, commands.end() - 1);
    EXPECT_EQ(transfers, (std::vector<std::string>{"PASV", "RETR " + remote, "PASV", "REST 1008",
                                                   "RETR " + remote}));
}

TEST_F(FtpTxnTest, AWorkFileLongerThanThePlainFileStartsOver) {
    // 1,001 plain bytes are stored as 1,016; a work file of 1,006 bytes holds
    // more than the file and must not be resumed (its tail would survive).
    const std::string secret = RandomBytes(1001, 14);
    peer.PutFile("short.wav", EncipherForTrack(secret));
    writeFile(Local("short.wav"), secret + "stale");
    int32_t result = -1;
    Run([&](TransferTxn& txn) {
        txn.Encrypt();
        result = txn.DownloadFile("short.wav", Local("final.wav"),
                                  int64_t(EncipherForTrack(secret).size()), true, true);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(readFile(Local("final.wav")), secret);
}

TEST_F(FtpTxnTest, AnEarlyCloseKeepsTheWorkFileForTheRetry) {
    const std::string plain = RandomBytes(20000, 13);
    peer.PutFile("take", plain);
    peer.SetFaults({.cutDataAfter = 7000});
    int32_t result = -1;
    bool retryable = false;
    Run([&](TransferTxn& txn) {
        result = txn.DownloadFile("take", Local("take.wav"), 20000, true, false);
        retryable = txn.IsRetryable();
    });
    EXPECT_EQ(result, VSM_E_UNKNOWN);
    EXPECT_TRUE(retryable);
    EXPECT_NE(testLog.Text().find("RcvChunk returned 0"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(Local("take.wav")));
    EXPECT_EQ(readFile(Local("take")), plain.substr(0, 7000));
    Run([&](TransferTxn& txn) {
        result = txn.DownloadFile("take", Local("take.wav"), 20000, true, false);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(readFile(Local("take.wav")), plain);
}

TEST_F(FtpTxnTest, StoredHeadersThatDoNotFitFailAFreshDownload) {
    const std::string good = EncipherForTrack("twenty bytes of text");
    std::string longer = good;
    longer[7] = 25; // 25 plain bytes cannot fit 24 stored
    std::string shorter = good;
    shorter[7] = 12; // a whole block of padding
    struct Case {
        const char* name;
        std::string stored;
        int32_t result;
        std::string local; // empty: nothing at the local path
    } const cases[] = {
        {"fits", good, 0, "twenty bytes of text"},
        {"plain length too long", longer, VSM_E_UNKNOWN, ""},
        {"padding of a whole block", shorter, VSM_E_UNKNOWN, ""},
        {"not enciphered: kept as stored", "plain media file", 0, "plain media file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer.PutFile("take", c.stored);
        int32_t result = -1;
        Run([&](TransferTxn& txn) {
            txn.Encrypt();
            result =
                txn.DownloadFile("take", Local("take.wav"), int64_t(c.stored.size()), false, true);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(std::filesystem::exists(Local("take.wav")), !c.local.empty());
        if (!c.local.empty()) {
            EXPECT_EQ(readFile(Local("take.wav")), c.local);
        }
        std::filesystem::remove(Local("take.wav"));
    }
}

TEST_F(FtpTxnTest, AWrongTicketFailsTheConnectWithoutShowingTheTicket) {
    std::promise<void> unused;
    TransferTxn txn([](TransferTxn&) {}, unused);
    txn.Aim(peer.Port(), "WRONG-TICKET-9999");
    const int32_t result = txn.Connect();
    const bool failed = txn.HasFailed();
    EXPECT_EQ(result, VSM_E_UNKNOWN);
    EXPECT_TRUE(failed);
    const std::string text = testLog.Text();
    EXPECT_NE(text.find("Premission to login denied by mediad.  No authentication ticket found."),
              std::string::npos);
    EXPECT_EQ(text.find("WRONG-TICKET-9999"), std::string::npos);
}

TEST_F(FtpTxnTest, AnOddGreetingAndPassiveAddressStillMoveTheFile) {
    peer.SetFaults({.pasvHost = "127,0,0,2", .multiLineGreeting = true});
    writeFile(Local("take"), RandomBytes(5000, 4));
    int32_t up = -1;
    int32_t down = -1;
    Run([&](TransferTxn& txn) {
        up = txn.UploadFile(Local("take"), "take", 0, false, false);
        down = txn.DownloadFile("take", Local("back"), 5000, false, false);
    });
    EXPECT_EQ(up, 0);
    EXPECT_EQ(down, 0);
    EXPECT_EQ(readFile(Local("back")), readFile(Local("take")));
}

TEST_F(FtpTxnTest, AHungPeerFailsTheTransferOnTheReplyTimeOut) {
    GetNetworkPrefs()->m_mediadRspTimeout = 1;
    writeFile(Local("take"), RandomBytes(5000, 5));
    for (const MediaPeer::Faults& faults :
         {MediaPeer::Faults{.stallReply = true}, MediaPeer::Faults{.stopReading = true}}) {
        int32_t result = 0;
        bool failed = false;
        Run([&](TransferTxn& txn) {
            peer.SetFaults(faults);
            result = txn.UploadFile(Local("take"), "take", 0, false, false);
            failed = txn.HasFailed();
        });
        EXPECT_NE(result, 0);
        EXPECT_TRUE(failed);
        peer.SetFaults({});
    }
}

TEST_F(FtpTxnTest, MegabyteFilesSurviveACutInEitherDirection) {
    GetNetworkPrefs()->m_sendBufSize = 8192;
    GetNetworkPrefs()->m_rcvBufSize = 8192;
    const std::string plain = RandomBytes(1 << 20, 21);
    writeFile(Local("big"), plain);
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "enciphered" : "plain");
        const std::string stored = encrypted ? EncipherForTrack(plain) : plain;
        // Up: cut after 300,000 bytes, then resume from what the server holds.
        peer.SetFaults({.cutDataAfter = 300000});
        int32_t first = -1;
        Run([&](TransferTxn& txn) {
            if (encrypted)
                txn.Encrypt();
            first = txn.UploadFile(Local("big"), "big", 0, true, true);
        });
        EXPECT_NE(first, 0);
        const int64_t held = int64_t(peer.File("big.inc").size());
        EXPECT_EQ(held, 300000);
        int32_t second = -1;
        Run([&](TransferTxn& txn) {
            if (encrypted)
                txn.Encrypt();
            second = txn.UploadFile(Local("big"), "big", held, true, true);
        });
        EXPECT_EQ(second, 0);
        EXPECT_TRUE(peer.File("big.inc") == stored);

        // Down: cut, then resume into the work file.
        peer.PutFile("down", stored);
        std::filesystem::remove(Local("down"));
        peer.SetFaults({.cutDataAfter = 500001});
        Run([&](TransferTxn& txn) {
            if (encrypted)
                txn.Encrypt();
            first = txn.DownloadFile("down", Local("down.wav"), int64_t(stored.size()), true, true);
        });
        EXPECT_NE(first, 0);
        Run([&](TransferTxn& txn) {
            if (encrypted)
                txn.Encrypt();
            second =
                txn.DownloadFile("down", Local("down.wav"), int64_t(stored.size()), true, true);
        });
        EXPECT_EQ(second, 0);
        EXPECT_TRUE(readFile(Local("down.wav")) == plain);
    }
}

TEST_F(FtpTxnTest, CancelStopsAnUploadAfterThePieceAndEndsTheRemoteFile) {
    GetNetworkPrefs()->m_sendBufSize = 512;
    writeFile(Local("big"), RandomBytes(1 << 20, 5));
    int32_t result = -1;
    bool failed = true;
    Run([&](TransferTxn& txn) {
        txn.onProgress = [&](int64_t bytes) {
            if (bytes > 100000 && !txn.IsCancelCalled())
                txn.Cancel();
        };
        txn.UseClock([] {
            static int64_t now = 0;
            return now += 50;
        });
        result = txn.UploadFile(Local("big"), "big", 0, false, false);
        failed = txn.HasFailed();
    });
    EXPECT_EQ(result, VSM_S_TXN_CANCELLED);
    EXPECT_FALSE(failed);
    const int64_t kept = int64_t(peer.File("big").size());
    EXPECT_GT(kept, 100000);
    EXPECT_LT(kept, 1 << 20);
}

TEST_F(FtpTxnTest, CancelStopsADownloadAfterThePieceAndLeavesNoFile) {
    GetNetworkPrefs()->m_rcvBufSize = 512;
    peer.PutFile("big", RandomBytes(1 << 20, 7));
    int32_t result = -1;
    bool failed = true;
    int64_t moved = 0;
    Run([&](TransferTxn& txn) {
        txn.onProgress = [&](int64_t bytes) {
            moved = bytes;
            if (bytes > 100000 && !txn.IsCancelCalled())
                txn.Cancel();
        };
        txn.UseClock([] {
            static int64_t now = 0;
            return now += 50;
        });
        result = txn.DownloadFile("big", Local("big.wav"), 1 << 20, false, false);
        failed = txn.HasFailed();
    });
    // The download did not happen, yet the transaction has not failed.
    EXPECT_EQ(result, VSM_E_UNKNOWN);
    EXPECT_FALSE(failed);
    EXPECT_LT(moved, 1 << 20);
    EXPECT_FALSE(std::filesystem::exists(Local("big.wav")));
}

TEST_F(FtpTxnTest, CancelAgainstAStalledServerEndsTheBlockedDownload) {
    // Ends a stall the cancel missed within the test's bound; its failure
    // then reads otherwise than a cancel's.
    GetNetworkPrefs()->m_rcvTimeout = 5;
    peer.PutFile("take", RandomBytes(1000, 1));
    peer.SetFaults({.stallData = true});
    BlockedWaits blocked;
    int32_t result = -1;
    Run([&](TransferTxn& txn) {
        std::thread canceller([&] {
            // The cancel must end a download already blocked on the stalled data.
            EXPECT_TRUE(blocked.WaitFor([&](const BlockedWait& wait) {
                return wait.events == POLLIN && peer.IsDataPort(wait.peerPort);
            }));
            txn.Cancel();
        });
        result = txn.DownloadFile("take", Local("take.wav"), 1000, false, false);
        canceller.join();
    });
    EXPECT_EQ(result, VSM_E_UNKNOWN);
    EXPECT_NE(testLog.Text().find("Transfer cancelled"), std::string::npos) << testLog.Text();
    EXPECT_FALSE(std::filesystem::exists(Local("take.wav")));
}

// A cancel that came before a file's transfer starts (while the cache mirror
// had it, say) asks the media server for nothing: the cancel would otherwise
// be cleared with the new data connection and a stalled reply wait it out.
TEST_F(FtpTxnTest, ATransferStartedAfterACancelAsksTheServerForNothing) {
    GetNetworkPrefs()->m_mediadRspTimeout = 8;
    peer.PutFile("take", RandomBytes(1000, 1));
    writeFile(Local("take"), RandomBytes(1000, 2));
    for (const bool upload : {false, true}) {
        SCOPED_TRACE(upload ? "upload" : "download");
        int32_t result = -1;
        std::vector<std::string> commands;
        Run([&](TransferTxn& txn) {
            txn.Cancel();
            peer.ClearCommands();
            peer.SetFaults({.stallReply = true});
            result = upload ? txn.UploadFile(Local("take"), "up", 0, true, false)
                            : txn.DownloadFile("take", Local("take.wav"), 1000, true, false);
            commands = peer.Commands();
            peer.SetFaults({});
        });
        EXPECT_NE(result, 0);
        // Nothing asked, so nothing waited on the stalled reply.
        EXPECT_EQ(commands, std::vector<std::string>{});
        EXPECT_FALSE(std::filesystem::exists(Local("take.wav")));
    }
}

// Cancelled while it starts: the cancel is told once the start has
// returned, after what the start told (a post's start says it began), and
// it stays ended rather than waiting for an answer to nothing, failing over
// and starting again for ever with all later work behind it.
TEST_F(FtpTxnTest, ATransferCancelledWhileItStartsIsToldAfterItsStartAndStaysEnded) {
    Answer(AnswerAll);
    std::promise<void> finished;
    std::promise<void> starting;
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    bool ran = false;
    std::vector<std::string> told;
    std::mutex toldMutex;
    const auto tell = [&](const std::string& what) {
        std::lock_guard lock(toldMutex);
        told.push_back(what);
    };
    auto* txn = new TransferTxn([&](TransferTxn&) { ran = true; }, finished);
    txn->onStart = [&] {
        starting.set_value();
        open.wait();
        tell("started");
    };
    txn->onCancel = [&] { tell("cancelled"); };
    const int32_t number = txn->GetTxnNumber();
    Handler().QueueTxn(txn);
    starting.get_future().wait();
    auto cancelled = std::async(std::launch::async, [&] { return Handler().CancelTxn(number); });
    ASSERT_TRUE(Eventually([&] { return txn->IsCancelCalled(); }));
    gate.set_value();
    EXPECT_TRUE(cancelled.get());
    auto* next = new ProbeTxn(log);
    const int32_t nextNumber = next->GetTxnNumber();
    Handler().QueueTxn(next);
    EXPECT_TRUE(log.WaitFor(Line("DoPassed", nextNumber)));
    EXPECT_FALSE(ran);
    std::lock_guard lock(toldMutex);
    EXPECT_EQ(told, (std::vector<std::string>{"started", "cancelled"}));
}

TEST_F(FtpTxnTest, PauseHoldsAnUploadUntilResumed) {
    GetNetworkPrefs()->m_sendBufSize = 512;
    writeFile(Local("big"), RandomBytes(1 << 20, 6));
    std::atomic<bool> paused{false};
    std::thread observer;
    int32_t result = -1;
    int leftWhilePaused = -1;
    Run([&](TransferTxn& txn) {
        txn.onProgress = [&](int64_t bytes) {
            if (bytes > 50000 && !paused.exchange(true)) {
                Handler().PauseHandler(true);
                // Resumes only once the upload stands in the pause.
                observer = std::thread([&] {
                    EXPECT_TRUE(Eventually([&] { return txn.standingInPause.load(); }));
                    Handler().PauseHandler(false);
                });
            }
        };
        txn.UseClock([] {
            static int64_t now = 0;
            return now += 50;
        });
        result = txn.UploadFile(Local("big"), "big", 0, false, false);
        leftWhilePaused = txn.leftWhilePaused;
    });
    observer.join();
    EXPECT_EQ(leftWhilePaused, 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(peer.File("big"), readFile(Local("big")));
}

// The real media-server client, counting the data bytes it accepted and
// where the last flush of held-back bytes came.
class CountingClient : public IFtpWrapper {
public:
    void Connect(const std::string& host, const std::string& ticket, uint16_t port) override {
        m_client->Connect(host, ticket, port);
    }
    void Disconnect() override { m_client->Disconnect(); }
    void ForcefulDisconnect() override { m_client->ForcefulDisconnect(); }
    void SendSTOR(const std::string& name) override { m_client->SendSTOR(name); }
    void SendAPPE(const std::string& name) override { m_client->SendAPPE(name); }
    int32_t SendRETR(const std::string& name, int64_t offset) override {
        return m_client->SendRETR(name, offset);
    }
    void SendLove() override { m_client->SendLove(); }
    size_t SendChunk(const void* bytes, size_t count) override {
        const size_t accepted = m_client->SendChunk(bytes, count);
        sent += int64_t(accepted);
        ++sends;
        return accepted;
    }
    void FlushChunks() override {
        m_client->FlushChunks();
        flushedAt = sent.load();
    }
    size_t RcvChunk(void* buffer, size_t room) override {
        largestAsk = std::max<size_t>(largestAsk, room);
        return m_client->RcvChunk(buffer, room);
    }
    int32_t CloseRemoteFile() override { return m_client->CloseRemoteFile(); }
    void CancelTransfer() override { m_client->CancelTransfer(); }

    std::atomic<int64_t> sent{0};
    std::atomic<int64_t> flushedAt{-1};
    std::atomic<int64_t> sends{0};
    // The most room one receive offered.
    std::atomic<size_t> largestAsk{0};

private:
    std::unique_ptr<IFtpWrapper> m_client{CreateFtpWrapper()};
};

// Small pieces may be held back by the connection to be joined into fuller
// segments. A pause must hold none: while the upload stands still the server
// stores exactly what the client counted as sent (what a resume goes on
// from), and nothing arrives later.
TEST_F(FtpTxnTest, APausedUploadLeavesTheServerHoldingEveryByteSent) {
    GetNetworkPrefs()->m_sendBufSize = 512;
    writeFile(Local("big"), RandomBytes(1 << 20, 9));
    const int64_t storedBefore = peer.BytesStored();
    CountingClient* client = nullptr;
    std::atomic<bool> paused{false};
    std::thread observer;
    int32_t result = -1;
    Run(
        [&](TransferTxn& txn) {
            txn.onProgress = [&](int64_t bytes) {
                if (bytes <= 50000 || paused.exchange(true))
                    return;
                Handler().PauseHandler(true);
                observer = std::thread([&] {
                    // The first flush comes when the pause takes hold, after
                    // the last piece sent.
                    EXPECT_TRUE(Eventually([&] { return client->flushedAt == client->sent; }));
                    const int64_t sent = client->sent;
                    EXPECT_TRUE(
                        Eventually([&] { return peer.BytesStored() - storedBefore >= sent; }));
                    EXPECT_EQ(peer.BytesStored() - storedBefore, sent);
                    EXPECT_EQ(client->sent, sent);
                    Handler().PauseHandler(false);
                });
            };
            txn.UseClock([] {
                static int64_t now = 0;
                return now += 50;
            });
            result = txn.UploadFile(Local("big"), "big", 0, false, false);
        },
        [&](TransferTxn& txn) { txn.makeClient = [&] { return client = new CountingClient; }; });
    observer.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(peer.File("big"), readFile(Local("big")));
}

// An enciphered upload cancelled while it stands in a pause, with runs under
// way on the cipher's workers, ends at once: the server holds a prefix of the
// enciphered copy, every byte the client sent, and no worker stays behind.
TEST_F(FtpTxnTest, AnEncipheredUploadCancelledInAPauseEndsItsWorkers) {
    GetNetworkPrefs()->m_sendBufSize = 512;
    const std::string plain = RandomBytes((2 << 20) + 13, 15);
    writeFile(Local("big"), plain);
    CountingClient* client = nullptr;
    std::atomic<bool> paused{false};
    std::thread observer;
    int32_t result = -1;
    int64_t sent = 0;
    {
        const CBlockCipherWork::Workers workers;
        Run(
            [&](TransferTxn& txn) {
                txn.Encrypt();
                txn.onProgress = [&](int64_t bytes) {
                    if (bytes <= 300000 || paused.exchange(true))
                        return;
                    Handler().PauseHandler(true);
                    observer = std::thread([&] {
                        EXPECT_TRUE(Eventually([&] { return txn.standingInPause.load(); }));
                        txn.Cancel();
                    });
                };
                txn.UseClock([now = int64_t{0}]() mutable { return now += 50; });
                result = txn.UploadFile(Local("big"), "big", 0, false, true);
                sent = client->sent;
            },
            [&](TransferTxn& txn) {
                txn.makeClient = [&] { return client = new CountingClient; };
            });
        observer.join();
        Handler().PauseHandler(false);
    }
    EXPECT_EQ(CBlockCipherWork::RunningWorkers(), 0u);
    EXPECT_EQ(result, VSM_S_TXN_CANCELLED);
    const std::string kept = peer.File("big");
    EXPECT_EQ(int64_t(kept.size()), sent);
    EXPECT_GT(kept.size(), 300000u);
    EXPECT_LT(kept.size(), plain.size());
    EXPECT_TRUE(kept == EncipherForTrack(plain).substr(0, kept.size()));
}

// Small pieces go out gathered, far fewer sends than pieces, and the server
// stores the same bytes as piece by piece.
TEST_F(FtpTxnTest, SmallPiecesGoOutGatheredAndArriveUnchanged) {
    GetNetworkPrefs()->m_sendBufSize = 512;
    // Odd sizes leave a short last piece and, enciphered, padding.
    const std::string plain = RandomBytes((1 << 20) + 333, 11);
    writeFile(Local("take"), plain);
    for (const bool enciphered : {false, true}) {
        SCOPED_TRACE(enciphered);
        CountingClient* client = nullptr;
        int32_t result = -1;
        int64_t sends = 0;
        Run(
            [&](TransferTxn& txn) {
                if (enciphered)
                    txn.Encrypt();
                result = txn.UploadFile(Local("take"), "take", 0, false, true);
                // The client goes with the connection.
                sends = client->sends;
            },
            [&](TransferTxn& txn) {
                txn.makeClient = [&] { return client = new CountingClient; };
            });
        ASSERT_EQ(result, 0);
        EXPECT_EQ(peer.File("take"), enciphered ? EncipherForTrack(plain) : plain);
        // A send per piece would be over 2,000.
        EXPECT_LT(sends, 2 * int64_t(plain.size() / 512) / 10);
    }
}

// A download reads the connection in runs far larger than a piece, yet its
// progress still moves piece by piece, and the file arrives unchanged.
TEST_F(FtpTxnTest, DownloadsReadRunsAndHandOnPiecesOfThePreferredSize) {
    constexpr int64_t kPiece = 4096;
    GetNetworkPrefs()->m_rcvBufSize = kPiece;
    // An odd size leaves a short last piece and, enciphered, padding.
    const std::string plain = RandomBytes((1 << 20) + 333, 21);
    for (const bool enciphered : {false, true}) {
        SCOPED_TRACE(enciphered);
        const std::string stored = enciphered ? EncipherForTrack(plain) : plain;
        peer.PutFile("take", stored);
        CountingClient* client = nullptr;
        size_t largestAsk = 0;
        int32_t result = -1;
        std::vector<int64_t> reports;
        Run(
            [&](TransferTxn& txn) {
                if (enciphered)
                    txn.Encrypt();
                txn.UseClock([] {
                    static int64_t now = 0;
                    return now += 50;
                });
                result = txn.DownloadFile("take", Local("take.wav"), int64_t(stored.size()), false,
                                          true);
                largestAsk = client->largestAsk;
                reports = txn.progress;
            },
            [&](TransferTxn& txn) {
                txn.makeClient = [&] { return client = new CountingClient; };
            });
        ASSERT_EQ(result, 0);
        EXPECT_EQ(readFile(Local("take.wav")), plain);
        EXPECT_GE(largestAsk, size_t(16 * kPiece)) << "a receive per piece";
        ASSERT_FALSE(reports.empty());
        for (const int64_t at : reports)
            EXPECT_TRUE(at % kPiece == 0 || at == int64_t(plain.size())) << at;
    }
}

// A cancel acts after a piece: the work file keeps whole pieces, the bytes
// the run had received beyond them are not taken for the file's, and the
// resume goes on exactly from there. Pieces of 1,000 bytes end inside cipher
// blocks.
TEST_F(FtpTxnTest, ACancelledDownloadKeepsWholePiecesAndResumesExactly) {
    constexpr int64_t kPiece = 1000;
    GetNetworkPrefs()->m_rcvBufSize = kPiece;
    const std::string plain = RandomBytes((1 << 20) + 77, 22);
    for (const bool enciphered : {false, true}) {
        SCOPED_TRACE(enciphered);
        const std::string stored = enciphered ? EncipherForTrack(plain) : plain;
        peer.PutFile("big", stored);
        std::filesystem::remove(Local("big"));
        int32_t result = -1;
        Run([&](TransferTxn& txn) {
            if (enciphered)
                txn.Encrypt();
            txn.onProgress = [&](int64_t bytes) {
                if (bytes > 200000 && !txn.IsCancelCalled())
                    txn.Cancel();
            };
            txn.UseClock([] {
                static int64_t now = 0;
                return now += 50;
            });
            result = txn.DownloadFile("big", Local("big.wav"), int64_t(stored.size()), true, true);
        });
        EXPECT_EQ(result, VSM_E_UNKNOWN);
        const std::string kept = readFile(Local("big"));
        EXPECT_GT(kept.size(), 200000u);
        EXPECT_LT(kept.size(), plain.size());
        EXPECT_EQ(kept.size() % kPiece, 0u);
        EXPECT_TRUE(kept == plain.substr(0, kept.size())) << "the work file holds the file's start";
        Run([&](TransferTxn& txn) {
            if (enciphered)
                txn.Encrypt();
            result = txn.DownloadFile("big", Local("big.wav"), int64_t(stored.size()), true, true);
        });
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(readFile(Local("big.wav")) == plain);
    }
}

// A cancel stops after a piece with the server holding every piece counted
// as sent: what was gathered goes out first.
TEST_F(FtpTxnTest, ACancelledUploadStopsAtAPieceBoundaryWithTheGatheredPiecesSent) {
    GetNetworkPrefs()->m_sendBufSize = 500;
    writeFile(Local("big"), RandomBytes(1 << 20, 12));
    CountingClient* client = nullptr;
    int32_t result = -1;
    int64_t sent = 0;
    Run(
        [&](TransferTxn& txn) {
            txn.onProgress = [&](int64_t bytes) {
                if (bytes > 100000 && !txn.IsCancelCalled())
                    txn.Cancel();
            };
            txn.UseClock([] {
                static int64_t now = 0;
                return now += 50;
            });
            result = txn.UploadFile(Local("big"), "big", 0, false, false);
            sent = client->sent;
        },
        [&](TransferTxn& txn) { txn.makeClient = [&] { return client = new CountingClient; }; });
    EXPECT_EQ(result, VSM_S_TXN_CANCELLED);
    const std::string kept = peer.File("big");
    EXPECT_EQ(int64_t(kept.size()), sent);
    EXPECT_GT(kept.size(), 100000u);
    EXPECT_LT(kept.size(), size_t(1) << 20);
    // Pieces start afresh at each 64 KiB of the file.
    EXPECT_EQ(kept.size() % 65536 % 500, 0u);
    EXPECT_EQ(kept, readFile(Local("big")).substr(0, kept.size()));
}

TEST_F(FtpTxnTest, KeepAlivesFollowTheClockOnLongTransfers) {
    GetNetworkPrefs()->m_sendBufSize = 4096;
    writeFile(Local("big"), RandomBytes(1 << 20, 8));
    // Every look at the clock is 7 s later, so keep-alives are due often.
    int64_t now = 0;
    peer.ClearCommands();
    const int64_t before = peer.LoveCount();
    int32_t result = -1;
    Run([&](TransferTxn& txn) {
        txn.UseClock([&] { return now += 7000; });
        result = txn.UploadFile(Local("big"), "big", 0, false, false);
    });
    EXPECT_EQ(result, 0);
    CommandsThroughQuit();
    // Never more than one per 60 s of the clock's span, and not starved: the
    // due time is looked at after every piece.
    const int64_t loves = peer.LoveCount() - before;
    EXPECT_LE(loves, now / CFtpTxn::kLoveIntervalMs);
    EXPECT_GE(loves, now / (2 * CFtpTxn::kLoveIntervalMs));
    EXPECT_EQ(testLog.Text().find(kFtpTicket), std::string::npos);
}

TEST_F(FtpTxnTest, CancelAndResetFollowTheState) {
    std::promise<void> unused;
    {
        TransferTxn txn([](TransferTxn&) {}, unused);
        EXPECT_TRUE(txn.Cancel());
        EXPECT_EQ(txn.GetState(), COMPLETE);
        EXPECT_FALSE(txn.IsRetryable());
        EXPECT_FALSE(txn.Cancel());
        EXPECT_NE(testLog.Text().find("Cancel already called for this transaction! - " +
                                      std::to_string(txn.GetTxnNumber())),
                  std::string::npos);
    }
    {
        // While the answer is awaited no cancel goes ahead.
        TransferTxn txn([](TransferTxn&) {}, unused);
        txn.ForceState(AWAITING_RESPONSE);
        EXPECT_FALSE(txn.Cancel());
        EXPECT_FALSE(txn.IsCancelCalled());
        // A time-out there without a failure passes the transaction, which
        // the handler then disposes of.
        bool passed = false;
        auto awaiting = std::make_unique<TransferTxn>([](TransferTxn&) {}, unused);
        awaiting->onPassed = [&] { passed = true; };
        awaiting->ForceState(AWAITING_RESPONSE);
        EXPECT_EQ(awaiting->Reset(), nullptr);
        EXPECT_TRUE(passed);
    }
    {
        // Before any transfer a reset hands the transaction back at once.
        TransferTxn txn([](TransferTxn&) {}, unused);
        txn.ForceState(STARTED);
        EXPECT_EQ(txn.Reset(), &txn);
        EXPECT_FALSE(txn.IsDisconnected());
    }
}

// The handler thread ends a transfer (the server's last answer, or a request
// that cannot go out) while a failover resets it: the outcome is told once,
// and a transaction ended so is not queued again.
struct EndMeetsReset {
    const char* name;
    TxnState before;
    enum class End { FinalAnswer, RefusedAnswer, NoLink } end;
    int passed;
    int failed;
};

void PrintTo(const EndMeetsReset& c, std::ostream* out) {
    *out << c.name;
}

class FtpTxnEndMeetsResetTest : public FtpTxnTest,
                                public ::testing::WithParamInterface<EndMeetsReset> {
protected:
    std::unique_ptr<CResponse> AnswerFor(int32_t txnNumber, bool success) {
        WireFrame frame(kSystemQueue);
        frame.Int32("MsgType", 37)
            .Bool("Success", success)
            .Int32("TxnNumber", txnNumber)
            .Int32("MsgNum", 1)
            .Int32("TotalMsgs", 1)
            .Int32("ErrorCode", success ? 0 : 1);
        auto message = Receive(frame.Encode());
        auto response = ResponseFactory(message.get());
        response->Initialize(message.get());
        return response;
    }
};

TEST_P(FtpTxnEndMeetsResetTest, OneOutcomeIsTold) {
    const EndMeetsReset& c = GetParam();
    std::promise<void> unused;
    TransferTxn txn([](TransferTxn&) {}, unused);
    txn.ForceState(c.before);
    // The handler thread is held inside the outcome it tells while the
    // reset comes.
    std::atomic<int> passed{0};
    std::atomic<int> failed{0};
    std::promise<void> telling;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    const auto hold = [&](std::atomic<int>& count) {
        if (++count == 1 && passed + failed == 1) {
            telling.set_value();
            released.wait();
        }
    };
    txn.onPassed = [&] { hold(passed); };
    txn.onFailed = [&] { hold(failed); };
    std::unique_ptr<CResponse> answer =
        AnswerFor(txn.GetTxnNumber(), c.end == EndMeetsReset::End::FinalAnswer);
    if (c.end == EndMeetsReset::End::NoLink)
        GetMessageManager()->Disconnect();
    std::thread handlerThread([&] {
        if (c.end == EndMeetsReset::End::NoLink)
            txn.SendRequest();
        else
            txn.ProcessResponse(answer.get());
    });
    telling.get_future().wait();
    auto reset = std::async(std::launch::async, [&] { return txn.Reset(); });
    release.set_value();
    CServerTxn* requeued = reset.get();
    handlerThread.join();
    EXPECT_EQ(requeued, nullptr);
    if (requeued != &txn)
        delete requeued;
    EXPECT_EQ(passed, c.passed);
    EXPECT_EQ(failed, c.failed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FtpTxnEndMeetsResetTest,
    ::testing::Values(
        EndMeetsReset{"FinalAnswer", AWAITING_RESPONSE, EndMeetsReset::End::FinalAnswer, 1, 0},
        EndMeetsReset{"RefusedAnswer", AWAITING_RESPONSE, EndMeetsReset::End::RefusedAnswer, 0, 1},
        EndMeetsReset{"RequestWithoutALink", PROCESSING, EndMeetsReset::End::NoLink, 0, 1}),
    [](const ::testing::TestParamInfo<EndMeetsReset>& info) { return info.param.name; });

// The facade's side of a mirror failure: the user picks "WAN Sessions".
class GivingUpServer : public IServerCommunication {
public:
    bool IsLoggingOff() override { return false; }
    int32_t Reconnect() override { return 0; }
    std::shared_ptr<CCacheMirrorConfig> FireOnCacheMirrorError(int32_t error) override {
        errors.push_back(error);
        auto wan = std::make_shared<CCacheMirrorConfig>();
        wan->SetName(CCacheMirrorConfig::kWanSessions);
        SetActiveCacheMirror(wan);
        return wan;
    }
    std::vector<int32_t> errors;
};

class FtpTxnMirrorTest : public FtpTxnTest {
protected:
    void SetUp() override {
        FtpTxnTest::SetUp();
        CStatus::GetStatus()->SetUserName("ann");
        Mirror("ann", "pw");
    }
    void TearDown() override {
        SetActiveCacheMirror(nullptr);
        SetServerCommunication(&server);
        FtpTxnTest::TearDown();
    }
    void Mirror(const std::string& user, const std::string& password) {
        auto config = std::make_shared<CCacheMirrorConfig>();
        config->SetName("Studio");
        config->SetServer(mirror.Server());
        config->SetUserName(user);
        config->SetPassword(password);
        SetActiveCacheMirror(config);
        SetMirrorFolders("Song(ann)", "Mix 2(bob)");
    }
    // Makes server the active mirror, holding take as the session's "take".
    void UseMirrorHolding(const MirrorFtpServer& server, const std::string& take) {
        auto config = std::make_shared<CCacheMirrorConfig>(*GetActiveCacheMirror());
        config->SetServer(server.Server());
        SetActiveCacheMirror(config);
        std::filesystem::create_directories(server.Root("/Song(ann)/Mix 2(bob)"));
        writeFile(server.Root("/Song(ann)/Mix 2(bob)/take"), take);
    }
    std::string Copy(const std::string& name) const {
        return mirror.Root("/Song(ann)/Mix 2(bob)/" + name);
    }
    // The mirror's download of "take" (5,000 bytes) fails without failing
    // the transaction, and the media server then serves the file whole.
    void ExpectFallBack(const std::string& plain) {
        bool fromMirror = true;
        bool failed = true;
        int32_t fromServer = -1;
        Run(
            [&](TransferTxn& txn) {
                fromMirror = txn.DownloadFromMirror("take", Local("take.wav"), 5000);
                failed = txn.HasFailed();
                fromServer = txn.DownloadFile("take", Local("take.wav"), 5000, true, false);
            },
            {}, true);
        EXPECT_FALSE(fromMirror);
        EXPECT_FALSE(failed);
        EXPECT_EQ(fromServer, 0);
        EXPECT_EQ(readFile(Local("take.wav")), plain);
    }

    MirrorFtpServer mirror{"ann", "pw"};
};

TEST_F(FtpTxnMirrorTest, ACopyGoesUpUnderATemporaryNameAndComesBackWhole) {
    // An empty file too: it has no temporary copy to rename until one is made.
    for (const std::string& plain : {RandomBytes(300000, 31), std::string()}) {
        SCOPED_TRACE(plain.size());
        writeFile(Local("take"), plain);
        int32_t uploaded = -1;
        bool downloaded = false;
        bool mirrorKept = false;
        Run(
            [&](TransferTxn& txn) {
                uploaded = txn.UploadToMirror(Local("take"), "take");
                mirrorKept = txn.IsMirrorOpen();
                downloaded =
                    txn.DownloadFromMirror("take", Local("back.wav"), int64_t(plain.size()));
            },
            {}, true);
        EXPECT_EQ(uploaded, 0);
        EXPECT_TRUE(mirrorKept);
        EXPECT_FALSE(std::filesystem::exists(Copy("take.ann")));
        EXPECT_EQ(readFile(Copy("take")), plain);
        EXPECT_TRUE(downloaded);
        EXPECT_EQ(readFile(Local("back.wav")), plain);
    }
}

TEST_F(FtpTxnMirrorTest, AMissingOrShortCopyFallsBackToTheMediaServer) {
    const std::string plain = RandomBytes(5000, 32);
    peer.PutFile("take", plain);
    struct Case {
        const char* name;
        std::string onMirror; // empty: no copy
    } const cases[] = {{"missing", ""}, {"truncated", plain.substr(0, 4000)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directories(Copy(""));
        std::filesystem::remove(Copy("take"));
        if (!c.onMirror.empty())
            writeFile(Copy("take"), c.onMirror);
        std::filesystem::remove(Local("take.wav"));
        ExpectFallBack(plain);
    }
    EXPECT_NE(
        testLog.Text().find("CM File take is Unavailable.  Getting it from the Central server."),
        std::string::npos);
}

TEST_F(FtpTxnMirrorTest, AMirrorThatStallsTheDataFallsBackToTheMediaServer) {
    GetNetworkPrefs()->m_rcvTimeout = 1;
    MirrorFtpServer stalled{"ann", "pw", {"--stall-data"}};
    const std::string plain = RandomBytes(5000, 33);
    peer.PutFile("take", plain);
    UseMirrorHolding(stalled, plain);
    ExpectFallBack(plain);
}

// A mirror that stops answering is given up after the media server's reply
// time-out, not the long receive time-out, and the user is told why the
// media server serves instead.
TEST_F(FtpTxnMirrorTest, AMirrorThatStopsAnsweringIsGivenUpSoonAndSaysSo) {
    GetNetworkPrefs()->m_rcvTimeout = 600;
    GetNetworkPrefs()->m_mediadRspTimeout = 1;
    MirrorFtpServer stalled{"ann", "pw", {"--stall-data"}};
    const std::string plain = RandomBytes(5000, 36);
    peer.PutFile("take", plain);
    UseMirrorHolding(stalled, plain);
    ExpectFallBack(plain);
    EXPECT_NE(testLog.Text().find("; going on with the media server"), std::string::npos)
        << testLog.Text();
}

// The facade's side of a mirror failure when the user keeps the mirror.
class KeepingMirrorServer : public IServerCommunication {
public:
    bool IsLoggingOff() override { return false; }
    int32_t Reconnect() override { return 0; }
    std::shared_ptr<CCacheMirrorConfig> FireOnCacheMirrorError(int32_t error) override {
        errors.push_back(error);
        return GetActiveCacheMirror();
    }
    std::vector<int32_t> errors;
};

// A mirror lost in the middle of a download is told to the user as a mirror
// that cannot be reached, once: the transfer does not wait on the mirror
// again but takes the file from the media server.
TEST_F(FtpTxnMirrorTest, AMirrorLostMidDownloadIsToldOnceAndTheMediaServerServes) {
    GetNetworkPrefs()->m_mediadRspTimeout = 1;
    struct Case {
        const char* name;
        std::vector<std::string> fault;
    } const cases[] = {{"killed", {"--die-mid-retr", "2000"}}, {"stalled", {"--stall-data"}}};
    const std::string plain = RandomBytes(5000, 37);
    peer.PutFile("take", plain);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeepingMirrorServer facade;
        SetServerCommunication(&facade);
        MirrorFtpServer lost{"ann", "pw", c.fault};
        UseMirrorHolding(lost, plain);
        std::filesystem::remove(Local("take.wav"));
        ExpectFallBack(plain);
        EXPECT_EQ(facade.errors, std::vector<int32_t>{VSM_E_CONNECTION});
        SetServerCommunication(&server);
    }
}

TEST_F(FtpTxnMirrorTest, AResetWakesAStalledMirrorTransfer) {
    // Longer than the test waits: only the reset can end the stall in time.
    GetNetworkPrefs()->m_rcvTimeout = 60;
    GetNetworkPrefs()->m_mediadRspTimeout = 60;
    MirrorFtpServer stalled{"ann", "pw", {"--stall-data"}};
    UseMirrorHolding(stalled, RandomBytes(5000, 34));
    BlockedWaits blocked;
    bool fromMirror = true;
    Run(
        [&](TransferTxn& txn) {
            txn.ForceState(PROCESSING);
            const std::thread::id transfer = std::this_thread::get_id();
            std::thread resetter([&] {
                // The reset must end a download already blocked on the
                // stalled mirror's data (the folder's listing comes first),
                // not on its replies.
                EXPECT_TRUE(blocked.WaitFor([&](const BlockedWait& wait) {
                    return wait.thread == transfer && wait.events == POLLIN && wait.peerPort != 0 &&
                           wait.peerPort != stalled.Port() && wait.peerPort != peer.Port();
                }));
                txn.Reset();
            });
            fromMirror = txn.DownloadFromMirror("take", Local("take.wav"), 5000);
            txn.SignalDone();
            resetter.join();
        },
        {}, true);
    EXPECT_FALSE(fromMirror);
}

// A copy cut short on its way to the mirror (here: a mirror that stops
// taking the data) is of no use to anyone: it is removed, and the transfer
// goes on without the mirror.
TEST_F(FtpTxnMirrorTest, ACopyCutShortIsRemovedFromTheMirror) {
    GetNetworkPrefs()->m_mediadRspTimeout = 1;
    MirrorFtpServer stalled{"ann", "pw", {"--stall-data"}};
    UseMirrorHolding(stalled, "earlier");
    writeFile(Local("take"), RandomBytes(300000, 35));
    int32_t uploaded = 0;
    bool mirrorKept = true;
    Run(
        [&](TransferTxn& txn) {
            uploaded = txn.UploadToMirror(Local("take"), "cut");
            mirrorKept = txn.IsMirrorOpen();
        },
        {}, true);
    EXPECT_NE(uploaded, 0);
    EXPECT_FALSE(mirrorKept);
    const std::string folder = stalled.Root("/Song(ann)/Mix 2(bob)/");
    EXPECT_FALSE(std::filesystem::exists(folder + "cut.ann"));
    EXPECT_FALSE(std::filesystem::exists(folder + "cut"));
    EXPECT_EQ(readFile(folder + "take"), "earlier");
    EXPECT_NE(testLog.Text().find("; going on with the media server"), std::string::npos);
}

TEST_F(FtpTxnMirrorTest, ARefusedLogonAsksOnceAndGoesOnWithoutTheMirror) {
    GivingUpServer facade;
    SetServerCommunication(&facade);
    Mirror("ann", "wrong-password");
    writeFile(Local("take"), "media");
    int32_t result = -1;
    bool mirrored = true;
    Run(
        [&](TransferTxn& txn) {
            mirrored = txn.IsMirrorOpen();
            result = txn.UploadFile(Local("take"), "take", 0, false, false);
        },
        {}, true);
    EXPECT_EQ(facade.errors, std::vector<int32_t>{VSM_E_CONNECTION});
    EXPECT_FALSE(mirrored);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(peer.File("take"), "media");
    EXPECT_EQ(testLog.Text().find("wrong-password"), std::string::npos);
}

} // namespace
} // namespace vsm::test
