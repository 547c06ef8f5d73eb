#pragma once

#include "transport/IServerCommunication.h"

#include <string>

namespace vsm::shell {

// Why the last reconnect attempt failed, as the Reconnect window and its
// headless line show it beside the countdown; empty when none is known.
inline std::string ReconnectFailure() {
    IServerCommunication* communication = GetServerCommunication();
    return communication ? communication->GetReconnectFailure() : std::string();
}

// The countdown's line: "in 60 s", and the reason when there is one.
inline std::string ReconnectLine(int32_t delaySeconds) {
    const std::string reason = ReconnectFailure();
    return "in " + std::to_string(delaySeconds) + " s" + (reason.empty() ? "" : ": " + reason);
}

} // namespace vsm::shell
