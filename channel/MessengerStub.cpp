/*
 * Every request here gets VSM_E_NO_MESSENGER; a block passed in is not touched, so it isn't freed
 * here either.
 */
#include "channel/MessengerStub.h"

#include "channel/VsmMsgCodes.h"

int32_t CMessengerStub::RegisterForMsg(int32_t, int32_t, MsgCallback) {
    return VSM_E_NO_MESSENGER;
}

int32_t CMessengerStub::SendMsg(int32_t, int32_t, bool, bool) {
    return VSM_E_NO_MESSENGER;
}

int32_t CMessengerStub::SendMsg(CVsmMsg*, int32_t, bool, bool) {
    return VSM_E_NO_MESSENGER;
}
