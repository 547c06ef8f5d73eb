/*
 * Works as a state machine that keeps its place between reads: Next fills the magic field,
 * StartMessage picks the message class from it, and that message then takes bytes until it is
 * complete. After Complete, Next is called again with the same data and count, as one read may
 * hold several frames.
 */
#include "transport/FrameAssembler.h"

#include "foundation/LogScope.h"
#include "transport/PingMessage.h"
#include "transport/ServerControlMessage.h"
#include "transport/ServerPingMessage.h"
#include "transport/StreamMessage.h"

// The length limit is kept for the new stream.
void CFrameAssembler::Reset() {
    m_magic = 0;
    m_magicField.Reset();
    m_message.reset();
    m_malformed = false;
}

bool CFrameAssembler::StartMessage() {
    m_magic = m_magicField.Value();
    switch (m_magic) {
    case MSG_MAGIC_CONTROL:
        m_message = std::make_unique<CServerControlMessage>();
        break;
    case MSG_MAGIC_STREAM:
        m_message = std::make_unique<CStreamMessage>();
        break;
    case MSG_MAGIC_PING:
        m_message = std::make_unique<CPingMessage>();
        break;
    case MSG_MAGIC_SERVER_PING:
        m_message = std::make_unique<CServerPingMessage>();
        break;
    default:
        VSM_LOG(LOG_LEVEL_ERROR, "Unknown magic number - " << m_magic);
        return false;
    }
    m_message->SetFrameLengthLimit(m_lengthLimit);
    return true;
}

CFrameAssembler::Step CFrameAssembler::Next(const uint8_t*& data, uint32_t& count) {
    if (m_malformed)
        return Step::Malformed;
    if (!m_magicField.IsComplete()) {
        if (!m_magicField.Take(data, count))
            return Step::NeedMore;
        if (!StartMessage()) {
            m_malformed = true;
            return Step::Malformed;
        }
    }
    // A read may end right after the magic; the new message then waits for the next one.
    if (count > 0 && !m_message->AppendData(data, count)) {
        m_malformed = true;
        return Step::Malformed;
    }
    if (!m_message->IsComplete())
        return Step::NeedMore;
    // The next byte starts a new frame.
    m_magicField.Reset();
    // The magic and the message stay set for the caller; the next frame replaces both, so take the
    // message before calling Next again.
    return Step::Complete;
}
