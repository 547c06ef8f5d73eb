// The upload's resumable, enciphered transfer of one file, against a media
// server client that records what it is asked.
#include "delivery/packing/DeliveryScript.h"
#include "delivery/transactions/DelivPostTxn.h"
#include "persistence/BlockCipherWork.h"
#include "persistence/Blowfish.h"
#include "persistence/Status.h"
#include "platform/Files.h"
#include "platform/UserFolders.h"
#include "progress/ProgressHandler.h"
#include "tests/delivery/transactions/DeliveryTxnSupport.h"
#include "transactions/TxnErrors.h"
#include "transport/FtpFailure.h"
#include "transport/IFtpWrapper.h"
#include "transport/NetworkPrefs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <utility>

namespace {

using Bytes = std::vector<uint8_t>;

// What the media server was asked and sent.
struct MediaRecord {
    std::vector<std::string> commands;
    Bytes data;
    int loves = 0;
    // Runs after each send of data, as the user's clicks would meanwhile.
    std::function<void()> afterSend;
};

class RecordingMediaClient : public IFtpWrapper {
public:
    explicit RecordingMediaClient(MediaRecord& record) : m_record(record) {}
    void Connect(const std::string&, const std::string&, uint16_t) override {}
    void Disconnect() override {}
    void ForcefulDisconnect() override {}
    void SendSTOR(const std::string& name) override { m_record.commands.push_back("STOR " + name); }
    void SendAPPE(const std::string& name) override { m_record.commands.push_back("APPE " + name); }
    int32_t SendRETR(const std::string&, int64_t) override { return 0; }
    void SendLove() override { ++m_record.loves; }
    size_t SendChunk(const void* bytes, size_t count) override {
        const auto* at = static_cast<const uint8_t*>(bytes);
        m_record.data.insert(m_record.data.end(), at, at + count);
        if (m_record.afterSend)
            m_record.afterSend();
        return count;
    }
    size_t RcvChunk(void*, size_t) override { return 0; }
    int32_t CloseRemoteFile() override {
        m_record.commands.push_back("close");
        return 0;
    }
    void CancelTransfer() override {}

private:
    MediaRecord& m_record;
};

class RecordedUpload : public CDelivPostTxn {
public:
    RecordedUpload(MediaRecord& record, uint64_t deliveryId)
        : CDelivPostTxn(std::unique_ptr<CDeliveryScript>(), deliveryId, std::string()),
          m_record(record) {
        m_host = "127.0.0.1";
        m_port = 1;
        m_ticket = "ticket";
    }
    using CFtpTxn::SetClock;

protected:
    IFtpWrapper* CreateClient() override { return new RecordingMediaClient(m_record); }

private:
    MediaRecord& m_record;
};

class DelivPostSendFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        CStatus::GetStatus()->SetMode(APP_MODE_SEND_DELIVERY);
        m_sendBuf = GetNetworkPrefs()->m_sendBufSize.load();
    }
    void TearDown() override {
        GetNetworkPrefs()->m_sendBufSize = m_sendBuf;
        for (const std::string& path : m_files)
            std::remove(path.c_str());
        CStatus::GetStatus()->SetMode(APP_MODE_COLLABORATION);
        CProgressHandler::DeleteInstance();
    }
    std::string LocalFile(size_t size) {
        std::string path;
        vsm::platform::UniqueFd fd =
            vsm::platform::createUniqueFile(vsm::platform::privateTempFolder(), "upload", "", path);
        Bytes bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>(i * 7 + 3);
        EXPECT_TRUE(vsm::platform::writeAll(fd.get(), bytes.data(), bytes.size()));
        m_files.push_back(path);
        return path;
    }
    // Sends path, listed with its size, with b bytes on the server; what
    // the client recorded.
    MediaRecord Send(const std::string& path, uint32_t b, int32_t* result = nullptr) {
        MediaRecord record;
        RecordedUpload upload(record, host.deliveryId);
        EXPECT_EQ(upload.Connect(), 0);
        const int32_t code = upload.SendFile(path, "digest", SizeOf(path), b);
        if (result)
            *result = code;
        return record;
    }

    static uint32_t SizeOf(const std::string& path) {
        return static_cast<uint32_t>(std::filesystem::file_size(path));
    }

    vsm::test::RecordingDeliveryHost host;

private:
    uint32_t m_sendBuf = 0;
    std::vector<std::string> m_files;
};

