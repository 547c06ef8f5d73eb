#pragma once

#include "platform/net/TcpSocket.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vsm::test {

// The stand-in collaboration server (tools/devserver) as a child process on a
// fresh data folder, on loopback ports of its choosing. The destructor stops
// that child and no other process.
//
//   DevServer server;
//   ASSERT_TRUE(server.IsRunning());
//   manager.Connect("127.0.0.1", server.Port());
//   server.Control(R"({"cmd": "echo", "on": true})");
class DevServer {
public:
    struct Options {
        uint32_t frameCap = 0;        // 0: the stand-in's own
        double serverPingSeconds = 0; // 0: none
        // 0: any port. Else the collaboration port lies in 20000..highestPort
        // (for windows that refuse larger ports), one found free by retrying.
        uint16_t highestPort = 0;
    };

    DevServer() : DevServer(Options{}) {}
    explicit DevServer(const Options& options);
    ~DevServer();
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    bool IsRunning() const { return m_port != 0; }
    uint16_t Port() const { return m_port; }
    uint16_t ControlPort() const { return m_controlPort; }
    const std::string& Folder() const { return m_folder.path(); }
    // The stand-in's own log.
    std::string Log() const;

    // Ends the stand-in at once (SIGKILL), as a crash or a pulled cable would:
    // its links go without a goodbye and its ports refuse from then on.
    void Kill();
    // After Kill: the stand-in again on the same collaboration port and data
    // folder, as a server started again after a crash: its accounts stay,
    // the sessions it held in memory are gone. False when it cannot listen
    // there.
    bool Restart();

    // Sends one command (a JSON object on one line) and returns the JSON
    // line that answers it; empty when the control link failed.
    std::string Control(const std::string& command);
    // True when the answer to the command holds "ok": true.
    bool Command(const std::string& command);
    // Polls a command until its answer holds the text (or the time is up).
    bool WaitFor(const std::string& command, const std::string& text, int milliseconds = 10000);

private:
    // Starts the stand-in with the arguments; true once it listens.
    bool Start(const std::vector<std::string>& args);

    TempFolder m_folder;
    std::vector<std::string> m_args;
    std::unique_ptr<ChildProcess> m_child;
    platform::TcpSocket m_control;
    uint16_t m_port = 0;
    uint16_t m_controlPort = 0;
};

} // namespace vsm::test
