/*
 * Passes reads and writes to an inner store while bounding the writes and metering the traffic. A
 * write is checked against the limit before the inner store sees it, and a read is counted once it
 * returns. Both feed a meter that calls back after 256 KiB have moved.
 */
#include "delivery/MeteredStore.h"

#include "foundation/ErrorCodes.h"

#include <algorithm>
#include <limits>

void CWorkMeter::Count(int64_t saved, uint64_t traffic) {
    m_pending += saved;
    m_total += saved;
    m_traffic += traffic;
    if (m_traffic >= kReportEvery)
        Flush();
}

void CWorkMeter::Flush() {
    // The callback takes 32 bits: of 3,000,000,000 pending bytes, 2,147,483,647 are reported now
    // and the rest waits for the next flush.
    const int64_t amount = std::clamp<int64_t>(m_pending, std::numeric_limits<int32_t>::min(),
                                               std::numeric_limits<int32_t>::max());
    m_pending -= amount;
    m_traffic = 0;
    m_callback(m_progressId, static_cast<int32_t>(amount), m_kind);
}

void CMeteredStore::TakeWrite(uint64_t bytes) {
    // Subtracting instead of adding keeps a huge count from wrapping: at position 90 with limit
    // 100, 20 bytes exceed the 10 left.
    if (m_position > m_writeLimit || bytes > m_writeLimit - m_position)
        throw static_cast<int32_t>(VSM_E_UNKNOWN);
    m_position += bytes;
}

unsigned int CMeteredStore::Write(CPersistentStore* source, unsigned int n) {
    TakeWrite(n);
    const unsigned int written = m_inner.Write(source, n);
    m_meter.Count(static_cast<int64_t>(written) * m_writeSign, written);
    return written;
}

unsigned int CMeteredStore::Write(const void* buffer, unsigned int size, unsigned int count) {
    TakeWrite(uint64_t{size} * count);
    const unsigned int written = m_inner.Write(buffer, size, count);
    m_meter.Count(static_cast<int64_t>(written) * m_writeSign, written);
    return written;
}

unsigned int CMeteredStore::Read(void* buffer, unsigned int size, unsigned int count) {
    const unsigned int read = m_inner.Read(buffer, size, count);
    m_position += read;
    m_meter.Count(static_cast<int64_t>(read) * m_readSign, read);
    if (m_afterRead)
        m_afterRead();
    return read;
}
