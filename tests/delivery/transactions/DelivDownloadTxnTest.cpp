// The received delivery's file transfers against a media server client that
// serves one enciphered file, and the checks on what the listing names.
#include "delivery/transactions/DelivDownloadTxn.h"
#include "delivery/packing/DeliveryScript.h"
#include "delivery/packing/DeliveryWork.h"
#include "delivery/packing/SpoolDelivAdapter.h"
#include "delivery/transactions/DelivGetSpoolTxn.h"
#include "foundation/BigEndian.h"
#include "foundation/ErrorCodes.h"
#include "foundation/SpoolFile.h"
#include "persistence/BlockCipherWork.h"
#include "persistence/Blowfish.h"
#include "persistence/Status.h"
#include "platform/Files.h"
#include "platform/UniqueFd.h"
#include "platform/UserFolders.h"
#include "progress/ProgressHandler.h"
#include "tests/delivery/transactions/DeliveryTxnSupport.h"
#include "tests/support/Eventually.h"
#include "tests/support/FullDisk.h"
#include "tests/support/TempFolder.h"
#include "tests/transactions/ReceivedFrame.h"
#include "transactions/MessageFactories.h"
#include "transactions/Request.h"
#include "transactions/Response.h"
#include "transactions/ServerMsgType.h"
#include "transport/FtpFailure.h"
#include "transport/IFtpWrapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <type_traits>
#include <unistd.h>
#include <utility>

namespace {

using Bytes = std::vector<uint8_t>;

struct RemoteFile {
    Bytes image;
    std::vector<int64_t> offsets;
};

// Serves the remote image from the offset of the last RETR.
class ServingMediaClient : public IFtpWrapper {
public:
    explicit ServingMediaClient(RemoteFile& remote) : m_remote(remote) {}
    void Connect(const std::string&, const std::string&, uint16_t) override {}
    void Disconnect() override {}
    void ForcefulDisconnect() override {}
    void SendSTOR(const std::string&) override {}
    void SendAPPE(const std::string&) override {}
    int32_t SendRETR(const std::string&, int64_t offset) override {
        m_remote.offsets.push_back(offset);
        m_at = static_cast<size_t>(offset);
        return 0;
    }
    void SendLove() override {}
    size_t SendChunk(const void*, size_t count) override { return count; }
    // A few bytes at a time, so that blocks arrive split.
    size_t RcvChunk(void* buffer, size_t room) override {
        const size_t count = std::min({room, size_t(5), m_remote.image.size() - m_at});
        std::memcpy(buffer, m_remote.image.data() + m_at, count);
        m_at += count;
        return count;
    }
    int32_t CloseRemoteFile() override { return 0; }
    void CancelTransfer() override {}

private:
    RemoteFile& m_remote;
    size_t m_at = 0;
};

// A delivery fetch whose media server is the remote file in memory.
template <typename Txn> class Served : public Txn {
public:
    template <typename... Arguments>
    explicit Served(RemoteFile& remote, Arguments&&... arguments)
        : Txn(std::forward<Arguments>(arguments)...), m_remote(remote) {
        this->m_host = "127.0.0.1";
        this->m_port = 1;
        this->m_ticket = "ticket";
    }

protected:
    IFtpWrapper* CreateClient() override { return new ServingMediaClient(m_remote); }

private:
    RemoteFile& m_remote;
};

struct ServedDownload : Served<CDelivDownloadTxn> {
    ServedDownload(RemoteFile& remote, uint64_t deliveryId)
        : Served(remote, std::unique_ptr<CDeliveryScript>(), deliveryId, int64_t{0}) {}
};
using ServedSpool = Served<CDelivGetSpoolTxn>;

// Calls the hooks when a remote file is closed (its transfer is whole) and
// when a reset or cancel wakes the transfers.
class HookedMediaClient : public ServingMediaClient {
public:
    HookedMediaClient(RemoteFile& remote, std::function<void()> onClose,
                      std::function<void()> onCancel)
        : ServingMediaClient(remote), m_onClose(std::move(onClose)),
          m_onCancel(std::move(onCancel)) {}
    int32_t CloseRemoteFile() override {
        m_onClose();
        return 0;
    }
    void CancelTransfer() override { m_onCancel(); }

private:
    std::function<void()> m_onClose;
    std::function<void()> m_onCancel;
};

// A delivery download run step by step: the transfer step on the caller's
// thread, and whether the outcome passed it (the unpack is left out).
class SteppedDownload : public CDelivDownloadTxn {
public:
    SteppedDownload(std::unique_ptr<CDeliveryScript> script, uint64_t deliveryId,
                    RemoteFile& remote, int64_t announcedSize = 0)
        : CDelivDownloadTxn(std::move(script), deliveryId, announcedSize), m_remote(remote) {
        m_host = "127.0.0.1";
        m_port = 1;
        m_ticket = "ticket";
    }
    // The transfers after the ticket's answer.
    std::unique_ptr<CRequest> Transfer() {
        DoStart();
        SetState(PROCESSING);
        return DoCreateNextRequest();
    }

