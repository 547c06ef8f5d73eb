#include "delivery/state/DeliveryFileOpener.h"

#include "delivery/packing/DeliveryScript.h"
#include "delivery/packing/DownloadFolder.h"
#include "delivery/packing/LocalPathParts.h"
#include "delivery/state/ArrivedReceive.h"
#include "delivery/state/DeliveryKeys.h"
#include "delivery/state/StateFile.h"
#include "foundation/Folders.h"
#include "foundation/Preferences.h"
#include "persistence/KeyTextScanner.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kUnableToResume = "Unable to resume delivery";

// Why a resumed receive cannot go on into its folder; empty when it can.
std::string FolderGoneText(const std::string& path, const std::string& key) {
    struct stat info {};
    std::string reason;
    if (path.empty())
        reason = "is not named";
    else if (IsClaimedFolder(path) &&
             ::stat(vsm::delivery::ParentFolderOf(path.substr(0, path.size() - 1)).c_str(),
                    &info) == 0 &&
             S_ISDIR(info.st_mode))
        return {}; // stopped as it made its folder, which it makes again when gone
    else if (HoldsSingleFileWork(path, GetDeliveryTicket(FoldDeliveryKey(key))))
        return {}; // a delivery of one file, its work files beside its place
    else if (::lstat(path.c_str(), &info) != 0)
        reason = std::string("is gone (") + std::strerror(errno) + ")";
    // A link put in its place leads elsewhere: never written through.
    else if (S_ISLNK(info.st_mode))
        reason = "was replaced by a link";
    else if (!S_ISDIR(info.st_mode))
        reason = "is not a folder";
    else
        return {};
    return std::string(kUnableToResume) + ": the folder \"" + path + "\" it was receiving into " +
           reason + ".  The interrupted delivery is kept until that folder is there again.";
}

std::string KeptForLaterText(std::string kept) {
    if (!kept.empty())
        kept[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(kept[0])));
    return kept + " is kept for later; nothing of it was deleted.  Start VesmarControl again "
                  "without a ticket to resume it or abandon it.  No other delivery can be sent "
                  "or received until then.";
}

// Removes what an interrupted receive into location wrote, found by its
// spool: in the delivery's folder, or in the work folder beside the one
// file that took that folder's place. The user's own files stay.
void RemoveInterruptedReceive(const std::string& location, const std::string& ticket) {
    if (location.empty())
        return;
    // Its name begins with the sender's name, which a numbered delivery
    // folder no longer shows: the ticket's part of it tells.
    const std::string spoolEnd = ReceiveSpoolFileName({}, ticket);
    const std::string partialEnd = PartialSpoolPath(spoolEnd);
    std::string place = location;
    while (place.size() > 1 && place.back() == '/')
        place.pop_back();
    for (const std::string& folder : {place, SingleFileWorkFolder(place)}) {
        DIR* listing = ::opendir(folder.c_str());
        if (!listing)
            continue;
        std::string spoolName;
        while (const dirent* entry = ::readdir(listing)) {
            std::string name = entry->d_name;
            if (name.ends_with(partialEnd))
                name.resize(name.size() - (partialEnd.size() - spoolEnd.size()));
            struct stat info {};
            if (name.size() > spoolEnd.size() && name.ends_with(spoolEnd) &&
                ::lstat((folder + "/" + entry->d_name).c_str(), &info) == 0 &&
                S_ISREG(info.st_mode)) {
                spoolName = name;
                break;
            }
        }
        ::closedir(listing);
        if (!spoolName.empty()) {
            const size_t slash = place.find_last_of('/');
            RemoveReceivedFiles(folder + "/", folder + "/" + spoolName,
                                slash == std::string::npos ? place : place.substr(slash + 1));
            return;
        }
    }
    // Stopped as it made its folder: nothing of it is in there. Fails, as it
    // should, when anything is.
    if (IsClaimedFolder(location))
        ::rmdir(place.c_str());
}

// The key when the whole text is one, in lower case.
bool IsWholeKey(const std::string& text, std::string& key) {
    CKeyTextScanner scanner;
    std::string found;
    if (text.size() != kDeliveryKeyLength ||
        !scanner.FindKey(text.data(), static_cast<uint32_t>(text.size()), found))
        return false;
    key = found;
    return true;
}

// Why a file given to receive from could not be read, in the user's words.
std::string UnreadableTicketText(const std::string& path) {
    struct stat info {};
    const std::string reason = ::stat(path.c_str(), &info) != 0 ? std::strerror(errno)
                               : !S_ISREG(info.st_mode)         ? "it is not a file"
                                                                : "it cannot be opened";
    return "The delivery ticket \"" + path + "\" cannot be read: " + reason + ".";
}

