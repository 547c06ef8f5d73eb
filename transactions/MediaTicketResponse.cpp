/*
 * Reads where a transfer goes and its ticket, and narrows the port to 16 bits only when asked for
 * it.
 */
#include "transactions/MediaTicketResponse.h"

#include "transport/StreamMessage.h"

#include <limits>

// Out of range gives 0: 65537 would become port 1 by a bare cast.
uint16_t CMediaTicketResponse::GetPort() const {
    return m_port > 0 && m_port <= std::numeric_limits<uint16_t>::max()
               ? static_cast<uint16_t>(m_port)
               : 0;
}

// The body has no field names, so the order of these reads is the format.
void CMediaTicketResponse::ReadTicket(CStreamMessage& message) {
    m_host = message.ReadBodyString();
    m_port = message.ReadBodyInt32();
    m_ticket = message.ReadBodyString();
}
