// The upload's file loop on a packed folder: every file that travels on its
// own, the progress weights and the spool go to the media server, against a
// client that records what it is asked.
#include "delivery/packing/DeliveryScript.h"
#include "delivery/packing/DeliveryWorkerControl.h"
#include "delivery/transactions/DelivPostTxn.h"
#include "foundation/BigEndian.h"
#include "foundation/ErrorCodes.h"
#include "persistence/Blowfish.h"
#include "persistence/Status.h"
#include "progress/ProgressHandler.h"
#include "tests/delivery/packing/DeliveryTestSupport.h"
#include "tests/delivery/transactions/DeliveryTxnSupport.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/Eventually.h"
#include "tests/support/FullDisk.h"
#include "tests/support/LargeAllocations.h"
#include "tests/support/TempFolder.h"
#include "tests/transactions/ReceivedFrame.h"
#include "tests/transactions/WireFrame.h"
#include "transactions/MessageFactories.h"
#include "transactions/Response.h"
#include "transactions/ServerMsgType.h"
#include "transport/FtpFailure.h"
#include "transport/IFtpWrapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <utility>

namespace {

namespace fs = std::filesystem;
using namespace vsm::test::delivery;
using vsm::test::Eventually;
using vsm::test::TempFolder;
using vsm::test::writeFile;
namespace audio = vsm::test::audio;

std::string Wave(uint16_t channels, uint16_t bits, uint32_t frames, uint32_t seed) {
    return audio::Riff({{"fmt ", audio::WaveFmt(1, channels, 48000, bits)},
                        {"data", audio::Pcm(frames, channels, bits, false, seed)}});
}

class CommandLog : public IFtpWrapper {
public:
    explicit CommandLog(std::vector<std::string>& commands) : m_commands(commands) {}
    void Connect(const std::string&, const std::string&, uint16_t) override {}
    void Disconnect() override { m_commands.push_back("QUIT"); }
    void ForcefulDisconnect() override {}
    void SendSTOR(const std::string& name) override {
        m_commands.push_back("STOR " + name);
        m_storing = name;
        m_appending = false;
        remote[name].clear();
        if (refuseStore)
            throw CFtpFailure("refused");
    }
    void SendAPPE(const std::string& name) override {
        m_commands.push_back("APPE " + name);
        m_storing = name;
        m_appending = true;
    }
    int32_t SendRETR(const std::string&, int64_t) override { return 0; }
    void SendLove() override {}
    size_t SendChunk(const void* bytes, size_t count) override {
        if (m_storing == "ilikethedevil")
            weights.append(static_cast<const char*>(bytes), count);
        remote[m_storing].append(static_cast<const char*>(bytes), count);
        if (m_appending)
            return count;
        std::string& header = headers[m_storing];
        header.append(static_cast<const char*>(bytes), std::min(count, 8 - header.size()));
        return count;
    }
    size_t RcvChunk(void*, size_t) override { return 0; }
    int32_t CloseRemoteFile() override {
        if (onClose)
            onClose();
        return 0;
    }
    void CancelTransfer() override {
        if (onCancel)
            onCancel();
    }