std::string NotATicketText(const std::string& path) {
    return "\"" + path + "\" is not a delivery ticket: it holds no delivery key.";
}

} // namespace

bool IsAutoResumeEnabled() {
    CPreferences* preferences = GetPreferences();
    return preferences && preferences->GetLong("VesmarControl", "auto resume", 0) != 0;
}

void CDeliveryFileOpener::OpenDeliveryFile(const std::string& path) {
    // A state file held by a running delivery is that delivery's, never an
    // interrupted one; and a receive would replace it.
    if (!m_host.HoldDeliveryLock())
        return;
    std::string head;
    const bool read = ReadFileHead(path, kDeliveryFileHeadBytes, head);
    const bool own = IsStateFile(path);
    if (own && read) {
        switch (DeliveryStateTag(head)) {
        case kSendStateTag:
            ResumeSend(path);
            return;
        case kReceiveStateTag:
            ResumeReceive(path);
            return;
        default:
            break;
        }
    }
    // Our own file without a record we wrote would stop every later start
    // the same way: it is set aside unless it holds a key.
    if (!read) {
        if (own)
            SetAsideDamaged();
        else
            m_host.ShowTicketUnusable(UnreadableTicketText(path));
        return;
    }
    CKeyTextScanner scanner;
    std::string key;
    if (!scanner.FindKey(head.data(), static_cast<uint32_t>(head.size()), key)) {
        if (own)
            SetAsideDamaged();
        else
            m_host.ShowTicketUnusable(NotATicketText(path));
        return;
    }
    m_host.ShowConnecting();
    m_host.ReceiveByKey({key, std::string(), false});
}

void CDeliveryFileOpener::ResumeSend(const std::string& path) {
    std::string bytes;
    DeliverySendState state;
    if (!ReadOwnRecord(path, kSendStateTag, bytes))
        return;
    if (!DecodeSendState(bytes, state)) {
        SetAsideDamaged();
        return;
    }
    if (!MayResume("an interrupted send of \"" + state.sourcePath + "\"", [&state] {
            CDeliveryScript::RemoveSendFiles(state.spoolPath, state.scriptPath);
        }))
        return;
    m_host.ResumeSend(state);
}

void CDeliveryFileOpener::ResumeReceive(const std::string& path) {
    std::string bytes;
    DeliveryReceiveState state;
    std::string key;
    if (!ReadOwnRecord(path, kReceiveStateTag, bytes))
        return;
    if (!DecodeReceiveState(bytes, state) || !IsWholeKey(state.key, key)) {
        SetAsideDamaged();
        return;
    }
    // Arrived whole before the stop, it has nothing to ask about: the
    // controller finishes what its end left undone.
    if (FindArrivedReceive()) {
        m_host.ReceiveByKey({key, state.downloadLocation, true});
        return;
    }
    if (!MayResume("an interrupted receive into \"" + state.downloadLocation + "\"",
                   [&state, &key] {
                       RemoveInterruptedReceive(state.downloadLocation,
                                                GetDeliveryTicket(FoldDeliveryKey(key)));
                   }))
        return;
    // The state file stays: the user may make the folder again.
    if (const std::string gone = FolderGoneText(state.downloadLocation, state.key); !gone.empty()) {
        m_host.ShowTicketUnusable(gone);
        return;
    }
    m_host.ShowConnecting();
    m_host.ReceiveByKey({key, state.downloadLocation, true});
}

bool CDeliveryFileOpener::ReadOwnRecord(const std::string& path, uint32_t tag, std::string& bytes) {
    // Another file, or a record of the other kind, is not this resume's to
    // judge, let alone to set aside.
    if (!IsStateFile(path) || (ReadStateFile(bytes) && DeliveryStateTag(bytes) != tag)) {
        m_host.ShowMessage(kUnableToResume, "");
        return false;
    }
    return true;
}

bool CDeliveryFileOpener::MayResume(const std::string& kept,
                                    const std::function<void()>& removeWork) {
    if (IsAutoResumeEnabled())
        return true;
    switch (m_host.ConfirmResume()) {
    case ResumeChoice::Resume:
        return true;
    case ResumeChoice::Abandon:
        // After the state file: a stop in between leaves files nothing
        // resumes, never a record without them.
        DeleteStateFile();
        if (removeWork)
            removeWork();
        m_host.ShowLoginDialog(kConnectPageLogon);
        return false;
    case ResumeChoice::Keep:
        break;
    }
    // Its keys may live nowhere else: only an answer of the user drops it.
    m_host.KeepForLater(KeptForLaterText(kept));
    return false;
}

void CDeliveryFileOpener::SetAsideDamaged() {
    m_host.ShowMessage(kUnableToResume, "");
    // Left in place it would stop every later start the same way.
    if (!SetAsideStateFile())
        DeleteStateFile();
    m_host.StartWithoutStateFile();
}
