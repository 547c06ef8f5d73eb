/*
 * Passes reads and writes to an inner store while a meter adds up the bytes saved and the bytes
 * moved. Once 256 KiB have moved since the last report the meter calls the progress callback, and
 * the first code other than VSM_OK, from there or elsewhere, sticks and makes later transfers
 * return 0.
 */
#include "delivery/packing/MeteredStore.h"

#include "foundation/ErrorCodes.h"

#include <algorithm>
#include <limits>

int32_t CWorkMeter::Count(int64_t saved, uint64_t traffic) {
    m_pending += saved;
    m_total += saved;
    m_traffic += traffic;
    if (m_traffic >= kReportEvery)
        return Flush();
    return m_stopped;
}

int32_t CWorkMeter::Flush() {
    if (m_stopped != VSM_OK)
        return m_stopped;
    // The callback takes 32 bits, so an excess waits for the next report: of 3,000,000,000
    // pending, 2,147,483,647 are reported and 852,516,353 kept.
    const int64_t amount = std::clamp<int64_t>(m_pending, std::numeric_limits<int32_t>::min(),
                                               std::numeric_limits<int32_t>::max());
    m_pending -= amount;
    m_traffic = 0;
    Stop(m_callback(m_progressId, static_cast<int32_t>(amount), m_kind));
    return m_stopped;
}

bool CMeteredStore::TakeWrite(uint64_t bytes) {
    // Subtracted rather than added, as a sum could wrap: with limit 100 and position 90, 10 bytes
    // pass and 11 stop the meter.
    if (m_position > m_writeLimit || bytes > m_writeLimit - m_position) {
        m_meter.Stop(VSM_E_UNKNOWN);
        return false;
    }
    m_position += bytes;
    return true;
}

unsigned int CMeteredStore::Counted(unsigned int bytes, int sign) {
    return m_meter.Count(static_cast<int64_t>(bytes) * sign, bytes) == VSM_OK ? bytes : 0;
}

unsigned int CMeteredStore::Write(CPersistentStore* source, unsigned int n) {
    if (m_meter.Stopped() != VSM_OK || !TakeWrite(n))
        return 0;
    return Counted(m_inner.Write(source, n), m_writeSign);
}

unsigned int CMeteredStore::Write(const void* buffer, unsigned int size, unsigned int count) {
    if (m_meter.Stopped() != VSM_OK || !TakeWrite(uint64_t{size} * count))
        return 0;
    return Counted(m_inner.Write(buffer, size, count), m_writeSign);
}

unsigned int CMeteredStore::Read(void* buffer, unsigned int size, unsigned int count) {
    if (m_meter.Stopped() != VSM_OK)
        return 0;
    const unsigned int read = m_inner.Read(buffer, size, count);
    m_position += read;
    if (m_meter.Count(static_cast<int64_t>(read) * m_readSign, read) == VSM_OK && m_afterRead)
        m_meter.Stop(m_afterRead());
    return m_meter.Stopped() == VSM_OK ? read : 0;
}
