#pragma once

#include "channel/CmdPayloadBuffer.h"

#include <cstdint>

struct CVsmMsg;

// The block shared by the commands that carry a user's number and a list of
// identifiers (419, 420). The payload is the list: a count, then that many
// identifiers, big-endian.
class COwnershipListBlock {
public:
    // The identifier list; after Initialize the block owns it.
    CPersistentMemoryBuffer* GetIdentifiers() const { return m_identifiers.Get(); }
    int32_t GetUserNumber() const { return m_userNumber; }

    // Writes the fields and the list into a block of the code and sends it
    // without waiting.
    void Send() const;
    // Takes the fields and a copy of the list from a block of the code and
    // frees the block; throws, with the block freed, when the block is not one
    // of the code's.
    void Initialize(CVsmMsg* block);

protected:
    // code is the command's message code, className its class's name for the
    // log (a literal). A list passed in stays with the caller.
    COwnershipListBlock(int32_t code, const char* className, CPersistentMemoryBuffer* identifiers,
                        int32_t userNumber)
        : m_code(code), m_className(className), m_identifiers(identifiers),
          m_userNumber(userNumber) {}

private:
    int32_t m_code;
    const char* m_className;
    CCmdPayloadBuffer m_identifiers;
    int32_t m_userNumber;
};
