#pragma once

#include "platform/ftp/FtpClient.h"
#include "transport/FtpWrapper.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

// The connection to the user's cache mirror, an ordinary FTP server: it logs
// on with the active cache mirror's credentials, creates and enters the
// session's folder (configured path / project folder / session folder) and
// moves files there through the same operations as the media-server client.
class CCacheMirrorConnection : public CFtpWrapper {
public:
    static constexpr uint16_t kDefaultPort = 21;

    CCacheMirrorConnection() = default;
    ~CCacheMirrorConnection() override;

    // 0; 0x84140100 without an active mirror or when the logon fails;
    // 0x88040114 when the session folder cannot be made or entered.
    int32_t FtpConnect();
    bool CreateDirectories();
    bool MoveToWorkingDir();
    const std::string& GetWorkingDirectory() const { return m_szWorkingDirectory; }

    // Answered from one listing of the working directory per connection
    // (none when it failed), kept up to date with what this connection
    // stores and renames.
    bool IsMediaAvailable(const std::string& name) override;
    uint64_t GetRemoteFileSize(const std::string& name) override;
    bool RenameFile(const std::string& from, const std::string& to) override;
    // The listing behind IsMediaAvailable failed (the mirror did not answer).
    bool ListingFailed() const { return m_listingFailed; }
    // Deletes a file of the working directory; false when the mirror refused.
    bool DeleteFile(const std::string& name);

    void Disconnect() override;
    void ForcefulDisconnect() override;
    void SendSTOR(const std::string& name) override;
    void SendAPPE(const std::string& name) override;
    int32_t SendRETR(const std::string& name, int64_t offset) override;
    size_t SendChunk(const void* bytes, size_t count) override;
    size_t RcvChunk(void* buffer, size_t room) override;
    int32_t CloseRemoteFile() override;

    // A folder name other users chose, made one harmless component: "/", "\"
    // and control characters become "_", and so do "." and "..".
    static std::string SafeFolderName(const std::string& name);

private:
    vsm::platform::FtpClient m_client;
    std::string m_projectPath;
    std::string m_szWorkingDirectory;
    std::optional<std::set<std::string>> m_listing;
    bool m_listingFailed = false;
};