    static inline bool refuseStore = false;
    // What was sent as the progress-weights file.
    static inline std::string weights;
    // The first eight bytes sent under each remote name.
    static inline std::map<std::string, std::string> headers;
    // What the media server holds under each remote name: a store starts it
    // over, an append adds to it.
    static inline std::map<std::string, std::string> remote;
    // Called as a remote file comes whole, and as a reset or cancel wakes the
    // transfers.
    static inline std::function<void()> onClose;
    static inline std::function<void()> onCancel;

private:
    std::vector<std::string>& m_commands;
    std::string m_storing;
    bool m_appending = false;
};

// Runs the transfer step directly, as if the post answer had come.
class UploadStep : public CDelivPostTxn {
public:
    UploadStep(std::unique_ptr<CDeliveryScript> script,
               const vsm::test::RecordingDeliveryHost& host, std::vector<std::string>& commands)
        : CDelivPostTxn(std::move(script), host.deliveryId, host.sourcePath), m_commands(commands) {
        m_host = "127.0.0.1";
        m_port = 1;
        m_ticket = "ticket";
    }
    using CServerTxn::GetState;
    std::atomic<bool> passed{false};
    bool Run() {
        DoStart();
        SetState(PROCESSING);
        return DoCreateNextRequest() != nullptr;
    }
    // As Run, after a post answer giving held(i) as what the media server
    // holds of the i-th file listed (the spool first).
    bool RunAfterAnswer(const std::function<int64_t(size_t)>& held) {
        DoStart();
        const auto& uploads = GetUploadList();
        vsm::test::WireBody body;
        body.String("127.0.0.1").Int32(1).String("ticket");
        for (size_t i = 0; i < uploads.size(); ++i)
            body.String(uploads[i].remoteName).Int64(held(i));
        vsm::test::WireFrame frame("q_com_vesmar_session_requests");
        frame.Int32("MsgType", MSGTYPE_POST)
            .Bool("Success", true)
            .Int32("TxnNumber", GetTxnNumber())
            .Int32("MsgNum", 1)
            .Int32("TotalMsgs", 1)
            .Int32("FileCount", static_cast<int32_t>(uploads.size()))
            .Body(body);
        const auto message = vsm::test::Receive(frame.Encode());
        const std::unique_ptr<CResponse> answer = ResponseFactory(message.get());
        if (!answer)
            return false;
        answer->Initialize(message.get());
        OnResponse(answer.get());
        if (GetState() != PROCESSING)
            return false;
        return DoCreateNextRequest() != nullptr;
    }

protected:
    IFtpWrapper* CreateClient() override { return new CommandLog(m_commands); }
    void DoPassed() override { passed = true; }

private:
    std::vector<std::string>& m_commands;
};

class DelivPostProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        CStatus::GetStatus()->SetMode(APP_MODE_SEND_DELIVERY);
        CStatus::GetStatus()->SetDeliveryName("mix");
    }
    void TearDown() override {
        CDeliveryWorkerControl::DeleteInstance();
        CStatus::GetStatus()->SetMode(APP_MODE_COLLABORATION);
        CProgressHandler::DeleteInstance();
    }
    std::unique_ptr<CDeliveryScript> Pack(const std::string& chosen) {
        CDeliveryWorkerControl* control = CDeliveryWorkerControl::GetInstance();
        EXPECT_NE(control->StartPack(chosen, "", DELIVERY_PROGRESS_ID), nullptr);
        EXPECT_TRUE(Eventually([&] { return !control->IsRunning(); }, kPatienceMs));
        std::lock_guard lock(services.mutex);
        return std::move(services.packed);
    }

    // A delivery of one file too large to go in the spool.
    std::unique_ptr<CDeliveryScript> PackOneLargeFile() {
        const std::string root = work.file("mix");
        fs::create_directories(root);
        writeFile(root + "/noise.bin", RandomBytes(200000));
        host.sourcePath = root;
        return Pack(root);
    }

    // Packs and uploads a folder of small text files; the allocations of a
    // zlib chunk's size or more the upload made.
    uint64_t LargeAllocationsSendingSmallFiles(int files) {
        const std::string root = work.file("small " + std::to_string(files));
        fs::create_directories(root);
        for (int i = 0; i < files; ++i)
            writeFile(root + "/take " + std::to_string(i) + ".txt", TextBytes(4096 + i));
        host.sourcePath = root;
        std::unique_ptr<CDeliveryScript> script = Pack(root);
        EXPECT_TRUE(script);
        std::vector<std::string> commands;
        UploadStep upload(std::move(script), host, commands);
        vsm::test::LargeAllocations large(CDeliveryObject::kZlibInputChunk);
        EXPECT_TRUE(upload.Run());
        return large.Count();
    }

    RecordingServices services;
    vsm::test::RecordingDeliveryHost host;
    TempFolder work;
};

// Setting up zlib and its chunk buffers for every file cost many times the
// coding of a small one: they are made once for the whole send.
TEST_F(DelivPostProcessTest, ManySmallFilesAreCodedWithOneSetOfChunkBuffers) {
    if (!vsm::test::LargeAllocations::Available())
        GTEST_SKIP() << "this build's allocator is not hooked";
    EXPECT_EQ(LargeAllocationsSendingSmallFiles(40), LargeAllocationsSendingSmallFiles(2));
}

