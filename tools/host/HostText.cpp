/*
 * Turns error codes and library exceptions into the words that the host's record lines carry.
 */
#include "tools/host/HostText.h"

#include <cstdio>

std::string HexCode(int32_t code) {
    char text[16];
    // The cast makes a negative code print as its 32-bit pattern: -1 becomes 0xffffffff.
    std::snprintf(text, sizeof text, "0x%08x", static_cast<uint32_t>(code));
    return text;
}

std::string ExceptionText(const CVsmException& failure) {
    const char* name = "CVsmException";
    // The first match wins, so a class derived from another one tested here has to come before it;
    // with no match the base name stays.
    if (dynamic_cast<const CVsmLogicException*>(&failure))
        name = "CVsmLogicException";
    else if (dynamic_cast<const CVsmNonFatalException*>(&failure))
        name = "CVsmNonFatalException";
    else if (dynamic_cast<const CVsmInternalException*>(&failure))
        name = "CVsmInternalException";
    else if (dynamic_cast<const CVsmFatalException*>(&failure))
        name = "CVsmFatalException";
    return std::string(name) + " " + HexCode(failure.GetVsmErrorType());
}
