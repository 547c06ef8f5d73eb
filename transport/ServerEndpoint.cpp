/*
 * Reads the server's address from the preferences and words the progress text of a logon. The text
 * reads the address afresh, so it shows the settings as they are at that moment.
 */
#include "transport/ServerEndpoint.h"

#include "foundation/LogScope.h"
#include "foundation/Preferences.h"

ServerEndpoint ReadServerEndpoint() {
    ServerEndpoint endpoint{kDefaultServerHost, kDefaultServerPort};
    if (CPreferences* prefs = GetPreferences()) {
        endpoint.host = prefs->GetString(kServerSection, kServerHostKey, kDefaultServerHost);
        endpoint.port = prefs->GetLong(kServerSection, kServerPortKey, kDefaultServerPort);
    }
    // Catches stored values such as 0, -1 or 70000. Only the port falls back to the default; the
    // host stays as stored.
    if (endpoint.port < 1 || endpoint.port > 65535) {
        VSM_LOG(LOG_LEVEL_WARNING, "Stored server port " << endpoint.port
                                                         << " is not a port; using "
                                                         << kDefaultServerPort);
        endpoint.port = kDefaultServerPort;
    }
    return endpoint;
}

std::string LogonStageText(int32_t stage) {
    switch (stage) {
    case kLogonStageAwaitingAnswer:
        return "Waiting for the server to answer the logon...";
    case kLogonStageConnecting: {
        const ServerEndpoint server = ReadServerEndpoint();
        return "Connecting to " + server.host + ":" + std::to_string(server.port) + "...";
    }
    default:
        return std::string();
    }
}