    // The transfers with a failover that resets the download as its first
    // file comes whole (the transfer ends before the reset looks at it): what
    // the transfer returned, and the attempt the reset made.
    struct ResetTransfer {
        std::unique_ptr<CRequest> request;
        bool wasReset = false;
        std::unique_ptr<CServerTxn> replacement;
    };
    ResetTransfer TransferResetAfterItsFirstFile() {
        std::future<CServerTxn*> reset;
        onClose = [&] {
            if (reset.valid())
                return;
            reset = std::async(std::launch::async, [&] { return Reset(); });
            EXPECT_TRUE(vsm::test::Eventually([&] { return IsDisconnected(); }));
        };
        onCancel = [&] {
            EXPECT_TRUE(vsm::test::Eventually([&] { return GetState() == COMPLETE; }));
        };
        ResetTransfer outcome;
        outcome.request = Transfer();
        onClose = [] {};
        onCancel = [] {};
        outcome.wasReset = reset.valid();
        if (outcome.wasReset)
            outcome.replacement.reset(reset.get());
        return outcome;
    }

    // Asks for the ticket, as the handler's run would (no server listens).
    void AskForTicket() {
        SetState(STARTED);
        SendStamped(*OnlyPart(MakeTicketRequest()));
    }

    std::function<void()> onClose = [] {};
    std::function<void()> onCancel = [] {};
    std::atomic<bool> passed{false};

protected:
    IFtpWrapper* CreateClient() override {
        return new HookedMediaClient(m_remote, onClose, onCancel);
    }
    void DoPassed() override { passed = true; }
    // The next attempt fetches from the same remote file.
    CDelivFetchTxn* MakeReplacement() override {
        return new SteppedDownload(TakeScript(), m_deliveryId, m_remote);
    }

private:
    RemoteFile& m_remote;
};

class DelivDownloadTxnTest : public ::testing::Test {
protected:
    void SetUp() override { CStatus::GetStatus()->SetMode(APP_MODE_RECEIVE_DELIVERY); }
    void TearDown() override {
        for (const std::string& path : m_files)
            std::remove(path.c_str());
        CStatus::GetStatus()->SetMode(APP_MODE_COLLABORATION);
        CProgressHandler::DeleteInstance();
    }
    Bytes Plain(size_t size) {
        Bytes bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>(i * 11 + 1);
        return bytes;
    }
    // The media server's copy of plain: header and enciphered blocks.
    Bytes Enciphered(const Bytes& plain, uint32_t headerSize) {
        CBlowfish cipher;
        uint8_t key[8];
        for (int i = 0; i < 8; ++i)
            key[i] = static_cast<uint8_t>(host.deliveryId >> (8 * i));
        EXPECT_EQ(CBlowfish::SetKey(&cipher, key, 8), VSM_OK);
        Bytes image = {'E', 'N', 'C', 'R', 0, 0, 0, 0};
        vsm::be::Put32(image.data() + 4, headerSize);
        Bytes body = plain;
        body.resize((plain.size() + 7) / 8 * 8, 0);
        for (size_t at = 0; at < body.size(); at += 8)
            CBlowfish::EncryptBlock(&cipher, body.data() + at);
        image.insert(image.end(), body.begin(), body.end());
        return image;
    }
    std::string Target() {
        std::string path;
        vsm::platform::createUniqueFile(vsm::platform::privateTempFolder(), "received", "", path);
        std::remove(path.c_str());
        m_files.push_back(path);
        m_files.push_back(path + ".inc");
        return path;
    }
    static Bytes Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    static void Write(const std::string& path, const Bytes& bytes) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    int32_t Receive(RemoteFile& remote, const std::string& target, uint32_t size) {
        ServedDownload download(remote, host.deliveryId);
        EXPECT_EQ(download.Connect(), 0);
        EXPECT_TRUE(download.InitCipher());
        return download.ReceiveFile("digest", target, size);
    }

