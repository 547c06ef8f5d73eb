#pragma once

// The plain FTP server (pyftpdlib, tools/devserver/mirror_ftp.py) that stands
// in for a user's cache mirror, as a child process serving a fresh root on
// loopback with one user. Programs that use it (tests and the transfer
// benchmark) define VSM_MIRROR_FTP_SCRIPT.
#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempFolder.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <string>
#include <vector>

namespace vsm::test {

class MirrorFtpServer {
public:
    // Faults are the script's options, such as {"--stall-data"}.
    MirrorFtpServer(const std::string& user, const std::string& password,
                    const std::vector<std::string>& faults = {})
        : m_child(ChildProcess::execute("/usr/bin/python3", Arguments(user, password, faults))) {
        Eventually([this] { return std::filesystem::exists(m_state.file("port")); });
        std::ifstream(m_state.file("port")) >> m_port;
    }
    ~MirrorFtpServer() {
        m_child.kill(SIGTERM);
        m_child.wait();
    }
    MirrorFtpServer(const MirrorFtpServer&) = delete;
    MirrorFtpServer& operator=(const MirrorFtpServer&) = delete;

    // Whether the system's python has pyftpdlib (scripts/setup-deps.sh
    // installs it); tests that need a mirror skip without it.
    static bool Available() {
        static const bool available =
            ChildProcess::execute("/usr/bin/python3", {"-c", "import pyftpdlib"}).wait() == 0;
        return available;
    }

    // "127.0.0.1:port", the form a configuration's server takes.
    std::string Server() const { return "127.0.0.1:" + std::to_string(m_port); }
    uint16_t Port() const { return static_cast<uint16_t>(m_port); }
    std::string Root(const std::string& relative = "") const { return m_root.path() + relative; }
    // The command whose reply a --stall-reply or --endless-reply fault took,
    // empty until one did.
    std::string FaultMet() const {
        std::string command;
        std::ifstream(m_state.file("port") + ".fault") >> command;
        return command;
    }
    // How many listings the client has asked for.
    int ListingsAsked() const {
        int count = 0;
        std::ifstream(m_state.file("port") + ".listings") >> count;
        return count;
    }

private:
    std::vector<std::string> Arguments(const std::string& user, const std::string& password,
                                       const std::vector<std::string>& faults) const {
        std::vector<std::string> args{VSM_MIRROR_FTP_SCRIPT,
                                      "--root",
                                      m_root.path(),
                                      "--user",
                                      user,
                                      "--password",
                                      password,
                                      "--port-file",
                                      m_state.file("port")};
        args.insert(args.end(), faults.begin(), faults.end());
        return args;
    }

    TempFolder m_root;
    TempFolder m_state;
    ChildProcess m_child;
    int m_port = 0;
};

} // namespace vsm::test
