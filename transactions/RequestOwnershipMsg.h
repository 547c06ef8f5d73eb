#pragma once

#include "transactions/ClientMessage.h"

#include <memory>

class CPersistentMemoryBuffer;

// A user asks another for the ownership of objects. A received request's body
// ends with the asking user's number; one from this user is not reported.
class CRequestOwnershipMsg : public CClientMessage {
public:
    // As read from the wire.
    CRequestOwnershipMsg();
    // To send, to the session's private chat topic; takes the body over.
    CRequestOwnershipMsg(std::unique_ptr<CPersistentMemoryBuffer> ownership,
                         int32_t destinationUser, int32_t sourceUser, int32_t sessionId);
    ~CRequestOwnershipMsg() override;

    void Initialize(CMessage* message) override;
    void Execute() override;
    const CId& GetClassId() const override;
    void WriteMsgBody(CStreamMessage* message) override;

private:
    std::unique_ptr<CPersistentMemoryBuffer> m_ownership;
    int32_t m_destinationUser = 0;
    int32_t m_sourceUser = 0;
    int32_t m_sessionId = 0;
};
