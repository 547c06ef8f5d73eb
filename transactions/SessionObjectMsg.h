#pragma once

#include "foundation/Id.h"
#include "transactions/ServerMessage.h"

// A session was created, or (with the null id) deleted.
class CSessionObjectMsg : public CServerMessage {
public:
    CSessionObjectMsg();
    void Initialize(CMessage* message) override;
    void Execute() override;
    const CId& GetClassId() const override;

private:
    CId m_sessionObject = CId::NoId();
};