    // A received delivery's script of data files that travelled on their
    // own, each of size bytes, in folder.
    std::unique_ptr<CDeliveryScript>
    Script(const std::string& folder, const std::vector<std::string>& digests, uint32_t size) {
        const std::string spool = folder + "/delivery.vxsf";
        CSpoolFile(spool, CSpoolFile::MODE_WRITE).Close();
        {
            CSpoolFile script(CDeliveryScript::ScriptNameOf(spool), CSpoolFile::MODE_WRITE);
            for (const std::string& digest : digests) {
                DeliveryScriptEntry entry;
                entry.digestText = digest;
                entry.path = digest.substr(5);
                entry.size = entry.storedSize = size;
                CSpoolDelivAdapter(&script).WriteScriptEntry(entry, true);
            }
            script.Close();
        }
        auto script = std::make_unique<CDeliveryScript>(spool.c_str());
        EXPECT_EQ(script->Process([](int32_t, int32_t, int32_t) { return VSM_OK; }), VSM_OK);
        return script;
    }

    vsm::test::RecordingDeliveryHost host;
    std::vector<std::string> m_files;
};

TEST_F(DelivDownloadTxnTest, AFileArrivesWholeFromNothingOrFromAPartialCopy) {
    struct Case {
        const char* name;
        size_t size;
        size_t partial;
        int64_t offset;
    };
    const std::vector<Case> cases = {
        {"fresh, with a partial last block", 21, 0, 0},
        {"fresh, ending on a block", 24, 0, 0},
        {"13 bytes held resume at data byte 8", 21, 13, 16},
        {"a whole block held", 21, 8, 16},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Bytes plain = Plain(test.size);
        RemoteFile remote{Enciphered(plain, uint32_t(test.size)), {}};
        const std::string target = Target();
        if (test.partial)
            Write(target + ".inc", Bytes(plain.begin(), plain.begin() + test.partial));
        EXPECT_EQ(Receive(remote, target, uint32_t(test.size)), 0);
        EXPECT_EQ(remote.offsets, std::vector<int64_t>{test.offset});
        EXPECT_EQ(Read(target), plain);
        EXPECT_NE(access((target + ".inc").c_str(), F_OK), 0);
    }
}

TEST_F(DelivDownloadTxnTest, ASpoolStoredWithoutItsHeaderIsRefused) {
    const Bytes plain = Plain(21);
    struct Case {
        const char* name;
        Bytes stored;
        size_t partial;
        bool arrives;
    };
    const std::vector<Case> cases = {
        {"enciphered, fresh", Enciphered(plain, 21), 0, true},
        {"enciphered, resumed", Enciphered(plain, 21), 13, true},
        // Bytes of the right length, as whoever answers for the media server
        // may choose them.
        {"plain, fresh", Bytes(Enciphered(plain, 21).size(), 'x'), 0, false},
        {"plain, resumed", Bytes(Enciphered(plain, 21).size(), 'x'), 13, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RemoteFile remote{test.stored, {}};
        const std::string target = Target();
        const std::string work = CFtpTxn::WorkFilePath(target, "mix_spool.vxsf");
        m_files.push_back(work);
        if (test.partial)
            Write(work, Bytes(plain.begin(), plain.begin() + test.partial));
        ServedSpool spool(remote, host.deliveryId, host.totalSize);
        ASSERT_EQ(spool.Connect(), 0);
        ASSERT_TRUE(spool.InitCipher());
        const int32_t result =
            spool.DownloadFile("mix_spool.vxsf", target, int64_t(test.stored.size()), true, true);
        EXPECT_EQ(result == 0 && !spool.HasFailed(), test.arrives);
        if (test.arrives)
            EXPECT_EQ(Read(target), plain);
        else
            EXPECT_NE(access(target.c_str(), F_OK), 0);
    }
}

TEST_F(DelivDownloadTxnTest, AForgedOrCutSpoolIsRefusedFromEveryResumePoint) {
    const Bytes plain = Plain(21);
    const Bytes good = Enciphered(plain, 21);
    const auto cut = [&](size_t size) { return Bytes(good.begin(), good.begin() + size); };
    const auto telling = [&](uint32_t plainSize) {
        Bytes forged = good;
        vsm::be::Put32(forged.data() + 4, plainSize);
        return forged;
    };
    Bytes longer = good;
    longer.insert(longer.end(), 8, 0);
    struct Case {
        const char* name;
        Bytes stored;
        bool arrives;
    };
    const std::vector<Case> cases = {
        {"whole", good, true},
        {"header cut", cut(5), false},
        {"header alone", cut(8), false},
        {"header tells more than is stored", telling(25), false},
        {"header tells a block less", telling(13), false},
        {"stored past the enciphered size", longer, false},
        {"stored not in whole blocks", cut(good.size() - 3), false},
    };
    for (const Case& test : cases) {
        for (size_t partial = 0; partial <= plain.size(); ++partial) {
            SCOPED_TRACE(std::string(test.name) + " from " + std::to_string(partial));
            RemoteFile remote{test.stored, {}};
            const std::string target = Target();
            const std::string work = CFtpTxn::WorkFilePath(target, "mix_spool.vxsf");
            m_files.push_back(work);
            ::unlink(work.c_str());
            if (partial)
                Write(work, Bytes(plain.begin(), plain.begin() + partial));
            ServedSpool spool(remote, host.deliveryId, host.totalSize);
            ASSERT_EQ(spool.Connect(), 0);
            ASSERT_TRUE(spool.InitCipher());
            const int32_t result = spool.DownloadFile("mix_spool.vxsf", target,
                                                      int64_t(test.stored.size()), true, true);
            EXPECT_EQ(result == 0 && !spool.HasFailed(), test.arrives);
            if (test.arrives)
                EXPECT_EQ(Read(target), plain);
            else
                EXPECT_NE(access(target.c_str(), F_OK), 0);
        }
    }
}

TEST_F(DelivDownloadTxnTest, AResetAfterOneFileQueuesTheRestInsteadOfPassingTheDownload) {
    vsm::test::TempFolder folder;
    CStatus::GetStatus()->SetDownloadFolder(folder.path());
    const std::string first = "0123456789abcdef0123456789abcdef";
    const std::string second = "fedcba9876543210fedcba9876543210";
    const Bytes plain = Plain(21);
    RemoteFile remote{Enciphered(plain, 21), {}};
    SteppedDownload download(Script(folder.path(), {first, second}, 21), host.deliveryId, remote);
    SteppedDownload::ResetTransfer transfer = download.TransferResetAfterItsFirstFile();
    EXPECT_EQ(transfer.request, nullptr);
    ASSERT_TRUE(transfer.wasReset);
    const std::unique_ptr<CServerTxn> replacement = std::move(transfer.replacement);
    // The second file never came: the download is queued again, and the
    // replacement fetches what is missing.
    EXPECT_FALSE(download.passed);
    EXPECT_NE(replacement, nullptr);
    EXPECT_EQ(Read(folder.file(first.substr(5))), plain);
    EXPECT_NE(access(folder.file(second.substr(5)).c_str(), F_OK), 0);
}

// The wire names no request, only the transaction: a success of another
// kind read before the fetch asked for its ticket answers nothing it asked,
// so it neither fails the fetch nor is taken.
TEST_F(DelivDownloadTxnTest, AnAnswerReadBeforeTheTicketWasAskedForFailsNothing) {
    vsm::test::TempFolder folder;
    RemoteFile remote{{}, {}};
    SteppedDownload download(Script(folder.path(), {}, 0), host.deliveryId, remote);
    const vsm::test::Bytes frame = vsm::test::WireFrame("answers")
                                       .Int32("MsgType", MSGTYPE_POST_COMPLETE)
                                       .Bool("Success", true)
                                       .Int32("MsgNum", 1)
                                       .Int32("TotalMsgs", 1)
                                       .Int32("TxnNumber", download.GetTxnNumber())
                                       .Encode();
    const std::unique_ptr<CStreamMessage> message = vsm::test::Receive(frame);
    const std::unique_ptr<CResponse> early = ResponseFactory(message.get());
    ASSERT_NE(early, nullptr);
    early->MarkArrival();
    early->Initialize(message.get());
    download.AskForTicket();
    EXPECT_FALSE(static_cast<CServerTxn&>(download).ProcessResponse(early.get()));
    EXPECT_FALSE(download.HasFailed()) << "failed by an answer to nothing it asked";
}

// Each data file moves the bar by the bytes it holds, whether it arrives
// whole, resumes, is found on disk or was marked done before; sizes near
// 4 GiB are held in sparse files rather than written.
TEST_F(DelivDownloadTxnTest, TheBarCountsADataFileAsTheBytesItHolds) {
    struct Case {
        const char* name;
        uint32_t size;
        // Bytes already in the partial file, or in the final file.
        int64_t partial;
        int64_t onDisk;
    };
    const std::vector<Case> cases = {
        {"fresh, with a partial last block", 21, 0, -1},
        {"fresh, ending on a block", 24, 0, -1},
        {"13 bytes held in the partial file", 21, 13, -1},
        {"whole on disk", 21, 0, 21},
        {"another size on disk", 21, 0, 30},
        {"whole on disk, near 4 GiB", 0xFFFFFFF0u, 0, 0xFFFFFFF0},
    };
    const std::string digest = "0123456789abcdef0123456789abcdef";
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        vsm::test::TempFolder folder;
        CStatus::GetStatus()->SetDownloadFolder(folder.path());
        const std::string target = folder.file(digest.substr(5));
        const Bytes plain = Plain(std::min<size_t>(test.size, 64));
        RemoteFile remote{Enciphered(plain, test.size), {}};
        if (test.partial > 0)
            Write(target + ".inc", Bytes(plain.begin(), plain.begin() + test.partial));
        if (test.onDisk >= 0) {
            vsm::platform::UniqueFd file(::open(target.c_str(), O_CREAT | O_WRONLY, 0600));
            ASSERT_EQ(::ftruncate(file.get(), off_t(test.onDisk)), 0);
        }
        std::unique_ptr<CDeliveryScript> script = Script(folder.path(), {digest}, test.size);
        // Twice the file's bytes: the file alone fills half of the bar, on
        // the first pass and on the pass that finds it marked done.
        const int64_t total = 2 * int64_t{test.size};
        for (const char* pass : {"first pass", "marked done"}) {
            SCOPED_TRACE(pass);
            int32_t percent = -1;
            CProgressHandler::GetInstance()->AddAggregateTask(
                DELIVERY_PROGRESS_ID, "Receiving", "Delivery", total, true,
                [&](const std::string&, int32_t shown, bool) { percent = shown; });
            CProgressHandler::GetInstance()->SetAggregateShares(DELIVERY_PROGRESS_ID, 1, 0, 0);
            SteppedDownload download(std::move(script), host.deliveryId, remote, total);
            download.Transfer();
            EXPECT_FALSE(download.HasFailed());
            EXPECT_NEAR(percent, 50, 1);
            CProgressHandler::DeleteInstance();
            // The kept script, with the mark the pass left.
            script = std::make_unique<CDeliveryScript>((folder.path() + "/delivery.vxsf").c_str());
            ASSERT_EQ(script->Process([](int32_t, int32_t, int32_t) { return VSM_OK; }), VSM_OK);
        }
    }
}

// A download reset and queued again walks its files again. The reset is a
// reconnect's, which puts up the delivery's bar anew: each attempt shows on
// it all the files brought so far, by it or by the earlier ones, once.
TEST_F(DelivDownloadTxnTest, AnAttemptAfterAResetShowsOnTheNewBarAllThatCameOnce) {
    vsm::test::TempFolder folder;
    CStatus::GetStatus()->SetDownloadFolder(folder.path());
    const std::string first = "0123456789abcdef0123456789abcdef";
    const std::string second = "fedcba9876543210fedcba9876543210";
    constexpr uint32_t kSize = 21;
    RemoteFile remote{Enciphered(Plain(kSize), kSize), {}};
    // The two files fill half of the bar.
    int32_t percent = -1;
    const auto newBar = [&] {
        CProgressHandler::GetInstance()->AddAggregateTask(
            DELIVERY_PROGRESS_ID, "Receiving", "Delivery", 4 * kSize, true,
            [&](const std::string&, int32_t shown, bool) { percent = shown; });
        CProgressHandler::GetInstance()->SetAggregateShares(DELIVERY_PROGRESS_ID, 1, 0, 0);
    };
    newBar();

    // Each attempt is reset as its first transfer comes whole: the first
    // after the first file, the second after the second file.
    std::unique_ptr<CServerTxn> attempt = std::make_unique<SteppedDownload>(
        Script(folder.path(), {first, second}, kSize), host.deliveryId, remote);
    for (int resets = 0; resets < 2; ++resets) {
        SCOPED_TRACE(resets);
        auto& download = static_cast<SteppedDownload&>(*attempt);
        SteppedDownload::ResetTransfer transfer = download.TransferResetAfterItsFirstFile();
        ASSERT_TRUE(transfer.wasReset);
        attempt = std::move(transfer.replacement);
        ASSERT_NE(attempt, nullptr);
        EXPECT_NEAR(percent, 25 * (resets + 1), 1);
        newBar();
    }
    auto& last = static_cast<SteppedDownload&>(*attempt);
    last.Transfer();
    EXPECT_FALSE(last.HasFailed());
    EXPECT_NEAR(percent, 50, 1);
}

// A disk that fills under a download: the failure says why and where, is
// not retried, and what arrived stays for the resume, which completes the
// file once there is room without fetching it again from the start.
TEST_F(DelivDownloadTxnTest, ADiskThatFillsKeepsWhatArrivedForTheResume) {
    struct Case {
        const char* name;
        bool spool;
        int error;
        int32_t reported;
    };
    const std::vector<Case> cases = {
        {"data file, disk full", false, ENOSPC, VSM_E_DISK_SPACE},
        {"data file, quota reached", false, EDQUOT, VSM_E_DISK_SPACE},
        {"data file, read-only", false, EROFS, VSM_E_MEDIA_WRITE},
        {"spool, disk full", true, ENOSPC, VSM_E_DISK_SPACE},
        {"spool, input/output error", true, EIO, VSM_E_MEDIA_WRITE},
    };
    constexpr size_t kSize = 1000;
    constexpr int64_t kRoom = 300;
    const Bytes plain = Plain(kSize);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        vsm::test::TempFolder folder;
        const std::string target = folder.file("received");
        const std::string work =
            test.spool ? CFtpTxn::WorkFilePath(target, "mix_spool.vxsf") : target + ".inc";
        RemoteFile remote{Enciphered(plain, uint32_t(kSize)), {}};
        const auto fetch = [&](auto& txn) {
            EXPECT_EQ(txn.Connect(), 0);
            EXPECT_TRUE(txn.InitCipher());
            if constexpr (std::is_same_v<std::decay_t<decltype(txn)>, ServedSpool>)
                return txn.DownloadFile("mix_spool.vxsf", target, int64_t(remote.image.size()),
                                        true, true);
            else
                return txn.ReceiveFile("digest", target, uint32_t(kSize));
        };
        const auto attempt = [&](auto&& check) {
            if (test.spool) {
                ServedSpool txn(remote, host.deliveryId, host.totalSize);
                check(txn, fetch(txn));
            } else {
                ServedDownload txn(remote, host.deliveryId);
                check(txn, fetch(txn));
            }
        };
        {
            vsm::test::FullDisk full(folder.path(), kRoom, test.error);
            attempt([&](CFtpTxn& txn, int32_t result) {
                EXPECT_NE(result, 0);
                EXPECT_TRUE(txn.HasFailed());
                EXPECT_FALSE(txn.IsRetryable());
                EXPECT_EQ(txn.GetLocalWriteFailure(), test.reported);
                EXPECT_EQ(txn.GetLocalWriteFolder(), folder.path());
            });
            EXPECT_GT(vsm::test::FullDisk::Refused(), 0);
        }
        EXPECT_NE(access(target.c_str(), F_OK), 0);
        const Bytes kept = Read(work);
        ASSERT_GT(kept.size(), 0u);
        ASSERT_LE(kept.size(), size_t(kRoom));
        EXPECT_EQ(kept, Bytes(plain.begin(), plain.begin() + std::ptrdiff_t(kept.size())));

        // Room again: the resume starts past what was kept.
        remote.offsets.clear();
        attempt([&](CFtpTxn& txn, int32_t result) {
            EXPECT_EQ(result, 0);
            EXPECT_FALSE(txn.HasFailed());
            EXPECT_EQ(txn.GetLocalWriteFailure(), 0);
        });
        EXPECT_EQ(Read(target), plain);
        ASSERT_FALSE(remote.offsets.empty());
        EXPECT_GT(remote.offsets.back(), 8);
        EXPECT_NE(access(work.c_str(), F_OK), 0);
    }
}

