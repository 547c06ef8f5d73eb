#include "channel/PostMsg.h"

#include "channel/VsmMsgCodes.h"

CPostMsg::CPostMsg() : CVsmMsg(MSG_POST, sizeof(CPostMsg)) {}

CPauseMsg::CPauseMsg(bool on) : CVsmMsg(MSG_PAUSE, sizeof(CPauseMsg)), pause(on ? 1 : 0) {}
