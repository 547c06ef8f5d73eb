// Posts and media downloads through the facade while the stand-in drops the
// link, stalls or withholds answers and cuts transfers, and the user pauses,
// resumes and cancels, all chosen at random from a printed seed. What must
// hold whatever happens: every operation ends (no deadlock), a post reported
// done is committed on the server with every file it carried, a post reported
// failed is not, and a media file reported downloaded equals the server's.
//
// VSM_CHAOS_SECONDS sets the run's length (30 s unless given); VSM_CHAOS_SEED
// repeats a run.
#include "tests/transport/FacadeFixture.h"

#include "foundation/InternalClassIds.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "persistence/PostSpool.h"
#include "tests/support/ScopedNetworkPrefs.h"
#include "tests/support/TempFolder.h"
#include "tests/transactions/TransferBytes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>

namespace vsm::test {
namespace {

const CId kObjectClass{0xC1A55, 0, 0, 1};
const CId kMediaClass{0x3ED1A, 0, 0, 1};

int64_t EnvironmentNumber(const char* name, int64_t otherwise) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtoll(text, nullptr, 10) : otherwise;
}

class ServerCommunicationChaosTest : public FacadeFixture {
protected:
    void SetUp() override {
        FacadeFixture::SetUp();
        prefs->m_postCompleteRspTimeout = 2;
        prefs->m_downloadStartRspTimeout = 2;
        prefs->m_ftpRetries = 1;
        prefs->m_mediadRspTimeout = 2;
        prefs->m_rcvTimeout = 2;
        prefs->m_sendTimeout = 2;
    }
    void TearDown() override {
        Stand().Command(R"({"cmd": "commit_answers", "withhold": 0})");
        Stand().Command(R"({"cmd": "media_faults"})");
        FacadeFixture::TearDown();
    }

    // One object and one media file of the round's own id and bytes; the
    // spool pair's paths.
    std::pair<std::string, std::string> WritePost(const CId& object, const CId& media,
                                                  const std::string& bytes) {
        CPostSpool post;
        CPersistentMemoryBuffer data(64);
        const std::string stream = "round " + object.ToHexString();
        data.Write(stream.data(), 1, static_cast<uint32_t>(stream.size()));
        CSpoolObject record;
        record.m_objectId = object;
        record.m_classId = kObjectClass;
        record.m_type = DATA_CREATE_START;
        record.m_data = &data;
        EXPECT_EQ(post.WriteRecord(record), 0);
        const std::string path = posted.file(media.ToHexString() + ".wav");
        writeFile(path, bytes);
        CSpoolObject file;
        file.m_objectId = media;
        file.m_classId = kMediaClass;
        file.m_type = DATA_SPOOL_MEDIA_FILE;
        file.m_mediaFileName = "take.wav";
        file.m_mediaFilePath = path;
        EXPECT_EQ(post.WriteRecord(file), 0);
        post.Keep();
        post.Close();
        return {post.GetChangeSpoolPath(), post.GetMediaSpoolPath()};
    }
    void Post(const std::pair<std::string, std::string>& spool) {
        CVsmMsg* block = CVsmMsg::Allocate(MSG_POST, 3088);
        auto* bytes = reinterpret_cast<char*>(block);
        std::strncpy(bytes + 16, spool.first.c_str(), 1023);
        std::strncpy(bytes + 1040, spool.second.c_str(), 1023);
        facade->Post(block);
    }
    void Pause(bool pause) {
        CVsmMsg* block = CVsmMsg::Allocate(MSG_PAUSE, 20);
        reinterpret_cast<uint8_t*>(block)[16] = pause ? 1 : 0;
        facade->Pause(block);
    }
    void Cancel() {
        try {
            facade->CancelBroadcast(CVsmMsg::Allocate(MSG_CANCEL_POST, 16));
        } catch (int32_t) {
            // Nothing to cancel any more, or past the point of cancelling.
        }
    }
    std::string Committed(const CId& id) const {
        const std::string path =
            stand->Folder() + "/media/session-" + std::to_string(session) + "/" + id.ToHexString();
        return std::filesystem::exists(path) ? readFile(path) : std::string("missing");
    }
    bool InStore(const CId& object) {
        const std::string store = Stand().Control(R"({"cmd": "session_store", "session_id": )" +
                                                  std::to_string(session) + "}");
        return store.find(object.ToHexString()) != std::string::npos;
    }

