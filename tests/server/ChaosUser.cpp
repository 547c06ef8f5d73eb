#include "tests/server/ChaosUser.h"

#include "channel/VsmMsg.h"
#include "channel/VsmMsgCodes.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/SpoolFile.h"
#include "persistence/PostSpool.h"
#include "persistence/SpoolObjAdaptor.h"
#include "tests/server/FacadeFixture.h"
#include "tests/support/TempFolder.h"
#include "tests/transactions/TransferBytes.h"
#include "transactions/TxnHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace vsm::test {
namespace {

const CId kObjectClass{0xC1A55, 0, 0, 1};
const CId kMediaClass{0x3ED1A, 0, 0, 1};
// Longer than any step takes under the scaled time-outs: reached only by a hang.
constexpr int kHangMilliseconds = 60000;

bool Starts(const std::string& line, const std::string& prefix) {
    return line.rfind(prefix, 0) == 0;
}

} // namespace

ChaosUser::ChaosUser(CServerCommunication*& facade, RecordingSink& sink, Setup setup)
    : m_facade(facade), m_sink(sink), m_setup(std::move(setup)), m_random(m_setup.seed) {}

// One object and one media file of the round's own id and bytes; the spool
// pair's paths.
std::pair<std::string, std::string> ChaosUser::WritePost(const CId& object, const CId& media,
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
    const std::string path = m_setup.postedFolder + "/" + media.ToHexString() + ".wav";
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

void ChaosUser::Post(const std::pair<std::string, std::string>& spool) {
    CVsmMsg* block = CVsmMsg::Allocate(MSG_POST, 3088);
    auto* bytes = reinterpret_cast<char*>(block);
    std::strncpy(bytes + 16, spool.first.c_str(), 1023);
    std::strncpy(bytes + 1040, spool.second.c_str(), 1023);
    m_facade->Post(block);
}

void ChaosUser::Pause(bool pause) {
    CVsmMsg* block = CVsmMsg::Allocate(MSG_PAUSE, 20);
    reinterpret_cast<uint8_t*>(block)[16] = pause ? 1 : 0;
    m_facade->Pause(block);
}

void ChaosUser::Cancel() {
    // Refused when there is nothing to cancel any more, or it is past the
    // point of cancelling.
    m_facade->CancelBroadcast(CVsmMsg::Allocate(MSG_CANCEL_POST, 16));
}

void ChaosUser::Reload() {
    ++m_reloads;
    // Refused when logged off meanwhile: the logon that follows reloads again.
    m_facade->ReloadProject(CVsmMsg::Allocate(MSG_RELOAD_PROJECT, 16));
}

std::string ChaosUser::Committed(const CId& media) {
    const std::string path = m_setup.standFolder + "/media/session-" +
                             std::to_string(m_setup.session) + "/" + media.ToHexString();
    return std::filesystem::exists(path) ? readFile(path) : std::string("missing");
}

bool ChaosUser::InStore(const CId& object) {
    const std::string store = m_setup.control(R"({"cmd": "session_store", "session_id": )" +
                                              std::to_string(m_setup.session) + "}");
    return store.find(object.ToHexString()) != std::string::npos;
}

void ChaosUser::CalmTheStand() {
    m_setup.control(R"({"cmd": "commit_answers", "withhold": 0})");
    m_setup.control(R"({"cmd": "media_faults"})");
}

// One of the faults the stand-in can play, chosen by the generator. The
// stand-in plays it on every user's links.
void ChaosUser::ArmAFault() {
    const char* const faults[] = {"none",     "drop", "cut",         "stall reply",
                                  "withhold", "fail", "late commit", "late ticket"};
    const std::string fault = faults[m_random() % std::size(faults)];
    ++m_played[fault];
    if (fault == "drop")
        m_setup.control(R"({"cmd": "drop", "after_bytes": )" + std::to_string(m_random() % 400) +
                        "}");
    else if (fault == "cut")
        m_setup.control(R"({"cmd": "media_faults", "cut_data_after": )" +
                        std::to_string(1 + m_random() % 150000) + "}");
    else if (fault == "stall reply")
        m_setup.control(R"({"cmd": "media_faults", "stall_reply": true})");
    else if (fault == "withhold")
        m_setup.control(R"({"cmd": "media_faults", "completion": "withhold"})");
    else if (fault == "fail")
        m_setup.control(R"({"cmd": "media_faults", "completion": "fail"})");
    else if (fault == "late commit")
        m_setup.control(R"({"cmd": "commit_answers", "withhold": 1})");
    else if (fault == "late ticket")
        m_setup.control(R"({"cmd": "next_answer", "type": 44, "action": "delay", "seconds": 3})");
}

// What the user does while the work runs.
void ChaosUser::PlayTheUser() {
    const int action = static_cast<int>(m_random() % 6);
    m_setup.pump(static_cast<int>(m_random() % 300));
    if (action == 0) {
        ++m_played["user pauses"];
        Pause(true);
        m_setup.pump(static_cast<int>(m_random() % 500));
        Pause(false);
    } else if (action == 1) {
        ++m_played["user cancels"];
        Cancel();
    }
}

void ChaosUser::TakeIn(const std::vector<std::string>& lines) {
    for (; m_linesTaken < lines.size(); ++m_linesTaken) {
        const std::string& line = lines[m_linesTaken];
        // Kept for KeepInSession: a log cleared between rounds must not take
        // a lost logon or a failed reconnect with it.
        if (Starts(line, "OnConnectionLost"))
            m_connectionLost = true;
        if (Starts(line, "OnReconnectFailed"))
            m_reconnectFailed = true;
        if (Starts(line, "OnDownloadFailed")) {
            // As a host would: the session again, whole.
            Reload();
            continue;
        }
        if (!Starts(line, "OnDataDownloaded ") || line.size() < 19)
            continue;
        ++m_changes;
        CSpoolFile spool(line.substr(17, line.size() - 19), CSpoolFile::MODE_READ);
        CSpoolObjAdaptor adaptor(&spool);
        for (int32_t i = 0; i < spool.GetRecordCount(); ++i) {
            CSpoolObject record;
            EXPECT_EQ(adaptor.ReadRecord(record), 0) << line;
            delete record.m_data;
            if (record.m_objectId.GetD1() == kObjectTag &&
                record.m_objectId.GetD2() != static_cast<uint32_t>(m_setup.userId))
                m_received.insert(record.m_objectId.ToHexString());
        }
    }
}

void ChaosUser::TakeInDownloads() {
    TakeIn(m_sink.log.Lines());
}

void ChaosUser::ClearLog() {
    // Taken out of the log in one step: a download told meanwhile is not lost.
    const std::vector<std::string> lines = m_sink.log.Take();
    TakeIn(lines);
    m_linesTaken = 0;
    // A post can be told just before the lost logon that clears the log.
    for (const std::string& line : lines)
        if (Starts(line, "OnPostComplete") || Starts(line, "OnMedia"))
            m_toldBeforeClear.push_back(line);
}

std::vector<std::string> ChaosUser::Told(const std::string& prefix) const {
    std::vector<std::string> told;
    for (const std::string& line : m_toldBeforeClear)
        if (Starts(line, prefix))
            told.push_back(line);
    for (const std::string& line : m_sink.log.Matching(prefix))
        told.push_back(line);
    return told;
}

bool ChaosUser::WaitIdle(int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (GetTxnHandler()->IsBusy()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        m_setup.pump(10);
    }
    return true;
}

// Keeps the session: asks for the next reconnect at once where one failed,
// and logs on, joins and reloads again where the link was given up.
bool ChaosUser::KeepInSession() {
    TakeInDownloads();
    if (m_reconnectFailed) {
        ClearLog();
        m_reconnectFailed = false;
        m_setup.control(R"({"cmd": "media_faults"})");
        m_facade->Reconnect();
    }
    if (m_connectionLost) {
        ++m_relogons;
        if (!LogOnAgain())
            return false;
        // What was missed while logged off comes with the whole session.
        Reload();
    }
    return true;
}

std::string ChaosUser::AwaitFirstOf(const std::vector<std::string>& prefixes) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        for (const std::string& prefix : prefixes)
            if (!m_sink.log.Matching(prefix).empty())
                return prefix;
        m_setup.pump(10);
    }
    return {};
}

