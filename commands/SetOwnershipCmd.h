#pragma once

#include "commands/CmdPayloadBuffer.h"
#include "commands/VsmServicesCmd.h"

// Objects got a new holder (419): the owner's user number. The payload is the identifier list: a
// count, then that many identifiers, big-endian.
class CSetOwnershipCmd : public CVsmServicesCmd {
public:
    CSetOwnershipCmd() = default;
    // The store stays with the caller.
    CSetOwnershipCmd(CPersistentMemoryBuffer* identifiers, int32_t userNumber)
        : m_identifiers(identifiers), m_userNumber(userNumber) {}

    int32_t Execute() override;
    const CId& GetClassId() const override;
    void Send() override;
    void Initialize(CVsmMsg* block) override;

    // The identifier list; after Initialize the command owns it.
    CPersistentMemoryBuffer* GetIdentifiers() const { return m_identifiers.Get(); }
    int32_t GetUserNumber() const { return m_userNumber; }

private:
    CCmdPayloadBuffer m_identifiers;
    int32_t m_userNumber = 0;
};
