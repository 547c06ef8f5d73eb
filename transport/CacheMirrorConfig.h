#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

// Byte-wise comparison with letters folded to one case: names and labels that
// differ only in case are listed once.
struct LessNoCase {
    bool operator()(const std::string& left, const std::string& right) const;
};
using NoCaseSet = std::set<std::string, LessNoCase>;

// One cache-mirror configuration: an FTP server, a folder on it, the logon,
// and the sessions assigned to it with their labels ("project : session").
// The name "WAN Sessions" means: do not mirror.
//
// Stored form, every Ln the byte length of the text after it in decimal:
//   "{" L1 "," name "," L2 "," server "," L3 "," path "," L4 "," user ","
//   L5 "," password "," N  then N times  "," Lk "," key "," Lv "," label  "}"
// The password is kept as it is: the preference database is private (0600).
class CCacheMirrorConfig {
public:
    static constexpr const char* kWanSessions = "WAN Sessions";

    std::string GetName() const { return m_name; }
    std::string GetServer() const { return m_server; }
    std::string GetPath() const { return m_path; }
    std::string GetUserName() const { return m_userName; }
    std::string GetPassword() const { return m_password; }
    void SetName(const std::string& name) { m_name = name; }
    void SetServer(const std::string& server) { m_server = server; }
    void SetPath(const std::string& path) { m_path = path; }
    void SetUserName(const std::string& userName) { m_userName = userName; }
    void SetPassword(const std::string& password) { m_password = password; }

    bool IsWanSessions() const { return m_name == kWanSessions; }

    void AddSession(int32_t session, const std::string& label) { m_sessions[session] = label; }
    void RemoveSession(int32_t session) { m_sessions.erase(session); }
    bool HasSession(int32_t session) const { return m_sessions.count(session) != 0; }
    std::string GetSessionLabel(int32_t session) const;
    // The lowest session number with exactly that label; 0 when none has it.
    int32_t FindSession(const std::string& label) const;
    void GetSessionLabels(NoCaseSet& labels) const;

    std::string Serialize() const;
    // Reads one record at position, which it advances; null at the end of the
    // text or when the record is cut short (position then undefined).
    static std::shared_ptr<CCacheMirrorConfig> ReadCacheMirrorConfig(const std::string& text,
                                                                     size_t& position);

private:
    std::string m_name;
    std::string m_server;
    std::string m_path;
    std::string m_userName;
    std::string m_password;
    std::map<int32_t, std::string> m_sessions;
};