TEST_F(DelivPostProcessTest, EveryLargeFileTheWeightsAndTheSpoolAreSentOnce) {
    const std::string root = work.file("mix");
    fs::create_directories(root);
    writeFile(root + "/small.txt", TextBytes(1000));
    writeFile(root + "/noise.bin", RandomBytes(200000));
    // Coded losslessly: its data file is smaller than the source, which is
    // no change of the source.
    writeFile(root + "/song.wav", Wave(2, 16, 100000, 2));
    host.sourcePath = root;
    std::unique_ptr<CDeliveryScript> script = Pack(root);
    ASSERT_TRUE(script);
    std::string spoolPath;
    script->GetSpoolFilename(spoolPath);

    std::vector<std::string> commands;
    UploadStep upload(std::move(script), host, commands);
    // The post-complete request follows.
    ASSERT_TRUE(upload.Run());
    EXPECT_FALSE(upload.HasFailed());
    EXPECT_EQ(upload.GetSizeChangeTotal(), 0);

    const auto& uploads = upload.GetUploadList();
    ASSERT_EQ(uploads.size(), 3u);
    std::vector<std::string> expected;
    for (size_t i = 1; i < uploads.size(); ++i)
        expected.insert(expected.end(), {"STOR " + uploads[i].remoteName + ".inc"});
    expected.push_back("STOR ilikethedevil");
    expected.push_back("STOR " + uploads[0].remoteName + ".inc");
    expected.push_back("QUIT");
    EXPECT_EQ(commands, expected);
    for (const auto& entry : uploads)
        EXPECT_EQ(entry.bytesOnServer, entry.size) << entry.remoteName;
    EXPECT_EQ(uploads[0].remoteName, "mix_spool.vxsf");
}

// Without the weights a recipient's progress has nothing to go by and no
// sign why: a send whose weights cannot be written fails, on a full disk for
// good (a retry meets the same disk), otherwise to be tried again.
TEST_F(DelivPostProcessTest, WeightsThatCannotBeWrittenFailTheAttempt) {
    const std::string root = work.file("mix");
    fs::create_directories(root);
    writeFile(root + "/small.txt", TextBytes(1000));
    host.sourcePath = root;
    const std::string ownHome = std::getenv("VESMAR_HOME");
    for (const auto& [error, retried] : {std::pair{ENOSPC, false}, std::pair{EIO, true}}) {
        SCOPED_TRACE(std::strerror(error));
        std::unique_ptr<CDeliveryScript> script = Pack(root);
        ASSERT_TRUE(script);
        // The spool stays open where it was packed; only new work files meet
        // the failing disk.
        const std::string home = work.file("home " + std::to_string(error));
        fs::create_directories(home + "/tmp");
        setenv("VESMAR_HOME", home.c_str(), 1);
        std::vector<std::string> commands;
        {
            vsm::test::FullDisk full(home + "/tmp", 0, error);
            UploadStep upload(std::move(script), host, commands);
            EXPECT_FALSE(upload.Run());
            EXPECT_TRUE(upload.HasFailed());
            EXPECT_EQ(upload.IsRetryable(), retried);
        }
        setenv("VESMAR_HOME", ownHome.c_str(), 1);
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "STOR ilikethedevil"), 0);
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "STOR mix_spool.vxsf.inc"), 0);
    }
}

TEST_F(DelivPostProcessTest, AFileThatGrewInCodingLowersTheWeightsSavings) {
    const std::string root = work.file("mix");
    fs::create_directories(root);
    // Too small for the bloat check: zlib keeps it, a few bytes larger.
    writeFile(root + "/noise.bin", RandomBytes(20000));
    host.sourcePath = root;
    std::unique_ptr<CDeliveryScript> script = Pack(root);
    ASSERT_TRUE(script);
    std::vector<std::string> commands;
    CommandLog::weights.clear();
    UploadStep upload(std::move(script), host, commands);
    ASSERT_TRUE(upload.Run());
    ASSERT_EQ(CommandLog::weights.size(), 28u);
    const auto zlibSavings = static_cast<int64_t>(
        vsm::be::Get64(reinterpret_cast<const uint8_t*>(CommandLog::weights.data())));
    EXPECT_LT(zlibSavings, 0);
    EXPECT_GT(zlibSavings, -100);
}

// Runs as the upload weighs coding a file: the source changes under it.
std::function<void(const std::string&)> s_changeWhileWeighed;
bool ChangeWhileWeighed(const std::string& path) {
    if (s_changeWhileWeighed)
        s_changeWhileWeighed(path);
    return true;
}