TEST_F(DelivPostSendFileTest, AnUploadResumesAfterTheLastWholeBlockOnTheServer) {
    const uint32_t s = 21; // two whole blocks and a partial one
    const std::string path = LocalFile(s);
    int32_t result = -1;
    // The whole remote file, as a fresh upload writes it: header and 24
    // enciphered bytes.
    const MediaRecord fresh = Send(path, 0, &result);
    ASSERT_EQ(result, 0);
    ASSERT_EQ(fresh.data.size(), 32u);
    EXPECT_EQ(fresh.commands, (std::vector<std::string>{"STOR digest.inc", "close"}));
    EXPECT_EQ(Bytes(fresh.data.begin(), fresh.data.begin() + 8),
              (Bytes{'E', 'N', 'C', 'R', 0, 0, 0, 21}));
    // The enciphered bytes are the file's under the delivery's key, padded
    // with zero bytes.
    CBlowfish cipher;
    uint8_t key[8];
    for (int i = 0; i < 8; ++i)
        key[i] = static_cast<uint8_t>(host.deliveryId >> (8 * i));
    EXPECT_EQ(CBlowfish::SetKey(&cipher, key, 8), VSM_OK);
    Bytes plain(fresh.data.begin() + 8, fresh.data.end());
    for (size_t at = 0; at < plain.size(); at += 8)
        CBlowfish::DecryptBlock(&cipher, plain.data() + at);
    for (size_t i = 0; i < 24; ++i)
        EXPECT_EQ(plain[i], i < s ? static_cast<uint8_t>(i * 7 + 3) : 0) << i;

    struct Case {
        uint32_t onServer;
        std::vector<std::string> commands;
        size_t sent;
    };
    const std::vector<Case> cases = {
        {32, {}, 0},                            // the whole enciphered copy: nothing
        {s, {"APPE digest.inc", "close"}, 11},  // as many bytes as the file: not whole
        {3, {"STOR digest.inc", "close"}, 32},  // a partial header
        {7, {"STOR digest.inc", "close"}, 32},  //
        {8, {"APPE digest.inc", "close"}, 24},  // the header only
        {13, {"APPE digest.inc", "close"}, 19}, // inside the first block
        {20, {"APPE digest.inc", "close"}, 12}, // inside the second
        {24, {"APPE digest.inc", "close"}, 8},  // on a block boundary
        {40, {"STOR digest.inc", "close"}, 32}, // more than the file: anew
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.onServer);
        const MediaRecord record = Send(path, test.onServer, &result);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(record.commands, test.commands);
        ASSERT_EQ(record.data.size(), test.sent);
        if (test.commands.empty() || test.commands[0][0] == 'S')
            continue;
        // What the server held, then what came: the whole remote file.
        Bytes server(fresh.data.begin(), fresh.data.begin() + test.onServer);
        server.insert(server.end(), record.data.begin(), record.data.end());
        EXPECT_EQ(server, fresh.data);
    }
}

// The header carries the listed size, which the recipient checks: a file
// whose size is no longer the listed one is refused before anything goes,
// fresh or resumed, and the attempt fails so that the file is stored again.
TEST_F(DelivPostSendFileTest, AFileNoLongerOfItsListedSizeIsRefusedBeforeAnyByteGoes) {
    const std::string path = LocalFile(1000);
    struct Case {
        const char* name;
        uint32_t listed;
        uint32_t onServer;
    };
    const Case cases[] = {
        {"grew, fresh", 900, 0},
        {"shrank, fresh", 1100, 0},
        {"grew, resumed", 900, 508},
        {"shrank, resumed", 1100, 508},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        MediaRecord record;
        RecordedUpload upload(record, host.deliveryId);
        ASSERT_EQ(upload.Connect(), 0);
        EXPECT_EQ(upload.SendFile(path, "digest", test.listed, test.onServer),
                  VSM_E_FTP_TRANSACTION);
        EXPECT_TRUE(upload.HasFailed());
        EXPECT_TRUE(record.commands.empty());
        EXPECT_TRUE(record.data.empty());
    }
}

// Records as its base does and cancels the upload once the server holds
// stopAt bytes.
class CancellingUpload : public RecordedUpload {
public:
    CancellingUpload(MediaRecord& record, uint64_t deliveryId, size_t stopAt)
        : RecordedUpload(record, deliveryId), m_record(record), m_stopAt(stopAt) {}

protected:
    IFtpWrapper* CreateClient() override { return new Client(*this); }

private:
    class Client : public RecordingMediaClient {
    public:
        explicit Client(CancellingUpload& upload)
            : RecordingMediaClient(upload.m_record), m_upload(upload) {}
        size_t SendChunk(const void* bytes, size_t count) override {
            const size_t sent = RecordingMediaClient::SendChunk(bytes, count);
            if (m_upload.m_record.data.size() >= m_upload.m_stopAt && !m_upload.IsCancelCalled())
                m_upload.Cancel();
            return sent;
        }

    private:
        CancellingUpload& m_upload;
    };

