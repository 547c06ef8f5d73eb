#pragma once

#include <cstdint>
#include <string>

// Where the collaboration server is: preference section "Server
// Communications", keys "Server FQDN2" and "Server Port".
inline constexpr const char* kServerSection = "Server Communications";
inline constexpr const char* kServerHostKey = "Server FQDN2";
inline constexpr const char* kServerPortKey = "Server Port";
inline constexpr const char* kDefaultServerHost = "localhost";
inline constexpr int32_t kDefaultServerPort = 8190;

struct ServerEndpoint {
    std::string host;
    int32_t port = kDefaultServerPort;
};

// The stored host and port, or the defaults; nothing is written.
ServerEndpoint ReadServerEndpoint();

// Stages of a logon that every mode shows alike.
inline constexpr int32_t kLogonStageAwaitingAnswer = 1;
inline constexpr int32_t kLogonStageConnecting = 2;
// Said at once, naming where it goes ("Connecting to HOST:PORT..."), then
// what it waits for, so that a user or a script sees the logon is alive;
// empty for any other stage.
std::string LogonStageText(int32_t stage);
