#pragma once

#include "transport/ConsumerEntry.h"
#include "transport/Message.h"

#include <vector>

// A control request from the client: add consumers (destination and selector
// each) or delete them (destinations only).
//
//   offset 0   magic 0xACDC6660
//          4   length of the rest
//          8   ControlMessageType, one byte
//          9   number of consumers n
//         13   n times: destination (string), for CONTROL_ADD_CONSUMERS the selector (string)
class CClientControlMessage : public CMessage {
public:
    CClientControlMessage(std::vector<ConsumerEntry> consumers, ControlMessageType type)
        : m_consumers(std::move(consumers)), m_type(type) {}

    bool BuildFrame(CPersistentMemoryBuffer& frame) const override;

private:
    std::vector<ConsumerEntry> m_consumers;
    ControlMessageType m_type;
};
