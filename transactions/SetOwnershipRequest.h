#pragma once

#include "transactions/Request.h"

class CPersistentMemoryBuffer;

// Gives objects a new owner.
class CSetOwnershipRequest : public CRequest {
public:
    // The body stays the caller's.
    CSetOwnershipRequest(CPersistentMemoryBuffer* ownership, int32_t newOwner);
    void WriteMsgBody(CStreamMessage* message) override;

private:
    CPersistentMemoryBuffer* m_ownership;
    int32_t m_newOwner;
};