// A file sent as it is whose size changed after it was stored (here while a
// coding attempt read it) was sent with its new size in its header while the
// spool lists the stored one: the recipient refuses such a file, yet the send
// went on to succeed. It is refused, and the next attempt stores it again.
TEST_F(DelivPostProcessTest, AFileThatChangedSizeOnceStoredIsStoredAgainNotSentUnlisted) {
    struct Case {
        const char* name;
        size_t size;
    };
    const Case cases[] = {{"grew", 200100}, {"shrank", 150000}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::unique_ptr<CDeliveryScript> script = PackOneLargeFile();
        ASSERT_TRUE(script);
        std::string spoolPath, scriptPath;
        script->GetSpoolFilename(spoolPath);
        script->GetScriptFilename(scriptPath);
        const std::string path = host.sourcePath + "/noise.bin";
        const std::string changed = RandomBytes(test.size, 5);
        s_changeWhileWeighed = [&](const std::string& weighed) {
            if (weighed == path)
                writeFile(path, changed);
        };
        CDeliveryObject::SetCompressFilter(&ChangeWhileWeighed);
        std::vector<std::string> commands;
        CommandLog::headers.clear();
        bool requested = false;
        {
            UploadStep upload(std::move(script), host, commands);
            requested = upload.Run();
            s_changeWhileWeighed = nullptr;
            for (const auto& entry : upload.GetUploadList()) {
                const auto sent = CommandLog::headers.find(entry.remoteName + ".inc");
                if (sent == CommandLog::headers.end() || sent->second.size() < 8)
                    continue;
                EXPECT_EQ(vsm::be::Get32(reinterpret_cast<const uint8_t*>(sent->second.data()) + 4),
                          entry.size)
                    << entry.remoteName;
            }
            EXPECT_FALSE(requested);
            EXPECT_TRUE(upload.HasFailed());
        }

        // The next attempt, unchanged meanwhile: the file goes as it now is.
        CDeliveryObject::SetCompressFilter(nullptr);
        CommandLog::headers.clear();
        commands.clear();
        UploadStep again(std::make_unique<CDeliveryScript>(spoolPath.c_str(), scriptPath.c_str()),
                         host, commands);
        ASSERT_TRUE(again.Run());
        EXPECT_FALSE(again.HasFailed());
        const auto& uploads = again.GetUploadList();
        ASSERT_EQ(uploads.size(), 2u);
        EXPECT_EQ(uploads[1].size, test.size);
        const std::string& header = CommandLog::headers[uploads[1].remoteName + ".inc"];
        ASSERT_EQ(header.size(), 8u);
        EXPECT_EQ(vsm::be::Get32(reinterpret_cast<const uint8_t*>(header.data()) + 4), test.size);
    }
}

// Files written after the price go into the spool larger than they were
// announced: past the allowance the recipient refuses the delivery, so the
// send stops there, saying why, before its spool goes, and so does its resume.
// Small files count as much as those that travel on their own.
TEST_F(DelivPostProcessTest, SmallFilesThatGrewPastTheAllowanceStopTheSendAndItsResume) {
    constexpr size_t kGrownSize = 120000; // still inside the spool
    struct Case {
        const char* name;
        int grown;
        bool stops;
    };
    const Case cases[] = {{"within the allowance", 87, false}, {"past it", 90, true}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string root = work.file(test.name);
        fs::create_directories(root);
        for (int i = 0; i < test.grown; ++i)
            writeFile(root + "/take " + std::to_string(i) + ".txt", "");
        host.sourcePath = root;
        std::unique_ptr<CDeliveryScript> script = Pack(root);
        ASSERT_TRUE(script);
        std::string spoolPath, scriptPath;
        script->GetSpoolFilename(spoolPath);
        script->GetScriptFilename(scriptPath);
        for (int i = 0; i < test.grown; ++i)
            writeFile(root + "/take " + std::to_string(i) + ".txt", TextBytes(kGrownSize));
        for (int attempt = 0; attempt < (test.stops ? 2 : 1); ++attempt) {
            SCOPED_TRACE(attempt == 0 ? "sent" : "resumed");
            std::vector<std::string> commands;
            UploadStep upload(attempt == 0 ? std::move(script)
                                           : std::make_unique<CDeliveryScript>(spoolPath.c_str(),
                                                                               scriptPath.c_str()),
                              host, commands);
            EXPECT_EQ(upload.Run(), !test.stops);
            EXPECT_EQ(upload.HasFailed(), test.stops);
            const bool spoolSent = std::find(commands.begin(), commands.end(),
                                             "STOR mix_spool.vxsf.inc") != commands.end();
            EXPECT_EQ(spoolSent, !test.stops);
            if (test.stops) {
                EXPECT_EQ(upload.GetFailureText(),
                          "The delivery has failed because the source folder has been modified.");
            }
        }
    }
}

