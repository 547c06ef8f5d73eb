// Two clients, each its own process with its own home, against one stand-in:
// what one posts through its facade reaches the other as a downloaded spool
// that carries the posted streams, and as media files equal to the posted ones.
#include "tests/server/FacadeFixture.h"

#include "foundation/SpoolFile.h"
#include "persistence/PrefCipher.h"
#include "persistence/SpoolObjAdaptor.h"
#include "tests/server/SamplePost.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"
#include "tests/support/MirrorFtpServer.h"
#include "tests/support/TempFolder.h"
#include "tests/transport/StoredMirrorChoice.h"
#include "transport/ActiveCacheMirror.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>

namespace vsm::test {
namespace {

int64_t MonotonicNanoseconds() {
    // steady_clock is the system-wide monotonic clock: both processes read the same.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Makes the sink answer the session key question with the key, as a user who
// knows it would ("-": no key).
void AnswerKeyQuestion(RecordingSink& sink, int32_t session, const std::string& key) {
    sink.keyAnswer = key != "-";
    sink.whileAskingKey = [session, key] {
        if (key != "-")
            SetEncryptedPref(GetPrefCipher(), std::to_string(session), key);
    };
}

// The poster: logs "bob" on, joins the session with its updates on, posts the
// sample post with its media in the folder, and exits 0 once the post
// succeeded. Just before it posts it writes the monotonic time to timeFile.
// Arguments: port, session, media folder, time file, the session's key ("-"
// when it has none), the cache mirror's server ("-" when not mirrored).
VSM_TEST_CHILD(poster) {
    TempFolder home;
    setenv("VESMAR_HOME", home.path().c_str(), 1);
    const std::string runtime = home.path() + "/run";
    mkdir(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    FacadeFixture::ConfigureClient(static_cast<uint16_t>(std::stoi(args.at(0))));
    const int32_t session = std::stoi(args.at(1));

    platform::PlainDispatcher dispatcher;
    platform::setUiDispatcher(&dispatcher);
    platform::WindowHandle mainWindow =
        platform::createWindow("poster main window",
                               [](platform::WindowHandle, uint32_t, platform::WParam,
                                  platform::LParam) -> platform::MessageResult { return 0; });
    platform::setMainWindow(mainWindow);
    StoreMirrorChoice(session, args.at(5));
    RecordingSink sink;
    AnswerKeyQuestion(sink, session, args.at(4));
    int result = 10;
    if (IMessenger::CreateMessenger()) {
        CServerCommunication* facade = CreateServerCommunication();
        facade->SetEventsSink(&sink);
        auto waitFor = [&](auto condition) {
            return Eventually(condition, 10000, [&] { dispatcher.waitPumping({}, 10); });
        };
        auto seen = [&](const char* prefix) { return !sink.log.Matching(prefix).empty(); };
        facade->Logon("bob", "secret", "");
        result = 11;
        if (waitFor([&] { return seen("OnLoggedOn") && !GetTxnHandler()->IsBusy(); })) {
            CVsmMsg* block = CVsmMsg::Allocate(MSG_LOAD_SESSION, 20);
            std::memcpy(reinterpret_cast<uint8_t*>(block) + 16, &session, 4);
            facade->LoadSession(block);
            result = 12;
        }
        if (result == 12 && waitFor([&] {
                return seen("OnSessionLoaded") && seen("OnNamedUrl THISSTUDIO") &&
                       !GetTxnHandler()->IsBusy();
            })) {
            facade->EnablePostReceive(CVsmMsg::Allocate(MSG_ENABLE_POST_RECEIVE, 16));
            result = 13;
        }
        if (result == 13 && waitFor([&] { return facade->IsReceivingSessionUpdates(); })) {
            const auto spool = SamplePost().Write(args.at(2));
            std::ofstream(args.at(3)) << MonotonicNanoseconds();
            CVsmMsg* block = CVsmMsg::Allocate(MSG_POST, 3088);
            auto* bytes = reinterpret_cast<char*>(block);
            std::strncpy(bytes + 16, spool.first.c_str(), 1023);
            std::strncpy(bytes + 1040, spool.second.c_str(), 1023);
            facade->Post(block);
            result = 14;
        }
        if (result == 14 && waitFor([&] { return seen("OnPostComplete"); }))
            result = sink.log.Matching("OnPostComplete").front() == "OnPostComplete 0x0 " ? 0 : 15;
        DestroyServerCommunication();
        IMessenger::Delete();
    }
    platform::setMainWindow(0);
    platform::destroyWindow(mainWindow);
    platform::setUiDispatcher(nullptr);
    CProgressHandler::DeleteInstance();
    return result;
}

class ServerCommunicationTwoClientsTest : public FacadeFixture {
protected:
    // One record of the downloaded spool: its tag and, for "DOWN", its stream.
    struct Record {
        std::string tag;
        CId object;
        std::string stream;
    };
    static std::vector<Record> ReadSpool(const std::string& path) {
        std::vector<Record> records;
        CSpoolFile spool(path, CSpoolFile::MODE_READ);
        CSpoolObjAdaptor adaptor(&spool);
        for (int32_t i = 0; i < spool.GetRecordCount(); ++i) {
            CSpoolObject record;
            EXPECT_EQ(adaptor.ReadRecord(record), 0);
            Record read{record.m_data                            ? "DOWN"
                        : record.m_type == DATA_SPOOL_MEDIA_FILE ? "DSKM"
                                                                 : "DELE",
                        record.m_objectId, ""};
            if (record.m_data) {
                const auto* bytes = static_cast<const char*>(record.m_data->GetBuffer());
                read.stream.assign(bytes, bytes + record.m_data->GetSize());
                delete record.m_data;
            }
            records.push_back(read);
        }
        return records;
    }

    void TearDown() override {
        StoreMirrorChoice(0, "-");
        SetActiveCacheMirror(nullptr);
        SetMirrorFolders("", "");
        FacadeFixture::TearDown();
    }

    // The bytes the session's media downloads said they took from the mirror.
    int64_t MirrorBytesReported(int32_t session) {
        const std::string results = Stand().Control(R"({"cmd": "download_results"})");
        const std::string ours = "{\"session_id\": " + std::to_string(session) + ",";
        int64_t bytes = 0;
        for (size_t at = results.find(ours); at != std::string::npos;
             at = results.find(ours, at + 1)) {
            const size_t field = results.find("\"mirror_bytes\": ", at);
            bytes += std::stoll(results.substr(field + 16));
        }
        return bytes;
    }

    // Ann (this process) joins a new session of ann and bob with updates on;
    // bob (a child process) posts the sample to it; ann gets the change spool
    // and then asks for each media file. With a mirror both users have the
    // session assigned to it.
    void PostAndDownload(const std::string& key, const MirrorFtpServer* mirror = nullptr) {
        const std::string answer = Stand().Control(
            R"({"cmd": "add_session", "name": "Duet", "users": [[7, "ann"], [8, "bob"]]})");
        const int32_t session = std::stoi(answer.substr(answer.find("\"session_id\": ") + 14));
        const std::string mirrorServer = mirror ? mirror->Server() : "-";
        StoreMirrorChoice(session, mirrorServer);
        if (key != "-")
            Stand().Command(R"({"cmd": "session_key", "session_id": )" + std::to_string(session) +
                            R"(, "key": "check"})");
        AnswerKeyQuestion(sink, session, key);
        CVsmMsg* block = CVsmMsg::Allocate(MSG_LOAD_SESSION, 20);
        std::memcpy(reinterpret_cast<uint8_t*>(block) + 16, &session, 4);
        facade->LoadSession(block);
        ASSERT_TRUE(WaitForSink("OnSessionLoaded") && WaitForSink("OnNamedUrl THISSTUDIO") &&
                    WaitIdle());
        ASSERT_EQ(facade->IsSessionEncrypted(), key != "-");
        facade->EnablePostReceive(CVsmMsg::Allocate(MSG_ENABLE_POST_RECEIVE, 16));
        ASSERT_TRUE(WaitUntil([&] { return facade->IsReceivingSessionUpdates(); }));
        // As the library registers the custom type it shares objects of.
        facade->AddPendingCustomType(SamplePost::kCustomType);
        const std::string storeCommand =
            R"({"cmd": "session_store", "session_id": )" + std::to_string(session) + "}";
        ASSERT_NE(Stand().Control(storeCommand).find("\"version\": 0"), std::string::npos);
        sink.log.Clear();

        TempFolder postedMedia, state;
        ChildProcess poster = ChildProcess::start(
            "poster", {std::to_string(Stand().Port()), std::to_string(session), postedMedia.path(),
                       state.file("posted-at"), key, mirrorServer});
        ASSERT_TRUE(WaitForSink("OnDataDownloaded", 15000));
        const int64_t downloadedAt = MonotonicNanoseconds();
        ASSERT_TRUE(poster.waitFor(10000));
        ASSERT_EQ(poster.wait(), 0);
        int64_t postedAt = 0;
        std::ifstream(state.file("posted-at")) >> postedAt;
        std::printf("%s: post to OnDataDownloaded %.1f ms\n",
                    mirror       ? "mirrored"
                    : key == "-" ? "plain"
                                 : "encrypted",
                    (downloadedAt - postedAt) / 1e6);
        ASSERT_TRUE(WaitIdle());

        const std::vector<std::string> downloaded = sink.log.Matching("OnDataDownloaded");
        ASSERT_EQ(downloaded.size(), 1u);
        ASSERT_EQ(downloaded[0].substr(downloaded[0].size() - 2), " 0");
        const std::vector<Record> records =
            ReadSpool(downloaded[0].substr(17, downloaded[0].size() - 19));
        std::string tags;
        std::map<std::string, std::string> streams;
        std::vector<std::string> deleted, media;
        for (const Record& record : records) {
            tags += record.tag + " ";
            if (record.tag == "DOWN")
                streams[record.object.ToHexString()] = record.stream;
            else if (record.tag == "DELE")
                deleted.push_back(record.object.ToHexString());
            else
                media.push_back(record.object.ToHexString());
        }
        EXPECT_EQ(tags, "DOWN DOWN DELE DSKM DSKM DSKM ");
        EXPECT_EQ(streams, (std::map<std::string, std::string>{
                               {SamplePost::kUpdated.ToHexString(), "second"},
                               {SamplePost::kCustom.ToHexString(), "custom stream"}}));
        EXPECT_EQ(deleted, std::vector<std::string>{SamplePost::kCreated.ToHexString()});
        std::sort(media.begin(), media.end());
        EXPECT_EQ(media, (std::vector<std::string>{SamplePost::kTake.ToHexString(),
                                                   SamplePost::kFlagged.ToHexString(),
                                                   SamplePost::kEmpty.ToHexString()}));
        EXPECT_NE(Stand().Control(storeCommand).find("\"version\": 1"), std::string::npos)
            << Stand().Control(storeCommand);
        // A keyed session's stand-in holds the unflagged media enciphered.
        const std::string held =
            readFile(Stand().Folder() + "/media/session-" + std::to_string(session) + "/" +
                     SamplePost::kTake.ToHexString());
        EXPECT_EQ(held == SamplePost().take, key == "-");

        TempFolder received;
        const std::vector<CId> posted{SamplePost::kTake, SamplePost::kFlagged, SamplePost::kEmpty};
        sink.log.Clear();
        for (const CId& id : posted)
            RequestMedia(id, 1, SamplePost::MediaPath(received.path(), id));
        ASSERT_TRUE(WaitUntil([&] { return sink.log.Matching("OnMedia").size() >= 3; }, 10000));
        ASSERT_TRUE(WaitIdle());
        std::vector<std::string> reports = sink.log.Matching("OnMedia");
        std::sort(reports.begin(), reports.end());
        std::vector<std::string> expected;
        for (const CId& id : posted)
            expected.push_back(Line("OnMediaDownloaded", Asset(id), 1));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(reports, expected);
        for (const CId& id : posted)
            EXPECT_EQ(readFile(SamplePost::MediaPath(received.path(), id)),
                      readFile(SamplePost::MediaPath(postedMedia.path(), id)))
                << id.ToHexString();
        EXPECT_NE(Stand().Control(storeCommand).find("\"version\": 1"), std::string::npos);
        const SamplePost sample;
        EXPECT_EQ(MirrorBytesReported(session),
                  mirror ? int64_t(sample.take.size() + sample.flagged.size()) : 0);
    }
};

TEST_F(ServerCommunicationTwoClientsTest, WhatOneClientPostsTheOtherDownloads) {
    Stand().Command(R"({"cmd": "add_account", "name": "bob", "password": "secret", "user_id": 8})");
    ASSERT_TRUE(LogOnAnn());
    struct Case {
        const char* name;
        std::string key; // "-": a plain session
    };
    const Case cases[] = {{"plain", "-"}, {"encrypted, both keyed", "Duet key 42"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PostAndDownload(c.key);
    }
}

// Both users have the session on one cache mirror: the poster copies the
// media there too, and the other user's media come from it.
TEST_F(ServerCommunicationTwoClientsTest, AMirroredSessionsMediaComeFromTheMirror) {
    if (!MirrorFtpServer::Available())
        GTEST_SKIP() << "pyftpdlib is not installed (scripts/setup-deps.sh installs it)";
    Stand().Command(R"({"cmd": "add_account", "name": "bob", "password": "secret", "user_id": 8})");
    ASSERT_TRUE(LogOnAnn());
    MirrorFtpServer mirror(kMirrorUser, kMirrorPassword);
    PostAndDownload("-", &mirror);
    const SamplePost sample;
    // The poster copied the media there as they were posted, the empty one
    // too.
    std::map<std::string, bool> held;
    const std::map<std::string, std::string> posted{
        {SamplePost::kTake.ToHexString(), sample.take},
        {SamplePost::kFlagged.ToHexString(), sample.flagged},
        {SamplePost::kEmpty.ToHexString(), ""}};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(mirror.Root())) {
        if (!entry.is_regular_file())
            continue;
        const std::string name = entry.path().filename().string();
        held[name] = posted.count(name) && readFile(entry.path().string()) == posted.at(name);
    }
    EXPECT_EQ(held, (std::map<std::string, bool>{{SamplePost::kTake.ToHexString(), true},
                                                 {SamplePost::kFlagged.ToHexString(), true},
                                                 {SamplePost::kEmpty.ToHexString(), true}}));
}

} // namespace
} // namespace vsm::test
