/*
 * Records the code and owner of each registration that succeeded, so that the destructor removes
 * just those, under the same handler id.
 */
#include "channel/MsgHandler.h"

#include "channel/VsmMsgCodes.h"

CMsgHandler::~CMsgHandler() {
    IMessenger* messenger = IMessenger::GetMessenger();
    for (const auto& [code, owner] : m_registered)
        messenger->UnregisterForMsg(code, m_handlerId, owner);
}

int32_t CMsgHandler::RegisterToRcv(int32_t code, MsgCallback callback) {
    if (m_handlerId == 0)
        return VSM_E_NO_MSG_RECEIVER;
    // Must be read before the callback is moved into the call below.
    const void* owner = callback.Owner();
    const int32_t result =
        IMessenger::GetMessenger()->RegisterForMsg(code, m_handlerId, std::move(callback));
    if (result == 0)
        m_registered.emplace_back(code, owner);
    return result;
}