// The plain bytes of an enciphered copy on the media server, checked against
// the size its header gives; empty when that size is wrong.
std::string Deciphered(std::string copy, uint64_t deliveryId, uint32_t size) {
    if (copy.size() != CDelivPostTxn::WholeOnServer(size) ||
        vsm::be::Get32(reinterpret_cast<const uint8_t*>(copy.data()) + 4) != size)
        return std::string();
    uint8_t key[8];
    for (int i = 0; i < 8; ++i)
        key[i] = static_cast<uint8_t>(deliveryId >> (8 * i));
    CBlowfish cipher;
    EXPECT_EQ(CBlowfish::SetKey(&cipher, key, sizeof key), VSM_OK);
    CBlowfish::DecryptBlocks(&cipher, copy.data() + 8, copy.size() - 8);
    return copy.substr(8, size);
}

// A send stopped while its spool uploaded, resumed: a file the server no
// longer holds whole is stored again and the spool rewritten from its chunk on.
// Continued from what the server held, the remote spool began with the old
// one's header and bytes and went on with the new one's: the recipient refuses
// it, yet the send succeeded. A spool left as it was still continues. A file
// that shrank to go inside the spool is no longer listed as travelling on its
// own: the server, holding none of it, refused the commit on every resume.
TEST_F(DelivPostProcessTest, TheServersSpoolIsTheSpoolAfterAResumeThatRewroteIt) {
    struct Case {
        const char* name;
        bool fileHeldWhole;
        size_t changedSize; // the file's size before the resume; 0: unchanged
        bool travelsAlone;
        const char* spoolVerb;
    };
    const Case cases[] = {{"lost and changed since", false, 150007, true, "STOR "},
                          {"lost and shrunk into the spool", false, 3000, false, "STOR "},
                          {"held whole", true, 0, true, "APPE "}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string root = work.file(test.name);
        fs::create_directories(root);
        writeFile(root + "/a notes.txt", TextBytes(3000));
        writeFile(root + "/noise.bin", RandomBytes(200000));
        writeFile(root + "/z notes.txt", TextBytes(5000));
        host.sourcePath = root;
        std::unique_ptr<CDeliveryScript> script = Pack(root);
        ASSERT_TRUE(script);
        std::string spoolPath, scriptPath;
        script->GetSpoolFilename(spoolPath);
        script->GetScriptFilename(scriptPath);
        std::vector<std::string> commands;
        CommandLog::remote.clear();
        std::string dataName;
        {
            UploadStep first(std::move(script), host, commands);
            ASSERT_TRUE(first.Run());
            ASSERT_EQ(first.GetUploadList().size(), 2u);
            dataName = first.GetUploadList()[1].remoteName;
        }

        // Stopped one block short of the spool's end.
        const std::string spoolName = "mix_spool.vxsf.inc";
        ASSERT_GT(CommandLog::remote[spoolName].size(), 16u);
        const auto spoolHeld = static_cast<uint32_t>(CommandLog::remote[spoolName].size() - 8);
        CommandLog::remote[spoolName].resize(spoolHeld);
        if (test.changedSize)
            writeFile(root + "/noise.bin", RandomBytes(test.changedSize, 9));
        commands.clear();
        UploadStep resumed(std::make_unique<CDeliveryScript>(spoolPath.c_str(), scriptPath.c_str()),
                           host, commands);
        ASSERT_TRUE(resumed.RunAfterAnswer([&](size_t i) -> int64_t {
            if (i == 0)
                return spoolHeld;
            return test.fileHeldWhole ? static_cast<int64_t>(CDelivPostTxn::WholeOnServer(
                                            resumed.GetUploadList()[i].size))
                                      : 0;
        }));
        EXPECT_FALSE(resumed.HasFailed());
        const auto& uploads = resumed.GetUploadList();
        ASSERT_EQ(uploads.size(), test.travelsAlone ? 2u : 1u);
        EXPECT_EQ(uploads[0].remoteName + ".inc", spoolName);
        EXPECT_EQ(std::count(commands.begin(), commands.end(), test.spoolVerb + spoolName), 1)
            << ::testing::PrintToString(commands);
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "STOR " + dataName + ".inc"),
                  !test.fileHeldWhole && test.travelsAlone ? 1 : 0);
        const std::string spool = vsm::test::readFile(spoolPath);
        EXPECT_EQ(uploads[0].size, spool.size());
        EXPECT_TRUE(Deciphered(CommandLog::remote[spoolName], host.deliveryId,
                               static_cast<uint32_t>(spool.size())) == spool);
    }
}

