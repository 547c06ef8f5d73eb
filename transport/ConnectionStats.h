#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>

// The traffic of one connected period, written to the log when it ends.
// Counters are atomic: receives are counted on the receive thread while a
// sender counts its sends.
class CConnectionStats {
public:
    explicit CConnectionStats(const std::string& name,
                              std::time_t connectTime = std::time(nullptr));

    // n <= 0 counts one bad receive (send); otherwise the largest, the total
    // and the count grow.
    void AddReceive(int32_t n);
    void AddSend(int32_t n);
    // Twelve "Stat" lines: the name, the time connected until now, then the
    // receive and the send counters.
    void WriteStats(std::time_t now = std::time(nullptr));

    uint32_t GetTotalSent() const { return m_totalSent; }
    uint32_t GetBadSends() const { return m_badSends; }

private:
    static void Count(int32_t n, std::atomic<uint32_t>& largest, std::atomic<uint32_t>& total,
                      std::atomic<uint32_t>& count, std::atomic<uint32_t>& bad);

    std::string m_name;
    std::time_t m_connectTime;
    std::atomic<uint32_t> m_largestReceive{0};
    std::atomic<uint32_t> m_totalReceived{0};
    std::atomic<uint32_t> m_receives{0};
    std::atomic<uint32_t> m_badReceives{0};
    std::atomic<uint32_t> m_largestSend{0};
    std::atomic<uint32_t> m_totalSent{0};
    std::atomic<uint32_t> m_sends{0};
    std::atomic<uint32_t> m_badSends{0};
};