    MediaRecord& m_record;
    size_t m_stopAt;
};

// Runs enciphered ahead of the wire are not sent after a cancel: the server
// holds a prefix of the enciphered copy, and the resume completes it.
TEST_F(DelivPostSendFileTest, ACancelInTheMiddleLeavesAPrefixTheResumeCompletes) {
    const CBlockCipherWork::Workers workers;
    const std::string path = LocalFile(1048576 + 21);
    int32_t result = -1;
    const MediaRecord fresh = Send(path, 0, &result);
    ASSERT_EQ(result, 0);
    ASSERT_EQ(fresh.data.size(), 8u + 1048576u + 24u);

    MediaRecord cut;
    {
        CancellingUpload upload(cut, host.deliveryId, 600000);
        ASSERT_EQ(upload.Connect(), 0);
        EXPECT_EQ(upload.SendFile(path, "digest", SizeOf(path), 0), VSM_S_TXN_CANCELLED);
        EXPECT_FALSE(upload.HasFailed());
    }
    EXPECT_EQ(cut.commands, (std::vector<std::string>{"STOR digest.inc", "close"}));
    ASSERT_GE(cut.data.size(), 600000u);
    ASSERT_LT(cut.data.size(), fresh.data.size());
    EXPECT_TRUE(std::equal(cut.data.begin(), cut.data.end(), fresh.data.begin()));

    const MediaRecord rest = Send(path, uint32_t(cut.data.size()), &result);
    EXPECT_EQ(result, 0);
    Bytes server = cut.data;
    // The resume sends the last partial block whole again.
    server.resize(8 + (cut.data.size() - 8) / 8 * 8);
    server.insert(server.end(), rest.data.begin(), rest.data.end());
    EXPECT_TRUE(server == fresh.data);
}