// Sent empty it would arrive as an empty file in a "successful" delivery.
TEST_F(DelivPostProcessTest, AFileGoneSincePackingFailsTheSendByItsName) {
    const std::string root = work.file("mix");
    fs::create_directories(root);
    writeFile(root + "/kept.txt", TextBytes(1000));
    writeFile(root + "/gone.txt", TextBytes(1000));
    host.sourcePath = root;
    std::unique_ptr<CDeliveryScript> script = Pack(root);
    ASSERT_TRUE(script);
    fs::remove(root + "/gone.txt");
    std::vector<std::string> commands;
    UploadStep upload(std::move(script), host, commands);
    EXPECT_FALSE(upload.Run());
    EXPECT_TRUE(upload.HasFailed());
    EXPECT_NE(upload.GetFailureText().find("gone.txt"), std::string::npos)
        << upload.GetFailureText();
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                            [](const std::string& c) { return c.rfind("STOR", 0) == 0; }),
              0);
}

// A file that grew past what a delivery carries can never be sent as the
// delivery was created: the send names it and the limit, never a full disk,
// and says it cannot go on. Sparse, the file costs no disk.
TEST_F(DelivPostProcessTest, AFileGrownPastFourGibibytesFailsTheSendForGoodByItsName) {
    const std::string root = work.file("mix");
    fs::create_directories(root);
    const std::string huge = root + "/huge.bin";
    writeFile(huge, "");
    fs::resize_file(huge, (uint64_t{1} << 32) - (1u << 20));
    host.sourcePath = root;
    std::unique_ptr<CDeliveryScript> script = Pack(root);
    ASSERT_TRUE(script);
    fs::resize_file(huge, (uint64_t{1} << 32) + (1u << 20));
    std::vector<std::string> commands;
    UploadStep upload(std::move(script), host, commands);
    EXPECT_FALSE(upload.Run());
    EXPECT_TRUE(upload.HasFailed());
    const std::string& text = upload.GetFailureText();
    EXPECT_NE(text.find("\"huge.bin\" has grown to 4296015872 bytes"), std::string::npos) << text;
    EXPECT_NE(text.find("4 GiB"), std::string::npos) << text;
    EXPECT_EQ(text.find("disk"), std::string::npos) << text;
    EXPECT_EQ(upload.GetFailureCode(), DELIVERY_CANNOT_BE_SENT);
    EXPECT_TRUE(commands.empty()) << commands.front();
}

TEST_F(DelivPostProcessTest, AFailedTransferEndsTheAttemptWithoutWaitingForAnAnswer) {
    std::unique_ptr<CDeliveryScript> script = PackOneLargeFile();
    ASSERT_TRUE(script);
    std::vector<std::string> commands;
    CommandLog::refuseStore = true;
    UploadStep upload(std::move(script), host, commands);
    const bool requested = upload.Run();
    CommandLog::refuseStore = false;
    EXPECT_FALSE(requested);
    EXPECT_TRUE(upload.HasFailed());
    // Nothing was sent, so the handler must not wait for an answer.
    EXPECT_EQ(upload.GetState(), COMPLETE);
}

TEST_F(DelivPostProcessTest, AResetBetweenTwoFilesQueuesThePostAgainInsteadOfPassingIt) {
    std::unique_ptr<CDeliveryScript> script = PackOneLargeFile();
    ASSERT_TRUE(script);
    std::vector<std::string> commands;
    UploadStep upload(std::move(script), host, commands);
    // A failover takes the post away as its first file comes whole: the
    // weights and the spool never reach the server. The transfer ends before
    // the reset looks at it.
    std::future<CServerTxn*> reset;
    CommandLog::onClose = [&] {
        if (reset.valid())
            return;
        reset = std::async(std::launch::async, [&] { return upload.Reset(); });
        EXPECT_TRUE(Eventually([&] { return upload.IsDisconnected(); }));
    };
    CommandLog::onCancel = [&] {
        EXPECT_TRUE(Eventually([&] { return upload.GetState() == COMPLETE; }));
    };
    const bool requested = upload.Run();
    CommandLog::onClose = nullptr;
    EXPECT_FALSE(requested);
    ASSERT_TRUE(reset.valid());
    std::unique_ptr<CServerTxn> replacement(reset.get());
    CommandLog::onCancel = nullptr;
    EXPECT_FALSE(upload.passed);
    EXPECT_NE(replacement, nullptr);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "STOR ilikethedevil"), 0);
}

} // namespace
