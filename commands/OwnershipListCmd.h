#pragma once

#include "commands/CmdPayloadBuffer.h"
#include "commands/VsmServicesCmd.h"
#include "foundation/VesmarId.h"

#include <vector>

// The block shared by the commands that carry a user's number and a list of
// identifiers (419, 420). The payload is the list: a count, then that many
// identifiers, big-endian.
class COwnershipListCmd : public CVsmServicesCmd {
public:
    void Send() override;
    void Initialize(CVsmMsg* block) override;

    // The identifier list; after Initialize the command owns it.
    CPersistentMemoryBuffer* GetIdentifiers() const { return m_identifiers.Get(); }
    int32_t GetUserNumber() const { return m_userNumber; }

protected:
    // code is the command's message code, className its class's name for the
    // log (a literal). A list passed in stays with the caller.
    COwnershipListCmd(int32_t code, const char* className, CPersistentMemoryBuffer* identifiers,
                      int32_t userNumber)
        : m_code(code), m_className(className), m_identifiers(identifiers),
          m_userNumber(userNumber) {}

    // The identifier list read from its start; false without a list, and
    // false and logged with what the command then leaves undone when the
    // list is malformed.
    bool ReadIdentifiers(std::vector<CVesmarId>& ids, const char* leftUndone) const;

private:
    int32_t m_code;
    const char* m_className;
    CCmdPayloadBuffer m_identifiers;
    int32_t m_userNumber;
};