// The remote file a fresh upload of the plain bytes makes: the header, then
// the blocks enciphered one at a time on this thread, the last padded.
Bytes EncipheredCopy(const Bytes& plain, uint64_t deliveryId) {
    CBlowfish cipher;
    uint8_t key[8];
    for (int i = 0; i < 8; ++i)
        key[i] = static_cast<uint8_t>(deliveryId >> (8 * i));
    EXPECT_EQ(CBlowfish::SetKey(&cipher, key, 8), VSM_OK);
    Bytes copy{'E', 'N', 'C', 'R', 0, 0, 0, 0};
    const auto size = static_cast<uint32_t>(plain.size());
    for (int i = 0; i < 4; ++i)
        copy[4 + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
    copy.insert(copy.end(), plain.begin(), plain.end());
    copy.resize(8 + (plain.size() + 7) / 8 * 8, 0);
    CBlockCipherWork::Run(cipher, CBlockCipherWork::Direction::Encipher, copy.data() + 8,
                          copy.size() - 8);
    return copy;
}

// Records as its base does, counts the data the delivery's progress was told
// of, and runs an action once the server holds stopAt bytes.
class InterruptedUpload : public RecordedUpload {
public:
    InterruptedUpload(MediaRecord& record, uint64_t deliveryId, size_t stopAt,
                      std::function<void(InterruptedUpload&)> action)
        : RecordedUpload(record, deliveryId), m_record(record), m_stopAt(stopAt),
          m_action(std::move(action)) {}

    // The data the progress was told of, and the size of the last send.
    size_t counted = 0;
    size_t lastSend = 0;

protected:
    IFtpWrapper* CreateClient() override { return new Client(*this); }
    void OnUploadPiecesSent(size_t count) override {
        CDelivPostTxn::OnUploadPiecesSent(count);
        counted += count;
    }

private:
    class Client : public RecordingMediaClient {
    public:
        explicit Client(InterruptedUpload& upload)
            : RecordingMediaClient(upload.m_record), m_upload(upload) {}
        size_t SendChunk(const void* bytes, size_t count) override {
            const size_t sent = RecordingMediaClient::SendChunk(bytes, count);
            m_upload.lastSend = count;
            if (m_upload.m_record.data.size() >= m_upload.m_stopAt && m_upload.m_action)
                std::exchange(m_upload.m_action, nullptr)(m_upload);
            return sent;
        }

    private:
        InterruptedUpload& m_upload;
    };

    MediaRecord& m_record;
    size_t m_stopAt;
    std::function<void(InterruptedUpload&)> m_action;
};

// The runs the cipher's workers encipher ahead of the wire come out in order,
// byte for byte as one thread enciphers them, over more runs than are ever
// under way at once and for a size that ends inside a block.
TEST_F(DelivPostSendFileTest, TheWorkersRunsGoOutAsOneThreadEnciphersThem) {
    const CBlockCipherWork::Workers workers;
    GetNetworkPrefs()->m_sendBufSize = 1000;
    const uint32_t s = 5 * 262144 + 12345;
    const std::string path = LocalFile(s);
    Bytes plain(s);
    for (size_t i = 0; i < s; ++i)
        plain[i] = static_cast<uint8_t>(i * 7 + 3);
    const Bytes expected = EncipheredCopy(plain, host.deliveryId);

    // Fresh, then resumed inside a block of the fourth run.
    for (const uint32_t b : {0u, 8u + 3 * 262144 + 2 * 65536 + 5}) {
        SCOPED_TRACE(b);
        int32_t result = -1;
        const MediaRecord record = Send(path, b, &result);
        EXPECT_EQ(result, 0);
        ASSERT_EQ(record.data.size(), expected.size() - b);
        EXPECT_TRUE(std::equal(record.data.begin(), record.data.end(), expected.begin() + b));
    }
}

// A cancel or a lost link while runs are under way ends the transfer at once:
// the server holds a prefix of the enciphered copy, the progress counts the
// data that went out and no more, and no worker stays behind.
TEST_F(DelivPostSendFileTest, AnUploadInterruptedMidPipelineEndsCleanly) {
    const uint32_t s = 3 * 1048576 + 77;
    const std::string path = LocalFile(s);
    Bytes plain(s);
    for (size_t i = 0; i < s; ++i)
        plain[i] = static_cast<uint8_t>(i * 7 + 3);
    const Bytes expected = EncipheredCopy(plain, host.deliveryId);
    struct Case {
        const char* name;
        std::function<void(InterruptedUpload&)> action;
        int32_t result;
        bool failed;
    };
    const Case cases[] = {
        {"cancel", [](InterruptedUpload& upload) { upload.Cancel(); }, VSM_S_TXN_CANCELLED, false},
        {"lost link", [](InterruptedUpload&) { throw CFtpFailure("dead socket"); },
         VSM_E_FTP_TRANSACTION, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        MediaRecord record;
        {
            const CBlockCipherWork::Workers workers;
            InterruptedUpload upload(record, host.deliveryId, 300000, test.action);
            ASSERT_EQ(upload.Connect(), 0);
            EXPECT_EQ(upload.SendFile(path, "digest", SizeOf(path), 0), test.result);
            EXPECT_EQ(upload.HasFailed(), test.failed);
            ASSERT_GE(record.data.size(), 300000u);
            ASSERT_LT(record.data.size(), 1048576u);
            EXPECT_TRUE(std::equal(record.data.begin(), record.data.end(), expected.begin()));
            // The header is not the file's data; a send that failed counts
            // nothing.
            EXPECT_EQ(upload.counted + 8 + (test.failed ? upload.lastSend : 0), record.data.size());
        }
        EXPECT_EQ(CBlockCipherWork::RunningWorkers(), 0u);
    }
}

TEST_F(DelivPostSendFileTest, AKeepAliveGoesEverySixtySecondsOfTheTransfersClock) {
    GetNetworkPrefs()->m_sendBufSize = 512;
    const std::string path = LocalFile(65536);
    MediaRecord record;
    RecordedUpload upload(record, host.deliveryId);
    // Each send takes a second, however often the clock is read: 128 pieces
    // take more than two minutes.
    int64_t clock = 0;
    upload.SetClock([&clock] { return clock; });
    record.afterSend = [&clock] { clock += 1000; };
    ASSERT_EQ(upload.Connect(), 0);
    ASSERT_EQ(upload.SendFile(path, "digest", SizeOf(path), 0), 0);
    EXPECT_EQ(record.data.size(), 8u + 65536u);
    EXPECT_EQ(record.loves, 2);
}

TEST_F(DelivPostSendFileTest, ACancelStopsAfterThePieceThatWentOut) {
    GetNetworkPrefs()->m_sendBufSize = 512;
    const std::string path = LocalFile(3 * 65536 + 100);
    MediaRecord record;
    RecordedUpload upload(record, host.deliveryId);
    // A clock that stands still: no report or keep-alive sends early.
    upload.SetClock([] { return int64_t{0}; });
    ASSERT_EQ(upload.Connect(), 0);
    // The cancel comes as the first run of pieces goes out.
    record.afterSend = [&] {
        if (record.data.size() > 8 && !upload.IsCancelCalled())
            upload.Cancel();
    };
    EXPECT_EQ(upload.SendFile(path, "digest", SizeOf(path), 0), VSM_S_TXN_CANCELLED);
    // The server keeps the header and the first 64 KiB for a resume.
    EXPECT_EQ(record.data.size(), 8u + 65536u);
    EXPECT_EQ(record.commands, (std::vector<std::string>{"STOR digest.inc", "close"}));
}

} // namespace
