#pragma once

#include "transactions/ServerMessage.h"

#include <memory>
#include <string>

class CStreamMessage;

// A topic message the client can also send (chat). One read from the wire has
// no destination.
class CClientMessage : public CServerMessage {
public:
    // The class's properties and body.
    virtual void WriteMsgBody(CStreamMessage* message) = 0;

    // Sends the message to its destination topic through the message manager.
    void Send();
    // The whole message as Send sends it.
    std::unique_ptr<CStreamMessage> BuildMessage();

    const std::string& GetDestination() const { return m_destination; }

protected:
    CClientMessage(int32_t msgType, std::string destination)
        : CServerMessage(msgType), m_destination(std::move(destination)) {}

private:
    std::string m_destination;
};
