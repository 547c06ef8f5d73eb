/*
 * Packs a list of consumers into one control frame, a header followed by the body.
 */
#include "transport/ClientControlMessage.h"

#include "foundation/PersistentMemoryBuffer.h"

bool CClientControlMessage::BuildFrame(CPersistentMemoryBuffer& frame) const {
    // Built apart, because the header in front needs the body's final length.
    CPersistentMemoryBuffer body(kMessageStoreGrowth);
    body << static_cast<uint8_t>(m_type) << static_cast<uint32_t>(m_consumers.size());
    for (const ConsumerEntry& consumer : m_consumers) {
        body << consumer.destination;
        if (m_type == CONTROL_ADD_CONSUMERS)
            body << consumer.selector;
    }
    frame << static_cast<uint32_t>(MSG_MAGIC_CONTROL) << static_cast<uint32_t>(body.GetSize());
    frame.Write(body.GetBuffer(), 1, static_cast<unsigned int>(body.GetSize()));
    // The size matches only if the frame came in empty: deleting no consumers makes 5 body bytes,
    // 13 with the header.
    return !body.IsFailed() && !frame.IsFailed() &&
           frame.GetSize() == static_cast<int32_t>(kFrameHeaderSize) + body.GetSize();
}