// Serves a whole receive buffer at a time, in counts that split blocks, and
// cancels the download once stopAt bytes of the remote file have gone out
// (the offset reached is kept in the remote's last offset).
class CancellingMediaClient : public ServingMediaClient {
public:
    CancellingMediaClient(RemoteFile& remote, size_t stopAt, std::function<void()> cancel)
        : ServingMediaClient(remote), m_remote(remote), m_stopAt(stopAt),
          m_cancel(std::move(cancel)) {}
    int32_t SendRETR(const std::string& name, int64_t offset) override {
        m_at = static_cast<size_t>(offset);
        return ServingMediaClient::SendRETR(name, offset);
    }
    size_t RcvChunk(void* buffer, size_t room) override {
        const size_t count = std::min({room, size_t(4093), m_remote.image.size() - m_at});
        std::memcpy(buffer, m_remote.image.data() + m_at, count);
        m_at += count;
        if (m_at >= m_stopAt && m_cancel) {
            m_remote.offsets.push_back(int64_t(m_at));
            std::exchange(m_cancel, nullptr)();
        }
        return count;
    }

private:
    RemoteFile& m_remote;
    size_t m_at = 0;
    size_t m_stopAt;
    std::function<void()> m_cancel;
};

struct CancelledDownload : CDelivDownloadTxn {
    CancelledDownload(RemoteFile& remote, uint64_t deliveryId, size_t stopAt)
        : CDelivDownloadTxn(nullptr, deliveryId, 0), m_remote(remote), m_stopAt(stopAt) {
        m_host = "127.0.0.1";
        m_port = 1;
        m_ticket = "ticket";
    }
    IFtpWrapper* CreateClient() override {
        return new CancellingMediaClient(m_remote, m_stopAt, [this] { Cancel(); });
    }
    RemoteFile& m_remote;
    size_t m_stopAt;
};

