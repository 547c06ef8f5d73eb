#pragma once

#include "transport/Message.h"

// The client's ping is the bare magic 0xFAB00000, with no length. The server's
// answer carries the same magic with a length and a body that is discarded:
// its arrival is what counts.
class CPingMessage : public CMessage {
public:
    bool BuildFrame(CPersistentMemoryBuffer& frame) const override;
};
