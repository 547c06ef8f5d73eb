#include "transport/ServerControlMessage.h"

bool CServerControlMessage::Parse() {
    // A reply too short for its status byte reads as a refusal.
    const auto& body = GetFrameBody();
    m_status = body.size() >= 2 ? body[1] : 0;
    return true;
}
