#pragma once

#include "transactions/ServerMessage.h"

#include <memory>

class CPersistentMemoryBuffer;

// Objects got a new owner; the body lists them.
class CSetOwnershipMsg : public CServerMessage {
public:
    CSetOwnershipMsg();
    ~CSetOwnershipMsg() override;
    void Initialize(CMessage* message) override;
    void Execute() override;
    const CId& GetClassId() const override;

private:
    std::unique_ptr<CPersistentMemoryBuffer> m_ownership;
    int32_t m_newOwner = 0;
};
