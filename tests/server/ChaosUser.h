#pragma once

// One user of the chaos tests: posts and downloads media through its
// process's facade round after round while the stand-in plays faults and the
// user pauses, resumes and cancels, all drawn from one seed; keeps its
// session through lost links like a host would (next reconnect, logon again,
// reload); and collects the objects of every change it received. What must
// hold is checked as it goes (gtest failures, also in a child process): every
// operation ends, a post told done is on the server with its file and one
// told failed is not (unless the user's own log-off cut it, when the server
// decides), a media file told downloaded equals the server's.
#include "foundation/Id.h"
#include "server/ServerCommunication.h"
#include "tests/transport/RecordingSink.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vsm::test {

class ChaosUser {
public:
    struct Setup {
        std::string name;
        std::string password;
        int32_t userId = 0;
        int32_t session = 0;
        uint32_t seed = 0;
        // The stand-in's data folder and its control link.
        std::string standFolder;
        std::function<std::string(const std::string&)> control;
        // Runs what waits for this thread for a while.
        std::function<void(int milliseconds)> pump;
        // Where the posted media and the downloaded media go.
        std::string postedFolder;
        std::string receivedFolder;
    };

    ChaosUser(CServerCommunication*& facade, RecordingSink& sink, Setup setup);

    // Plays rounds until the time; stops at the first failure.
    void PlayUntil(std::chrono::steady_clock::time_point end);
    // Keeps the session until every object of expected was received, or the
    // time is up; true when they all came.
    bool AwaitReceived(const std::set<std::string>& expected, int milliseconds);
    // Keeps the session until the condition holds or the time is up; false
    // when it did not come, or logging on again failed.
    bool KeepSessionUntil(const std::function<bool()>& condition, int milliseconds);
    // Clears what the stand-in was told to play.
    void CalmTheStand();

    // Hex ids of the objects of this user's posts told done.
    const std::set<std::string>& Committed() const { return m_committed; }
    // Hex ids of the other users' chaos objects this user received.
    const std::set<std::string>& Received() const { return m_received; }
    void PrintFigures() const;

    // The chaos objects' class: their first number, then the poster's.
    static constexpr uint32_t kObjectTag = 0xCA05;
    static constexpr uint32_t kMediaTag = 0xCA06;

private:
    std::pair<std::string, std::string> WritePost(const CId& object, const CId& media,
                                                  const std::string& bytes);
    void Post(const std::pair<std::string, std::string>& spool);
    void Pause(bool pause);
    void Cancel();
    std::string Committed(const CId& media);
    bool InStore(const CId& object);
    void ArmAFault();
    void PlayTheUser();
    bool KeepInSession();
    bool LogOnAgain();
    // The first of the prefixes the log shows within 20 s; empty if none.
    std::string AwaitFirstOf(const std::vector<std::string>& prefixes);
    bool Await(const std::string& prefix, std::vector<std::string>& seen);
    bool WaitIdle(int milliseconds);
    void Reload();
    // Takes in the changes downloaded in the lines not taken yet, and asks
    // for the session again where a download of it failed.
    void TakeIn(const std::vector<std::string>& lines);
    void TakeInDownloads();
    // Starts the log afresh; outcomes taken out with it stay readable
    // through Told until the next round.
    void ClearLog();
    // The lines with that prefix told in this round.
    std::vector<std::string> Told(const std::string& prefix) const;
    void PlayRound(uint32_t round);

    CServerCommunication*& m_facade;
    RecordingSink& m_sink;
    Setup m_setup;
    std::mt19937 m_random;
    std::map<std::string, int> m_played;
    std::set<std::string> m_committed;
    std::set<std::string> m_received;
    size_t m_linesTaken = 0;
    // A post's or download's outcome cleared from the log by a logon again.
    std::vector<std::string> m_toldBeforeClear;
    // Seen in the sink's log and not yet handled by KeepInSession.
    bool m_connectionLost = false;
    bool m_reconnectFailed = false;
    int m_posts = 0, m_postsCommitted = 0, m_postsFailed = 0, m_postsUnknown = 0;
    int m_downloads = 0, m_fetched = 0, m_downloadsFailed = 0;
    int m_relogons = 0, m_logonsLost = 0, m_changes = 0, m_reloads = 0;
};

} // namespace vsm::test