// Logs off and on again and rejoins the session, as a host does after a lost
// logon. The faults the other user plays reach this user's new link too: one
// that ends the logon on the way is told, and the host tries again.
bool ChaosUser::LogOnAgain() {
    constexpr int kMostAttempts = 5;
    for (int attempt = 1;; ++attempt) {
        ClearLog();
        // A failed attempt of the link given up needs no next one.
        m_connectionLost = false;
        m_reconnectFailed = false;
        m_setup.control(R"({"cmd": "media_faults"})");
        if (const int32_t code = m_facade->Logoff(); code != 0 || !WaitIdle(20000)) {
            ADD_FAILURE() << "the log-off after a lost logon failed: " << code;
            return false;
        }
        m_facade->Logon(m_setup.name.c_str(), m_setup.password.c_str(), "");
        const std::string logon = AwaitFirstOf({"OnLoggedOn", "OnLogonFailed", "OnConnectionLost"});
        if (logon.empty() || !WaitIdle(20000)) {
            ADD_FAILURE() << "logging on again failed";
            return false;
        }
        if (logon == "OnLoggedOn") {
            CVsmMsg* block = CVsmMsg::Allocate(MSG_LOAD_SESSION, 20);
            std::memcpy(reinterpret_cast<uint8_t*>(block) + 16, &m_setup.session, 4);
            m_facade->LoadSession(block);
            const std::string join =
                AwaitFirstOf({"OnSessionLoaded", "OnLoadSessionFailed", "OnConnectionLost"});
            if (join.empty() || !WaitIdle(20000)) {
                ADD_FAILURE() << "loading the session again failed";
                return false;
            }
            if (join == "OnSessionLoaded" && m_sink.log.Matching("OnConnectionLost").empty())
                return true;
        }
        ++m_logonsLost;
        if (attempt == kMostAttempts) {
            ADD_FAILURE() << "every one of " << kMostAttempts << " logons again was lost";
            return false;
        }
    }
}

