/*
 * Runs a session's file transfers against the FTP server named by the active mirror. FtpConnect
 * comes first: it logs on, then makes and enters the session folder, and later calls name files
 * relative to it. A transfer opens with one of the Send commands, moves its data through SendChunk
 * or RcvChunk and ends with CloseRemoteFile. Those opening and chunk calls report failure by
 * exception, while connecting, renaming and deleting report it by return value.
 */
#include "transport/CacheMirrorConnection.h"

#include "foundation/ErrorCodes.h"
#include "foundation/LogScope.h"
#include "transport/ActiveCacheMirror.h"
#include "transport/FtpFailure.h"
#include "transport/NetworkPrefs.h"

#include <algorithm>
#include <cerrno>

namespace {

// "host" or "host:port".
void SplitServer(const std::string& server, std::string& host, uint16_t& port) {
    // The last colon splits the text, but only when a port from 1 to 65535 follows; otherwise the
    // whole text stays the host, with the default port. "host:2121" gives "host" and 2121,
    // "host:70000" stays whole with port 21.
    const size_t colon = server.rfind(':');
    host = server;
    port = CCacheMirrorConnection::kDefaultPort;
    if (colon == std::string::npos)
        return;
    const std::string digits = server.substr(colon + 1);
    // Five digits at most keep stoi within the range of int, so it cannot throw; the check after
    // it drops 0 and 65536 to 99999.
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return;
    const int value = std::stoi(digits);
    if (value <= 0 || value > 65535)
        return;
    host = server.substr(0, colon);
    port = static_cast<uint16_t>(value);
}

// A server may answer a name listing with paths, while files are looked up by bare name: "a/b/x"
// gives "x", and "x" stays "x".
std::string LastComponent(const std::string& name) {
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

} // namespace

CCacheMirrorConnection::~CCacheMirrorConnection() {
    m_client.quit();
}

std::string CCacheMirrorConnection::SafeFolderName(const std::string& name) {
    if (name == "." || name == "..")
        return "_";
    std::string safe = name;
    // Each replaced character becomes one underscore, so "a/b" gives "a_b". The cast keeps bytes
    // from 0x80 up, as in UTF-8 names, from counting as negative and so as control characters
    // where char is signed.
    for (char& c : safe)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '_';
    return safe;
}

int32_t CCacheMirrorConnection::FtpConnect() {
    CLogScope scope(LOG_SOURCE_SCOM, "CCacheMirrorConnection::FtpConnect");
    // The local pointer keeps this configuration alive to the end of the call, even if another one
    // becomes active meanwhile.
    const std::shared_ptr<CCacheMirrorConfig> mirror = GetActiveCacheMirror();
    if (!mirror)
        return VSM_E_CONNECTION;
    std::string host;
    uint16_t port = kDefaultPort;
    SplitServer(mirror->GetServer(), host, port);
    const auto prefs = GetNetworkPrefs();
    m_client.setStopDescriptor(m_cancel.descriptor());
    const int error = m_client.connect(
        host, port, static_cast<int>(CNetworkPrefs::Milliseconds(prefs->m_connectTimeout)));
    // A mirror is a server near by: one that keeps silent as long as the
    // media server may is gone, and the media server serves instead.
    const uint32_t seconds = std::min(prefs->m_rcvTimeout.load(), prefs->m_mediadRspTimeout.load());
    // The shorter of the two limits applies: with 120 and 30 seconds the mirror gets 30.
    m_client.setTimeout(static_cast<int>(CNetworkPrefs::Milliseconds(seconds)));
    if (error != 0 || !m_client.login(mirror->GetUserName(), mirror->GetPassword())) {
        VSM_LOG(LOG_LEVEL_ERROR, "Error in FtpConnect, # " << m_client.lastReply());
        m_client.quit();
        return VSM_E_CONNECTION;
    }
    // Only the two folder names are cleaned, as the configured path may hold slashes of its own.
    // Path "/cache", project "P(ann)" and session "S(bob)" give "/cache/P(ann)/S(bob)".
    m_projectPath = mirror->GetPath() + "/" + SafeFolderName(GetMirrorProjectFolder());
    m_szWorkingDirectory = m_projectPath + "/" + SafeFolderName(GetMirrorSessionFolder());
    VSM_LOG(LOG_LEVEL_ERROR, "m_szWorkingDirectory is " << m_szWorkingDirectory);
    if (!CreateDirectories() || !MoveToWorkingDir())
        return VSM_E_FTP_TRANSACTION;
    return 0;
}

bool CCacheMirrorConnection::CreateDirectories() {
    CLogScope scope(LOG_SOURCE_SCOM, "CCacheMirrorConnection::CreateDirectories");
    // The result is ignored because the project folder may exist already; if it is really missing,
    // the session folder cannot be made or entered and the failure shows there.
    m_client.makeDirectory(m_projectPath);
    if (m_client.makeDirectory(m_szWorkingDirectory))
        return true;
    // Copied before changeDirectory brings a reply of its own, so that the log shows why the
    // creation was refused.
    const std::string refusal = m_client.lastReply();
    if (refusal.find("File exists") != std::string::npos)
        return true;
    // Some servers refuse an existing folder in other words (vsftpd: "550
    // Create directory operation failed."): the folder may be there all the
    // same, which entering it tells.
    if (m_client.changeDirectory(m_szWorkingDirectory))
        return true;
    VSM_LOG(LOG_LEVEL_ERROR, refusal);
    return false;
}

bool CCacheMirrorConnection::MoveToWorkingDir() {
    return m_client.changeDirectory(m_szWorkingDirectory);
}

bool CCacheMirrorConnection::IsMediaAvailable(const std::string& name) {
    // Only an unset listing is fetched; a set but empty one is an answer already. The lookup at
    // the end compares names exactly, case included.
    if (!m_listing) {
        ClearCancel();
        std::vector<std::string> names;
        const bool listed = m_client.listNames(m_szWorkingDirectory, names);
        // A failed listing counts as an empty folder for this connection:
        // asked again for every file, a stalling mirror would make each wait
        // out the time-out before the media server serves it.
        m_listing.emplace();
        m_listingFailed = !listed;
        if (!listed) {
            CLogScope scope(LOG_SOURCE_SCOM, "CCacheMirrorConnection::IsMediaAvailable");
            VSM_LOG(LOG_LEVEL_ERROR, "Get last error returned " << m_client.lastReply());
            return false;
        }
        for (const std::string& listed : names)
            m_listing->insert(LastComponent(listed));
    }
    return m_listing->count(name) > 0;
}

uint64_t CCacheMirrorConnection::GetRemoteFileSize(const std::string& name) {
    const int64_t size = m_client.size(name);
    // A negative size becomes 0, so 0 can mean an empty file as well as no size obtained.
    return size < 0 ? 0 : static_cast<uint64_t>(size);
}

bool CCacheMirrorConnection::RenameFile(const std::string& from, const std::string& to) {
    if (!m_client.rename(from, to))
        return false;
    // With no listing yet there is nothing to correct: the first one fetched will show the new
    // name.
    if (m_listing) {
        m_listing->erase(from);
        m_listing->insert(to);
    }
    return true;
}

bool CCacheMirrorConnection::DeleteFile(const std::string& name) {
    // FTP replies have three digits and the 2xx group means success: 250 / 100 is 2, 550 / 100 is
    // 5.
    if (m_client.command("DELE " + name) / 100 != 2)
        return false;
    if (m_listing)
        m_listing->erase(name);
    return true;
}

void CCacheMirrorConnection::Disconnect() {
    m_client.quit();
}

void CCacheMirrorConnection::ForcefulDisconnect() {
    // The order matters: quit is to run under the zero time-out, not the one set while connecting.
    m_client.setTimeout(0);
    m_client.quit();
}

void CCacheMirrorConnection::SendSTOR(const std::string& name) {
    ClearCancel();
    if (!m_client.beginStore(name, false))
        throw CFtpFailure("Permission to STOR denied");
    // The name is entered once the store has begun, before any data is sent, so IsMediaAvailable
    // can answer true during the upload.
    if (m_listing)
        m_listing->insert(name);
}

void CCacheMirrorConnection::SendAPPE(const std::string& name) {
    ClearCancel();
    if (!m_client.beginStore(name, true))
        throw CFtpFailure("Permission to APPE denied");
}

// The result is 0 on every return; a refusal arrives as an exception.
int32_t CCacheMirrorConnection::SendRETR(const std::string& name, int64_t offset) {
    ClearCancel();
    if (!m_client.beginRetrieve(name, offset))
        throw CFtpFailure("Permission to RETR denied.");
    return 0;
}

size_t CCacheMirrorConnection::SendChunk(const void* bytes, size_t count) {
    const ssize_t sent = m_client.sendData(bytes, count);
    // Tested before the general negative case, so that a cancelled transfer carries its own
    // message.
    if (sent == -ECANCELED)
        throw CFtpFailure("Transfer cancelled");
    if (sent < 0)
        throw CFtpFailure("Socket exception in CFtpWrapper::SendChunk");
    return static_cast<size_t>(sent);
}

size_t CCacheMirrorConnection::RcvChunk(void* buffer, size_t room) {
    const ssize_t got = m_client.receiveData(buffer, room);
    if (got == -ECANCELED)
        throw CFtpFailure("Transfer cancelled");
    // A receive error throws another type than SendChunk does for a send error.
    if (got < 0)
        throw CFtpBareFailure{"BALLS!"};
    return static_cast<size_t>(got);
}

int32_t CCacheMirrorConnection::CloseRemoteFile() {
    ClearCancel();
    return m_client.endTransfer() ? 0 : VSM_E_UNKNOWN;
}
