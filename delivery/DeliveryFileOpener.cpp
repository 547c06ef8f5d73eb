/*
 * Routes a file given to the program to one of the host's actions: resuming a send, receiving by
 * key, opening the login dialog or showing a message. The state tag counts only when the path
 * names the program's own state file; otherwise a key is searched for. Both resume paths read and
 * decode the record before MayResume, so the user is not asked about a broken one.
 */
#include "delivery/DeliveryFileOpener.h"

#include "delivery/StateFile.h"
#include "foundation/Preferences.h"
#include "persistence/KeyTextScanner.h"

#include <sys/stat.h>

namespace {

constexpr const char* kUnableToResume = "Unable to resume delivery";

bool IsFolder(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The key when the whole text is one, in lower case.
bool IsWholeKey(const std::string& text, std::string& key) {
    // The length check comes first because FindKey also finds a key inside longer text. On failure
    // key is left untouched.
    CKeyTextScanner scanner;
    std::string found;
    if (text.size() != kDeliveryKeyLength ||
        !scanner.FindKey(text.data(), static_cast<uint32_t>(text.size()), found))
        return false;
    key = found;
    return true;
}

} // namespace

bool IsAutoResumeEnabled() {
    CPreferences* preferences = GetPreferences();
    // Missing preferences and an unset value both count as off.
    return preferences && preferences->GetLong("VesmarControl", "auto resume", 0) != 0;
}

void CDeliveryFileOpener::OpenDeliveryFile(const std::string& path) {
    std::string head;
    if (ReadFileHead(path, kDeliveryFileHeadBytes, head) && IsStateFile(path)) {
        switch (DeliveryStateTag(head)) {
        case kSendStateTag:
            ResumeSend(path);
            return;
        case kReceiveStateTag:
            ResumeReceive(path);
            return;
        default:
            // A state file with another tag falls through to the key search, like a ticket.
            break;
        }
    }
    CKeyTextScanner scanner;
    std::string key;
    if (!scanner.FindKey(head.data(), static_cast<uint32_t>(head.size()), key)) {
        m_host.ShowLoginDialog(kConnectPageReceiveDelivery);
        return;
    }
    m_host.ShowConnecting();
    m_host.ReceiveByKey({key, std::string(), false});
}

void CDeliveryFileOpener::ResumeSend(const std::string& path) {
    std::string bytes;
    DeliverySendState state;
    if (!ReadOwnRecord(path, bytes) || !DecodeSendState(bytes, state)) {
        ShowUnableToResume();
        return;
    }
    if (!MayResume())
        return;
    m_host.ResumeSend(state);
}

void CDeliveryFileOpener::ResumeReceive(const std::string& path) {
    std::string bytes;
    DeliveryReceiveState state;
    std::string key;
    if (!ReadOwnRecord(path, bytes) || !DecodeReceiveState(bytes, state) ||
        !IsWholeKey(state.key, key)) {
        ShowUnableToResume();
        return;
    }
    if (!MayResume())
        return;
    // The recorded folder may have disappeared since the interruption. The state file is not
    // deleted on this path.
    if (!IsFolder(state.downloadLocation)) {
        m_host.ShowLoginDialog(kConnectPageLogon);
        return;
    }
    m_host.ShowConnecting();
    m_host.ReceiveByKey({key, state.downloadLocation, true});
}

bool CDeliveryFileOpener::ReadOwnRecord(const std::string& path, std::string& bytes) {
    // ReadStateFile takes no path, so without the check another file's path would yield the state
    // file's record.
    return IsStateFile(path) && ReadStateFile(bytes);
}

bool CDeliveryFileOpener::MayResume() {
    if (IsAutoResumeEnabled() || m_host.ConfirmResume())
        return true;
    DeleteStateFile();
    m_host.ShowLoginDialog(kConnectPageLogon);
    return false;
}

void CDeliveryFileOpener::ShowUnableToResume() {
    m_host.ShowMessage(kUnableToResume, "");
}
