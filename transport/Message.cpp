/*
 * Reassembles a received frame from pieces of any size and sends a built frame in one piece.
 * AppendData completes the length, collects the body and then runs Parse, while Write has
 * BuildFrame fill a buffer and queues it whole. The length limit must be set before the length is
 * complete, as it is checked only then.
 */
#include "transport/Message.h"

#include "foundation/LogScope.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "transport/IConnection.h"

#include <algorithm>
#include <limits>

namespace {

constexpr uint32_t kHighestLengthLimit = std::numeric_limits<int32_t>::max();

} // namespace

CMessage::~CMessage() = default;

int32_t CMessage::Write(IConnection* connection) {
    CPersistentMemoryBuffer frame(kMessageStoreGrowth);
    if (!BuildFrame(frame) || !connection)
        return 0;
    const int32_t queued = connection->QueueSend(frame.GetBuffer(), uint32_t(frame.GetSize()));
    // Runs even when queueing failed; the queueing error still wins.
    const int32_t flushed = connection->FlushSend();
    return queued != 0 ? queued : flushed;
}

bool CMessage::BuildFrame(CPersistentMemoryBuffer&) const {
    return false;
}

bool CMessage::Parse() {
    return true;
}

void CMessage::SetFrameLengthLimit(uint32_t limit) {
    m_lengthLimit = std::min(limit, kHighestLengthLimit);
}

bool CMessage::IsComplete() const {
    // Before the length arrives both sizes are 0, so comparing them alone would call an untouched
    // message complete.
    return m_lengthField.IsComplete() && m_body.size() == m_length;
}

bool CMessage::TakeLength(const uint8_t*& data, uint32_t& count) {
    // True here means only "not refused"; AppendData checks again whether the length is complete.
    if (!m_lengthField.Take(data, count))
        return true;
    m_length = m_lengthField.Value();
    if (m_length <= m_lengthLimit)
        return true;
    if (m_length > kHighestLengthLimit)
        VSM_LOG(LOG_LEVEL_ERROR, "Frame length " << m_length << " is negative");
    else
        VSM_LOG(LOG_LEVEL_ERROR,
                "Frame length " << m_length << " is over the limit of " << m_lengthLimit);
    return false;
}

bool CMessage::AppendData(const uint8_t*& data, uint32_t& count) {
    if (count == 0) {
        VSM_LOG(LOG_LEVEL_INFO, "No data left.  Bailing");
        return true;
    }
    if (!m_lengthField.IsComplete()) {
        if (!TakeLength(data, count))
            return false;
        if (!m_lengthField.IsComplete())
            return true;
    }
    // With 10 bytes announced, 6 held and 9 offered, 4 are taken and 5 stay with the caller.
    const uint32_t take = std::min<uint64_t>(count, m_length - m_body.size());
    if (take > 0) {
        const size_t wanted = m_body.size() + take;
        // Holding 100 of 1000 bytes at full capacity, 50 more reserve 200, not 1000.
        if (wanted > m_body.capacity())
            m_body.reserve(std::min<size_t>(m_length, std::max(wanted, 2 * m_body.size())));
        m_body.insert(m_body.end(), data, data + take);
        data += take;
        count -= take;
    }
    if (!IsComplete() || m_finished)
        return true;
    // Set before parsing, so a later call on the full frame does not parse it twice.
    m_finished = true;
    return m_body.empty() || Parse();
}
