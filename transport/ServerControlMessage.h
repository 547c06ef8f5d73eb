#pragma once

#include "transport/Message.h"

// The server's reply to a control request: magic 0xACDC6660, length, one byte
// that is ignored, then the status byte (non-zero: accepted). Later bytes are
// ignored too.
class CServerControlMessage : public CMessage {
public:
    bool Parse() override;

    uint8_t GetStatus() const { return m_status; }
    bool IsAccepted() const { return m_status != 0; }

private:
    uint8_t m_status = 0;
};
