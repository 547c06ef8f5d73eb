/*
 * Keeps separate counters for receives and sends, both updated through Count, and logs them as a
 * summary. The counters are atomic one by one, not as a group, so a summary written during traffic
 * can mix values from before and after an update.
 */
#include "transport/ConnectionStats.h"

#include "foundation/LogScope.h"

#include <algorithm>

CConnectionStats::CConnectionStats(const std::string& name, std::time_t connectTime)
    : m_name(name), m_connectTime(connectTime) {}

void CConnectionStats::Count(int32_t n, std::atomic<uint32_t>& largest,
                             std::atomic<uint32_t>& total, std::atomic<uint32_t>& count,
                             std::atomic<uint32_t>& bad) {
    // Tested before the cast, which would turn a negative count into a huge size.
    if (n <= 0) {
        ++bad;
        return;
    }
    const uint32_t size = static_cast<uint32_t>(n);
    uint32_t seen = largest.load();
    // A failed exchange reloads seen, so the loop ends once the stored maximum is at least size:
    // with 500 stored, 300 changes nothing and 800 replaces it.
    while (seen < size && !largest.compare_exchange_weak(seen, size)) {
    }
    total += size;
    ++count;
}

void CConnectionStats::AddReceive(int32_t n) {
    Count(n, m_largestReceive, m_totalReceived, m_receives, m_badReceives);
}

void CConnectionStats::AddSend(int32_t n) {
    Count(n, m_largestSend, m_totalSent, m_sends, m_badSends);
}

void CConnectionStats::WriteStats(std::time_t now) {
    CLogScope scope(LOG_SOURCE_SCOM, "CConnectionStats::WriteStats");
    // A clock set back since the connect gives 0, not a negative time; 93784 seconds print as 1
    // day, 2 hrs, 3 mins, 4 secs.
    const int64_t elapsed = std::max<int64_t>(0, int64_t(now) - int64_t(m_connectTime));
    VSM_LOG(LOG_LEVEL_STATUS, "CONNECTION STATS - " << m_name);
    VSM_LOG(LOG_LEVEL_STATUS, "Time Connected          : "
                                  << "Days: " << elapsed / 86400 << ", hrs: " << elapsed / 3600 % 24
                                  << ", mins: " << elapsed / 60 % 60 << ", secs: " << elapsed % 60);
    VSM_LOG(LOG_LEVEL_STATUS, "RECEIVE");
    VSM_LOG(LOG_LEVEL_STATUS, "Total Bytes Received    : " << m_totalReceived.load());
    VSM_LOG(LOG_LEVEL_STATUS, "Largest Buffer Received : " << m_largestReceive.load());
    VSM_LOG(LOG_LEVEL_STATUS, "Number of  Receives     : " << m_receives.load());
    VSM_LOG(LOG_LEVEL_STATUS, "Bad  Receives           : " << m_badReceives.load());
    VSM_LOG(LOG_LEVEL_STATUS, "SEND");
    VSM_LOG(LOG_LEVEL_STATUS, "Largest Buffer Sent     : " << m_largestSend.load());
    VSM_LOG(LOG_LEVEL_STATUS, "Total Bytes Sent        : " << m_totalSent.load());
    VSM_LOG(LOG_LEVEL_STATUS, "Number of Sends         : " << m_sends.load());
    VSM_LOG(LOG_LEVEL_STATUS, "Bad Sends               : " << m_badSends.load());
}