    // One of the faults the stand-in can play, chosen by the generator.
    void ArmAFault(std::mt19937& random, std::map<std::string, int>& played) {
        const char* const faults[] = {"none",     "drop", "cut",         "stall reply",
                                      "withhold", "fail", "late commit", "late ticket"};
        const std::string fault = faults[random() % std::size(faults)];
        ++played[fault];
        if (fault == "drop")
            Stand().Command(R"({"cmd": "drop", "after_bytes": )" + std::to_string(random() % 400) +
                            "}");
        else if (fault == "cut")
            Stand().Command(R"({"cmd": "media_faults", "cut_data_after": )" +
                            std::to_string(1 + random() % 150000) + "}");
        else if (fault == "stall reply")
            Stand().Command(R"({"cmd": "media_faults", "stall_reply": true})");
        else if (fault == "withhold")
            Stand().Command(R"({"cmd": "media_faults", "completion": "withhold"})");
        else if (fault == "fail")
            Stand().Command(R"({"cmd": "media_faults", "completion": "fail"})");
        else if (fault == "late commit")
            Stand().Command(R"({"cmd": "commit_answers", "withhold": 1})");
        else if (fault == "late ticket")
            Stand().Command(
                R"({"cmd": "next_answer", "type": 44, "action": "delay", "seconds": 3})");
    }
    // What the user does while the work runs.
    void PlayTheUser(std::mt19937& random, std::map<std::string, int>& played) {
        const int action = static_cast<int>(random() % 6);
        Pump(static_cast<int>(random() % 300));
        if (action == 0) {
            ++played["user pauses"];
            Pause(true);
            Pump(static_cast<int>(random() % 500));
            Pause(false);
        } else if (action == 1) {
            ++played["user cancels"];
            Cancel();
        }
    }
    // Keeps the session: asks for the next reconnect at once where one
    // failed, and logs on and joins again where the link was given up.
    bool KeepInSession() {
        if (!sink.log.Matching("OnReconnectFailed").empty()) {
            sink.log.Clear();
            Stand().Command(R"({"cmd": "media_faults"})");
            facade->Reconnect();
        }
        if (!sink.log.Matching("OnConnectionLost").empty()) {
            ++relogons;
            sink.log.Clear();
            Stand().Command(R"({"cmd": "media_faults"})");
            if (facade->Logoff() != 0 || !WaitIdle(20000))
                return false;
            facade->Logon("ann", "secret", "");
            if (!WaitForSink("OnLoggedOn", 20000) || !WaitIdle(20000))
                return false;
            CVsmMsg* block = CVsmMsg::Allocate(MSG_LOAD_SESSION, 20);
            std::memcpy(reinterpret_cast<uint8_t*>(block) + 16, &session, 4);
            facade->LoadSession(block);
            if (!WaitForSink("OnSessionLoaded", 20000) || !WaitIdle(20000))
                return false;
            facade->EnablePostReceive(CVsmMsg::Allocate(MSG_ENABLE_POST_RECEIVE, 16));
        }
        return true;
    }
    // Waits for a line starting with prefix while keeping the session; false
    // after the limit, which only a hang reaches.
    bool Await(const std::string& prefix, std::vector<std::string>& seen) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            for (const std::string& line : sink.log.Lines())
                if (line.rfind(prefix, 0) == 0)
                    seen.push_back(line);
            if (!seen.empty())
                return true;
            if (!KeepInSession())
                return false;
            Pump(20);
        }
        return false;
    }

    ScopedNetworkPrefs prefs;
    DevServer* stand = &Stand();
    TempFolder posted;
    TempFolder received;
    int32_t session = -1;
    int relogons = 0;
};

