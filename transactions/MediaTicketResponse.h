#pragma once

#include "transactions/Response.h"

#include <cstdint>
#include <string>

class CStreamMessage;

// The head the post and download answers share: where the media server is
// and the ticket that opens it for this one transfer.
class CMediaTicketResponse : public CResponse {
public:
    const std::string& GetHost() const { return m_host; }
    // 0 when the answer named no port a server can have, which the media
    // client refuses: the transfer fails rather than reaching some other port.
    uint16_t GetPort() const;
    const std::string& GetTicket() const { return m_ticket; }

protected:
    void ReadTicket(CStreamMessage& message);

private:
    std::string m_host;
    int32_t m_port = 0;
    std::string m_ticket;
};
