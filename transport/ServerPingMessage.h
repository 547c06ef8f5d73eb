#pragma once

#include "transport/Message.h"

// The server's own ping: magic 0xFEEDBABE, length and a body that is
// discarded. The client does not answer it.
class CServerPingMessage : public CMessage {};