TEST_F(ServerCommunicationChaosTest, PostsAndDownloadsSurviveARandomServerAndUser) {
    const int64_t seconds = EnvironmentNumber("VSM_CHAOS_SECONDS", 30);
    const auto seed = static_cast<uint32_t>(
        EnvironmentNumber("VSM_CHAOS_SEED", std::random_device{}() & 0x7FFFFFFF));
    std::printf("chaos seed %u, %lld s (VSM_CHAOS_SEED=%u repeats it)\n", seed,
                static_cast<long long>(seconds), seed);
    std::mt19937 random(seed);
    session = JoinNewSession();
    ASSERT_GT(session, 0);
    facade->EnablePostReceive(CVsmMsg::Allocate(MSG_ENABLE_POST_RECEIVE, 16));
    ASSERT_TRUE(WaitUntil([&] { return facade->IsReceivingSessionUpdates(); }));

    std::map<std::string, int> played;
    int posts = 0, committed = 0, postsFailed = 0, downloads = 0, fetched = 0, downloadsFailed = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (uint32_t round = 1; std::chrono::steady_clock::now() < end; ++round) {
        SCOPED_TRACE("round " + std::to_string(round) + " of seed " + std::to_string(seed));
        const CId object(0xCA05, 0, seed, round);
        const CId media(0xCA06, 0, seed, round);
        const std::string bytes = RandomBytes(random() % 300000, round);
        sink.log.Clear();
        ArmAFault(random, played);
        Post(WritePost(object, media, bytes));
        ++posts;
        PlayTheUser(random, played);
        std::vector<std::string> outcome;
        ASSERT_TRUE(Await("OnPostComplete", outcome)) << "the post never ended";
        // A post is told once, and only a committed post is told done.
        Pump(50);
        ASSERT_EQ(sink.log.Matching("OnPostComplete").size(), 1u);
        const bool done = outcome.front() == "OnPostComplete 0x0 ";
        Stand().Command(R"({"cmd": "media_faults"})");
        ASSERT_TRUE(WaitIdle(60000)) << "the handler never came to rest";
        if (done) {
            ++committed;
            EXPECT_TRUE(InStore(object));
            EXPECT_EQ(Committed(media), bytes);
        } else {
            ++postsFailed;
            // Whatever the link did, the outcome told is the server's.
            EXPECT_FALSE(InStore(object)) << "committed, but told " << outcome.front();
        }
        const std::string server = Committed(media);
        if (server == "missing")
            continue;

        // The media the server holds, downloaded under the same kinds of fault.
        sink.log.Clear();
        const std::string target = received.file(media.ToHexString() + ".wav");
        ArmAFault(random, played);
        RequestMedia(media, 1, target);
        ++downloads;
        PlayTheUser(random, played);
        std::vector<std::string> answer;
        ASSERT_TRUE(Await("OnMedia", answer)) << "the download never ended";
        Stand().Command(R"({"cmd": "media_faults"})");
        ASSERT_TRUE(WaitIdle(60000)) << "the handler never came to rest";
        if (answer.front().rfind("OnMediaDownloaded", 0) == 0) {
            ++fetched;
            EXPECT_EQ(readFile(target), server);
        } else {
            ++downloadsFailed;
            EXPECT_FALSE(std::filesystem::exists(target));
        }
        std::filesystem::remove(target);
        if (HasFailure())
            break;
    }
    std::printf("chaos seed %u: %d posts (%d committed, %d reported failed), %d media downloads "
                "(%d fetched, %d reported failed), %d logons again\n",
                seed, posts, committed, postsFailed, downloads, fetched, downloadsFailed, relogons);
    for (const auto& [what, count] : played)
        std::printf("  %-12s %d\n", what.c_str(), count);
}

} // namespace
} // namespace vsm::test
