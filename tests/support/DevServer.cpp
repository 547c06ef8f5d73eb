#include "tests/support/DevServer.h"
#include "tests/support/Eventually.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace vsm::test {
namespace {

constexpr const char* kPython = "/usr/bin/python3";
constexpr int kStartMilliseconds = 15000;
constexpr int kIoMilliseconds = 5000;
constexpr uint16_t kLowestChosenPort = 20000;
// A port taken between our choice and the stand-in's bind makes it exit; a
// few more choices find a free one.
constexpr int kPortAttempts = 20;

// The number after "key": in a small JSON object; 0 when missing.
uint32_t NumberAfter(const std::string& json, const std::string& key) {
    // In {"control": 4711, "server": 4712} the key control leads to the colon after it; strtoul
    // skips the space and stops at the comma, giving 4711.
    const size_t at = json.find("\"" + key + "\"");
    if (at == std::string::npos)
        return 0;
    const size_t colon = json.find(':', at);
    return colon == std::string::npos
               ? 0
               : uint32_t(std::strtoul(json.c_str() + colon + 1, nullptr, 10));
}

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

DevServer::DevServer(const Options& options) {
    std::vector<std::string> args{VSM_DEVSERVER_SCRIPT, "--data", m_folder.path()};
    if (options.frameCap)
        args.insert(args.end(), {"--frame-cap", std::to_string(options.frameCap)});
    if (options.serverPingSeconds > 0)
        args.insert(args.end(), {"--server-ping", std::to_string(options.serverPingSeconds)});
    // The child's bytecode would land in the source tree.
    setenv("PYTHONDONTWRITEBYTECODE", "1", 1);
    // Kept without a port, so that Restart can append the one it needs.
    m_args = args;
    if (options.highestPort == 0) {
        Start(args);
        return;
    }
    std::mt19937 random{std::random_device{}()};
    // The distribution needs highestPort to be no lower than kLowestChosenPort.
    std::uniform_int_distribution<int> port(kLowestChosenPort, options.highestPort);
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
        std::vector<std::string> withPort = args;
        withPort.insert(withPort.end(), {"--port", std::to_string(port(random))});
        if (Start(withPort))
            return;
    }
}

bool DevServer::Start(const std::vector<std::string>& args) {
    m_child = std::make_unique<ChildProcess>(ChildProcess::execute(kPython, args));
    const std::string ports = m_folder.file("ports.json");
    std::string text;
    Eventually([&] { return !(text = ReadWhole(ports)).empty() || !m_child->running(); },
               kStartMilliseconds);
    // Still empty means that the child ended early or the time ran out. Dropping it lets the
    // constructor try another port.
    if (text.empty()) {
        m_child->kill(SIGKILL);
        m_child->wait();
        m_child.reset();
        return false;
    }
    m_controlPort = uint16_t(NumberAfter(text, "control"));
    // The port is set only once the control link is up, so Start can return true with m_port still
    // 0.
    if (m_control.connect("127.0.0.1", m_controlPort, kIoMilliseconds) == 0)
        m_port = uint16_t(NumberAfter(text, "server"));
    return true;
}

DevServer::~DevServer() {
    m_control.close();
    if (!m_child)
        return;
    m_child->kill(SIGTERM);
    // A child that ignores SIGTERM for five seconds is killed, so the last wait cannot hang on it.
    if (!m_child->waitFor(5000))
        m_child->kill(SIGKILL);
    m_child->wait();
}

void DevServer::Kill() {
    m_control.close();
    if (!m_child)
        return;
    m_child->kill(SIGKILL);
    m_child->wait();
    m_child.reset();
}

bool DevServer::Restart() {
    const uint16_t port = m_port;
    Kill();
    // The old file would satisfy Start at once, with the ports of the killed child.
    std::remove(m_folder.file("ports.json").c_str());
    std::vector<std::string> args = m_args;
    args.insert(args.end(), {"--port", std::to_string(port)});
    m_port = 0;
    // Without an earlier port nothing is started. The last comparison also catches a failed
    // control link, which leaves m_port at 0.
    return port != 0 && Start(args) && m_port == port;
}

std::string DevServer::Log() const {
    return ReadWhole(m_folder.file("devserver.log"));
}

std::string DevServer::Control(const std::string& command) {
    const std::string line = command + "\n";
    if (m_control.sendAll(line.data(), line.size(), kIoMilliseconds) == 0) {
        std::string answer;
        char c = 0;
        // Reading single bytes takes nothing beyond the newline. The time limit applies to each
        // byte, not to the whole answer.
        while (m_control.receive(&c, 1, kIoMilliseconds) == 1) {
            if (c == '\n')
                return answer;
            answer += c;
        }
    }
    // An answer that comes after the wait gave up must not be read as the
    // next command's: that one goes over a fresh connection.
    m_control.close();
    m_control.connect("127.0.0.1", m_controlPort, kIoMilliseconds);
    return {};
}

bool DevServer::Command(const std::string& command) {
    return Control(command).find("\"ok\": true") != std::string::npos;
}

bool DevServer::WaitFor(const std::string& command, const std::string& text, int milliseconds) {
    // The command is sent anew at each check, so it should be one that can be repeated without
    // harm.
    return Eventually([&] { return Control(command).find(text) != std::string::npos; },
                      milliseconds);
}

} // namespace vsm::test
