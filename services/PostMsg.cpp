/*
 * Sets up the post and pause message blocks and fills fixed-width text fields.
 */
#include "services/PostMsg.h"

#include "persistence/VsmMsgCodes.h"

#include <cstring>

CPostMsg::CPostMsg() : CVsmMsg(MSG_POST, sizeof(CPostMsg)) {}

CPauseMsg::CPauseMsg(bool on) : CVsmMsg(MSG_PAUSE, sizeof(CPauseMsg)), pause(on ? 1 : 0) {}

bool PutFixedText(char* field, int32_t width, const std::string& text) {
    // The terminator needs room too: width 8 takes at most 7 characters. A refused text leaves the
    // field empty, never cut short.
    if (text.size() >= static_cast<size_t>(width) || text.find('\0') != std::string::npos) {
        field[0] = '\0';
        return false;
    }
    std::memcpy(field, text.c_str(), text.size() + 1);
    return true;
}