// A cancel while the runs before it are still being deciphered keeps every
// whole block that arrived, in order, and the next attempt asks only for the
// rest.
TEST_F(DelivDownloadTxnTest, ACancelInTheMiddleKeepsWhatArrivedForTheResume) {
    const CBlockCipherWork::Workers workers;
    const Bytes plain = Plain(1048576 + 21);
    const uint32_t size = uint32_t(plain.size());
    RemoteFile remote{Enciphered(plain, size), {}};
    const std::string target = Target();
    // Inside the third run of the transfer, in the middle of a block.
    const size_t stopAt = 600003;
    {
        CancelledDownload download(remote, host.deliveryId, stopAt);
        ASSERT_EQ(download.Connect(), 0);
        ASSERT_TRUE(download.InitCipher());
        EXPECT_NE(download.ReceiveFile("digest", target, size), 0);
        EXPECT_FALSE(download.HasFailed());
    }
    EXPECT_NE(access(target.c_str(), F_OK), 0);
    ASSERT_EQ(remote.offsets.size(), 2u);
    const size_t served = size_t(remote.offsets[1]);
    remote.offsets.pop_back();
    ASSERT_GE(served, stopAt);
    const Bytes partial = Read(target + ".inc");
    // Every whole block served after the header before the cancel.
    const size_t kept = (served - 8) / 8 * 8;
    EXPECT_EQ(partial.size(), kept);
    EXPECT_TRUE(partial == Bytes(plain.begin(), plain.begin() + std::ptrdiff_t(kept)));

    EXPECT_EQ(Receive(remote, target, size), 0);
    EXPECT_EQ(remote.offsets, (std::vector<int64_t>{0, int64_t(kept) + 8}));
    EXPECT_TRUE(Read(target) == plain);
}

