#pragma once

#include "foundation/Id.h"
#include "persistence/Dynamic.h"

#include <cstdint>

// What a command's Execute returns; the facade does not look at it.
constexpr int32_t VSM_S_CMD_EXECUTED = 0x00040106;
// The result of the session commands (411, 412, 413, 415), which the library
// reports as plain success.
constexpr int32_t VSM_CMD_SESSION_RESULT = 0;

// The root of the commands the control application's blocks make in the
// library. A command made by a factory is empty until its block fills it. Commands are
// never copied: several own buffers or files that a copy would share.
class CNotificationCmd : public CDynamic {
public:
    CNotificationCmd() = default;
    CNotificationCmd(const CNotificationCmd&) = delete;
    CNotificationCmd& operator=(const CNotificationCmd&) = delete;
    ~CNotificationCmd() override = default;

    // Does the command's work against the facade and the host's interfaces.
    virtual int32_t Execute() = 0;
    // The class id constant of the command's class.
    virtual const CId& GetClassId() const = 0;
};
