#pragma once

// A real FTP server of Debian's (vsftpd or proftpd) as a child process of the
// test, run as the test's own user on 127.0.0.1 and serving a fresh folder, for
// the cache mirror to be tried against the servers users run. Unprivileged,
// neither server can change root, so the folder is served under its own
// absolute path, which a mirror configuration names as its path; vsftpd cannot
// log a named user on then either and admits "anonymous". When the server is
// not installed or does not start, Started() is false and Reason() says why.
#include "platform/net/TcpListener.h"
#include "platform/net/TcpSocket.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace vsm::test {

class DebianFtpServer {
public:
    enum class Kind { Vsftpd, Proftpd };

    explicit DebianFtpServer(Kind kind) : m_kind(kind) {
        m_program = Find(kind == Kind::Vsftpd ? "vsftpd" : "proftpd");
        if (m_program.empty()) {
            m_reason = Name() + " is not installed (scripts/setup-deps.sh installs one)";
            return;
        }
        std::filesystem::create_directory(Root());
        m_port = FreeLoopbackPort();
        if (m_port == 0) {
            m_reason = "no free port on loopback for " + Name();
            return;
        }
        std::vector<std::string> args;
        if (kind == Kind::Vsftpd) {
            WriteVsftpdConfig();
            args = {m_state.file("vsftpd.conf")};
        } else {
            WriteProftpdConfig();
            args = {"-n", "-q", "-c", m_state.file("proftpd.conf")};
        }
        m_child.emplace_back(ChildProcess::execute(m_program, args));
        Eventually([this] { return !m_child.front().running() || Answers(); });
        if (!m_child.front().running())
            m_reason = Name() + " did not start unprivileged on loopback (status " +
                       std::to_string(m_child.front().wait()) + ")";
        else if (!Answers())
            m_reason = Name() + " did not answer on loopback";
    }
    ~DebianFtpServer() {
        if (!m_child.empty() && m_child.front().running()) {
            m_child.front().kill(SIGTERM);
            m_child.front().wait();
        }
    }
    DebianFtpServer(const DebianFtpServer&) = delete;
    DebianFtpServer& operator=(const DebianFtpServer&) = delete;

    bool Started() const { return m_reason.empty(); }
    const std::string& Reason() const { return m_reason; }
    std::string Name() const { return m_kind == Kind::Vsftpd ? "vsftpd" : "proftpd"; }
    // "127.0.0.1:port", the form a configuration's server takes.
    std::string Server() const { return "127.0.0.1:" + std::to_string(m_port); }
    // The folder served, by its absolute path.
    std::string Root() const { return m_state.file("root"); }
    std::string User() const { return m_kind == Kind::Vsftpd ? "anonymous" : "ann"; }
    std::string Password() const { return kPassword; }

private:
    static constexpr const char* kPassword = "s3cret-pw";
    // kPassword, hashed for proftpd's user file (SHA-512 crypt).
    static constexpr const char* kPasswordHash =
        "$6$vsmtest$far1D.GSB9F3YcA7lDYrO6pDJZobfHu2RiJE.eOugMHRk5t6As35fTc."
        "qoyUantNGSe9BySo7giBCPHrukNBh.";

    // The program on the PATH, else in the system's folders for servers.
    static std::string Find(const std::string& name) {
        std::string folders = "/usr/sbin:/usr/local/sbin";
        if (const char* path = std::getenv("PATH"))
            folders = std::string(path) + ":" + folders;
        std::stringstream list(folders);
        for (std::string folder; std::getline(list, folder, ':');) {
            const std::string candidate = folder + "/" + name;
            if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        return std::string();
    }

    static int FreeLoopbackPort() {
        vsm::platform::TcpListener listener;
        if (listener.listenOnLoopback(0, 1) != 0)
            return 0;
        return listener.port();
    }

    bool Answers() const {
        vsm::platform::TcpSocket probe;
        if (probe.connect("127.0.0.1", static_cast<uint16_t>(m_port), 1000) != 0)
            return false;
        char greeting[4] = {};
        return probe.receive(greeting, 3, 1000) == 3 && std::string(greeting) == "220";
    }

    void WriteVsftpdConfig() const {
        std::ofstream(m_state.file("vsftpd.conf"))
            << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" << m_port
            << "\nbackground=NO\nrun_as_launching_user=YES\nseccomp_sandbox=NO\n"
            << "anonymous_enable=YES\nno_anon_password=YES\nlocal_enable=NO\n"
            << "anon_root=" << Root() << "\nwrite_enable=YES\nanon_upload_enable=YES\n"
            << "anon_mkdir_write_enable=YES\nanon_other_write_enable=YES\n"
            << "anon_world_readable_only=NO\nconnect_from_port_20=NO\nport_enable=YES\n"
            << "xferlog_enable=NO\ndirmessage_enable=NO\n"
            << "secure_chroot_dir=" << m_state.path() << "\n";
    }

    void WriteProftpdConfig() const {
        const passwd* user = ::getpwuid(::getuid());
        const group* group = ::getgrgid(::getgid());
        const std::string userName = user ? user->pw_name : "nobody";
        const std::string groupName = group ? group->gr_name : "nogroup";
        std::ofstream(m_state.file("passwd")) << "ann:" << kPasswordHash << ":" << ::getuid() << ":"
                                              << ::getgid() << "::" << Root() << ":/bin/sh\n";
        std::ofstream(m_state.file("group")) << groupName << ":x:" << ::getgid() << ":\n";
        std::filesystem::permissions(m_state.file("passwd"),
                                     std::filesystem::perms::owner_read |
                                         std::filesystem::perms::owner_write);
        std::ofstream(m_state.file("proftpd.conf"))
            << "ServerName \"mirror\"\nServerType standalone\nDefaultServer on\n"
            << "DefaultAddress 127.0.0.1\nSocketBindTight on\nPort " << m_port
            << "\nUseIPv6 off\nUser " << userName << "\nGroup " << groupName << "\nPidFile "
            << m_state.file("proftpd.pid") << "\nScoreboardFile " << m_state.file("scoreboard")
            << "\nDelayTable none\nWtmpLog off\n"
            << "TransferLog none\nSystemLog " << m_state.file("system.log")
            << "\nAuthOrder mod_auth_file.c\nAuthUserFile " << m_state.file("passwd")
            << "\nAuthGroupFile " << m_state.file("group")
            << "\nRequireValidShell off\nRootLogin on\nUseReverseDNS off\nAllowOverwrite on\n";
    }

    Kind m_kind;
    TempFolder m_state;
    std::string m_program;
    std::string m_reason;
    int m_port = 0;
    std::vector<ChildProcess> m_child;
};

} // namespace vsm::test