// A media server that answers a retrieval and then sends nothing: each
// receive waits until the test lets it time out, as a socket's time-out
// would end it.
class StalledMediaClient : public ServingMediaClient {
public:
    StalledMediaClient(RemoteFile& remote, std::future<void> timedOut)
        : ServingMediaClient(remote), m_timedOut(timedOut.share()) {}
    size_t RcvChunk(void*, size_t) override {
        m_timedOut.wait();
        throw CFtpBareFailure{"Resource temporarily unavailable"};
    }

private:
    std::shared_future<void> m_timedOut;
};

struct StalledDownload : SteppedDownload {
    StalledDownload(std::unique_ptr<CDeliveryScript> script, uint64_t deliveryId,
                    RemoteFile& remote, std::future<void> timedOut)
        : SteppedDownload(std::move(script), deliveryId, remote), m_remote(remote),
          m_timedOut(std::move(timedOut)) {}
    IFtpWrapper* CreateClient() override {
        return new StalledMediaClient(m_remote, std::move(m_timedOut));
    }
    RemoteFile& m_remote;
    std::future<void> m_timedOut;
};

// A data file the media server stalls: while nothing arrives the delivery's
// status says, at every interval, what is awaited; the retry then says why it
// retries.
TEST_F(DelivDownloadTxnTest, AStalledFileIsSaidWhileItIsAwaitedAndItsRetryGivesTheReason) {
    vsm::test::TempFolder folder;
    CStatus::GetStatus()->SetDownloadFolder(folder.path());
    const std::string digest = "0123456789abcdef0123456789abcdef";
    RemoteFile remote{Enciphered(Plain(21), 21), {}};
    std::mutex mutex;
    std::vector<std::string> said;
    const auto saidAny = [&](const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        return std::any_of(said.begin(), said.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    };
    CProgressHandler::GetInstance()->AddAggregateTask(DELIVERY_PROGRESS_ID, "Receiving", "Delivery",
                                                      42, true,
                                                      [&](const std::string& text, int32_t, bool) {
                                                          std::lock_guard<std::mutex> lock(mutex);
                                                          said.push_back(text);
                                                      });
    CDelivFetchTxn::SetWaitNoticeInterval(std::chrono::milliseconds(1));
    std::promise<void> timeOut;
    StalledDownload download(Script(folder.path(), {digest}, 21), host.deliveryId, remote,
                             timeOut.get_future());
    auto transfer = std::async(std::launch::async, [&] { return download.Transfer(); });
    EXPECT_TRUE(vsm::test::Eventually(
        [&] { return saidAny("Waiting for the media server to send the delivery's files"); }));
    timeOut.set_value();
    transfer.get();
    CDelivFetchTxn::SetWaitNoticeInterval(MediaWaitNotice::kDefaultInterval);
    EXPECT_TRUE(download.HasFailed());
    EXPECT_TRUE(saidAny("Retrying (1 of "));
    EXPECT_TRUE(saidAny("the download of the delivery's files after: nothing came from the media "
                        "server in time"));
    EXPECT_FALSE(saidAny("no reason given"));
}

// The log-off cancels the spool's download: that is a cancel, reported as
// one, not a download that failed.
TEST_F(DelivDownloadTxnTest, ACancelledSpoolDownloadReportsTheCancelNotAFailure) {
    vsm::test::DeliveryServer server;
    CDelivGetSpoolTxn spool(host.deliveryId, 10);
    EXPECT_TRUE(spool.Cancel());
    EXPECT_EQ(server.log.Matching("FireOnSessionDownloadFailed"),
              std::vector<std::string>{"FireOnSessionDownloadFailed " +
                                       vsm::test::RecordingServer::Hex(DELIVERY_CANCELLED)});
}

TEST_F(DelivDownloadTxnTest, AHeaderThatDisagreesWithTheListingIsRefused) {
    const Bytes plain = Plain(21);
    RemoteFile remote{Enciphered(plain, 22), {}};
    const std::string target = Target();
    EXPECT_EQ(Receive(remote, target, 21), static_cast<int32_t>(0x84140103));
    EXPECT_NE(access(target.c_str(), F_OK), 0);
}

TEST_F(DelivDownloadTxnTest, OnlyTheEntrysOwnDataNameIsAPlaceToWrite) {
    const std::string digest = "0123456789abcdef0123456789abcdef";
    const std::string dataName = digest.substr(5);
    struct Case {
        std::string digest;
        std::string path;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {digest, dataName, "/in/" + dataName},
        {digest, "../" + dataName, ""},
        {digest, "/etc/passwd", ""},
        {digest, "", ""},
        {"0123456789ABCDEF0123456789abcdef", "56789ABCDEF0123456789abcdef", ""},
        {"../456789abcdef0123456789abcdef", "56789abcdef0123456789abcdef", ""},
        {digest.substr(1), dataName.substr(1), ""},
    };
    for (const Case& test : cases)
        EXPECT_EQ(CDelivDownloadTxn::DataFilePath("/in", test.digest, test.path), test.expected)
            << test.digest << " " << test.path;
}

TEST_F(DelivDownloadTxnTest, ASpoolWholeOnDiskIsNotFetchedAgain) {
    // Plain size rounded up to the block, plus the header.
    EXPECT_TRUE(CDelivGetSpoolTxn::IsSpoolComplete(13, 24));
    EXPECT_TRUE(CDelivGetSpoolTxn::IsSpoolComplete(16, 24));
    EXPECT_FALSE(CDelivGetSpoolTxn::IsSpoolComplete(8, 24));
    EXPECT_FALSE(CDelivGetSpoolTxn::IsSpoolComplete(-1, 24));
}

TEST_F(DelivDownloadTxnTest, WorkSharesStayBetweenNothingAndTheWhole) {
    float network = 0, zlib = 0, lossless = 0;
    EXPECT_FALSE(CDelivGetSpoolTxn::WorkShares(10, 10, 0, network, zlib, lossless));
    struct Case {
        const char* name;
        int64_t zlibSavings;
        int64_t losslessSavings;
        float zlib;
        float lossless;
        float network;
    };
    const std::vector<Case> cases = {
        {"both savings", 25, 50, 0.25f, 0.5f, 0.25f},
        {"files that grew", -40, 0, 0, 0, 1},
        {"a saving past the total", 400, 0, 1, 0, 0},
        {"together past the total", 80, 80, 0.8f, 0.8f, 0},
        // What an unsigned sum of one grown file used to write.
        {"a wrapped sum", int64_t{0xFFFFFFF0}, 0, 1, 0, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_TRUE(CDelivGetSpoolTxn::WorkShares(test.zlibSavings, test.losslessSavings, 100,
                                                  network, zlib, lossless));
        EXPECT_FLOAT_EQ(zlib, test.zlib);
        EXPECT_FLOAT_EQ(lossless, test.lossless);
        EXPECT_FLOAT_EQ(network, test.network);
    }
}

} // namespace