bool ChaosUser::KeepSessionUntil(const std::function<bool()>& condition, int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        if (!KeepInSession())
            return false;
        m_setup.pump(20);
    }
    return condition();
}

// Waits for a line starting with prefix while keeping the session; false
// after the limit, which only a hang reaches.
bool ChaosUser::Await(const std::string& prefix, std::vector<std::string>& seen) {
    return KeepSessionUntil(
        [&] {
            seen = Told(prefix);
            return !seen.empty();
        },
        kHangMilliseconds);
}

bool ChaosUser::AwaitReceived(const std::set<std::string>& expected, int milliseconds) {
    const auto covered = [&] {
        TakeInDownloads();
        return std::includes(m_received.begin(), m_received.end(), expected.begin(),
                             expected.end());
    };
    return KeepSessionUntil(covered, milliseconds) && WaitIdle(kHangMilliseconds) && covered();
}

void ChaosUser::PlayRound(uint32_t round) {
    SCOPED_TRACE(m_setup.name + "'s round " + std::to_string(round) + " of seed " +
                 std::to_string(m_setup.seed));
    const auto user = static_cast<uint32_t>(m_setup.userId);
    const CId object(kObjectTag, user, m_setup.seed, round);
    const CId media(kMediaTag, user, m_setup.seed, round);
    const std::string bytes = RandomBytes(m_random() % 300000, round);
    ClearLog();
    m_toldBeforeClear.clear();
    ArmAFault();
    Post(WritePost(object, media, bytes));
    ++m_posts;
    PlayTheUser();
    std::vector<std::string> outcome;
    ASSERT_TRUE(Await("OnPostComplete", outcome)) << "the post never ended";
    // A post is told once, and only a committed post is told done.
    m_setup.pump(50);
    ASSERT_EQ(Told("OnPostComplete").size(), 1u);
    const bool done = outcome.front() == "OnPostComplete 0x0 ";
    m_setup.control(R"({"cmd": "media_faults"})");
    ASSERT_TRUE(WaitIdle(kHangMilliseconds)) << "the handler never came to rest";
    if (done) {
        ++m_postsCommitted;
        m_committed.insert(object.ToHexString());
        EXPECT_TRUE(InStore(object));
        EXPECT_EQ(Committed(media), bytes);
    } else if (Starts(outcome.front(), "OnPostComplete 0x84140100 ")) {
        // The link went while the commit's answer was on its way: the commit
        // may be on the server all the same, which this client cannot know.
        // The server's store decides what the other user must receive.
        ++m_postsUnknown;
        if (InStore(object))
            m_committed.insert(object.ToHexString());
    } else {
        ++m_postsFailed;
        // Whatever the link did, the outcome told is the server's.
        EXPECT_FALSE(InStore(object)) << "committed, but told " << outcome.front();
    }
    const std::string server = Committed(media);
    if (server == "missing")
        return;

    // The media the server holds, downloaded under the same kinds of fault.
    ClearLog();
    m_toldBeforeClear.clear();
    const std::string target = m_setup.receivedFolder + "/" + media.ToHexString() + ".wav";
    ArmAFault();
    AskForMedia(*m_facade, media, 1, target);
    ++m_downloads;
    PlayTheUser();
    std::vector<std::string> answer;
    ASSERT_TRUE(Await("OnMedia", answer)) << "the download never ended";
    m_setup.control(R"({"cmd": "media_faults"})");
    ASSERT_TRUE(WaitIdle(kHangMilliseconds)) << "the handler never came to rest";
    if (Starts(answer.front(), "OnMediaDownloaded")) {
        ++m_fetched;
        EXPECT_EQ(readFile(target), server);
    } else {
        ++m_downloadsFailed;
        EXPECT_FALSE(std::filesystem::exists(target));
    }
    std::filesystem::remove(target);
}

void ChaosUser::PlayUntil(std::chrono::steady_clock::time_point end) {
    for (uint32_t round = 1; std::chrono::steady_clock::now() < end; ++round) {
        PlayRound(round);
        if (::testing::Test::HasFailure())
            break;
    }
    CalmTheStand();
}

void ChaosUser::PrintFigures() const {
    std::printf("chaos %s, seed %u: %d posts (%d committed, %d reported failed, %d unknown after "
                "a lost link), %d media downloads (%d fetched, %d reported failed), %d changes "
                "received (%d reloads), %d logons again (%d lost on the way)\n",
                m_setup.name.c_str(), m_setup.seed, m_posts, m_postsCommitted, m_postsFailed,
                m_postsUnknown, m_downloads, m_fetched, m_downloadsFailed, m_changes, m_reloads,
                m_relogons, m_logonsLost);
    for (const auto& [what, count] : m_played)
        std::printf("  %-12s %d\n", what.c_str(), count);
    std::fflush(stdout);
}

} // namespace vsm::test
