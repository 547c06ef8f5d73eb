/*
 * Turns the library's callbacks into lines of the host's record. Callbacks about objects and media
 * go through Ids and Media, which write the line and then run the hook; ownership callbacks go
 * through IdList, which runs no hook. The remaining ones build their line in place. Two of them
 * first ask the library for more than their arguments hold: the user at logon and the name of a
 * loaded session. Texts are percent-encoded, so each stays one word of its line.
 */
#include "tools/host/RecordingHost.h"

#include "apps/VesmarAPI.h"
#include "foundation/Memory.h"
#include "tools/host/HostText.h"
#include "tools/script/ScriptLine.h"

#include <memory>

void RecordingHost::Ids(const char* name, const CVesmarId& first, const CVesmarId& second) {
    // The line is written before the hook runs, so the callback is on record even when the hook
    // throws or causes further callbacks, whose lines then follow this one.
    m_record.Line(std::string(name) + " " + first.ToString() + " " + second.ToString());
    // Calling an empty std::function would throw std::bad_function_call, hence the test. What the
    // hook itself throws is not caught here and passes on to the caller of the callback.
    if (m_hook)
        m_hook(name, first);
}

void RecordingHost::Media(const char* name, const CVesmarId& assetId, RendClassType renderClass,
                          const std::string& rest) {
    // The rendering class is written as its number. The rest is appended as it is, so a caller
    // that passes one starts it with a blank.
    m_record.Line(std::string(name) + " " + assetId.ToString() + " " + std::to_string(renderClass) +
                  rest);
    if (m_hook)
        m_hook(name, assetId);
}

void RecordingHost::IdList(const char* name, int32_t count, const CVesmarId* ids,
                           const CVesmarId& user) {
    // The user comes first and the count before the ids, so a reader knows how many words follow:
    // two ids give "NAME USER 2 ID ID".
    std::string line = std::string(name) + " " + user.ToString() + " " + std::to_string(count);
    // With a null array the line still carries the count but no ids; a zero or negative count adds
    // none either.
    for (int32_t i = 0; ids && i < count; ++i)
        line += std::string(" ") + ids[i].ToString();
    m_record.Line(line);
}

void RecordingHost::OnPostComplete(int32_t result) {
    m_record.Line("OnPostComplete " + HexCode(result));
}

void RecordingHost::OnLoggedOff(const char* reason) {
    // A null reason is written like an empty one: the line ends after the blank.
    m_record.Line("OnLoggedOff " + vsm::tools::PercentEncode(reason ? reason : ""));
}

void RecordingHost::OnLoggedOn(int32_t reserved) {
    // The library has set the local user before this call: the line names the
    // user as the logon reported it ("user NUMBER NAME").
    std::string line = "OnLoggedOn " + std::to_string(reserved);
    // A library exception from these queries becomes part of the line instead of leaving the
    // callback. The calls come before the text is appended, so the line has either the user or the
    // "user throw" words, not both. Other exception types pass through.
    try {
        // Without a services object the line ends after the reserved number.
        if (IVsmServices* services = GetVsmServices()) {
            const CVesmarId user = services->GetUserId();
            char* name = services->GetUserNameCopy();
            const CVsmAllocHolder holder(name);
            line += " user " + std::to_string(user.GetD4()) + " " +
                    vsm::tools::PercentEncode(name ? name : "");
        }
    } catch (const CVsmException& failure) {
        line += " user throw " + ExceptionText(failure);
    }
    m_record.Line(line);
}

void RecordingHost::OnReserved() {
    m_record.Line("OnReserved");
}

void RecordingHost::OnEnterSession() {
    m_record.Line("OnEnterSession");
}

void RecordingHost::OnLeaveSession() {
    m_record.Line("OnLeaveSession");
}

void RecordingHost::OnStudioProjectCreated() {
    m_record.Line("OnStudioProjectCreated");
}

void RecordingHost::OnStudioProjectDeleted() {
    m_record.Line("OnStudioProjectDeleted");
}

void RecordingHost::OnMediaDownloaded(const CVesmarId& assetId, RendClassType renderClass) {
    Media("OnMediaDownloaded", assetId, renderClass);
}

void RecordingHost::OnMediaDownloadFailed(const CVesmarId& assetId, RendClassType renderClass,
                                          int32_t error, const char* text) {
    // Adds two words after the rendering class, the error in hexadecimal and the text; a null text
    // counts as empty.
    Media("OnMediaDownloadFailed", assetId, renderClass,
          " " + HexCode(error) + " " + vsm::tools::PercentEncode(text ? text : ""));
}

void RecordingHost::OnMediaCompressed(const CVesmarId& assetId, RendClassType renderClass) {
    Media("OnMediaCompressed", assetId, renderClass);
}

void RecordingHost::OnMediaCompressFailed(const CVesmarId& assetId, RendClassType renderClass,
                                          const CVsmNonFatalException& failure) {
    // ExceptionText yields two words, so the line ends with the class name and the code.
    Media("OnMediaCompressFailed", assetId, renderClass, " " + ExceptionText(failure));
}

void RecordingHost::OnMediaDecompressed(const CVesmarId& assetId, RendClassType renderClass) {
    Media("OnMediaDecompressed", assetId, renderClass);
}

void RecordingHost::OnMediaDecompressFailed(const CVesmarId& assetId, RendClassType renderClass,
                                            const CVsmNonFatalException& failure) {
    Media("OnMediaDecompressFailed", assetId, renderClass, " " + ExceptionText(failure));
}

void RecordingHost::OnBeginDataNotifications(int32_t count) {
    m_record.Line("OnBeginDataNotifications " + std::to_string(count));
}

void RecordingHost::OnEndDataNotifications() {
    m_record.Line("OnEndDataNotifications");
}

void RecordingHost::OnSessionDownloadFailed(int32_t error) {
    m_record.Line("OnSessionDownloadFailed " + HexCode(error));
}

// The locator's content is not recorded, only that the call came.
void RecordingHost::OnFileLocator(CVsmFileLocator) {
    m_record.Line("OnFileLocator");
}

void RecordingHost::OnSessionLoaded(IVsmSessionInfo* info) {
    // A lone "-" marks a null info; a real session has two fields here, its number and its name.
    if (!info) {
        m_record.Line("OnSessionLoaded -");
        return;
    }
    // The name is a copy that this method has to give back with VsmDeallocate. The unique_ptr does
    // so on every way out, also when building the line throws, and skips the call for a null name.
    std::unique_ptr<char, void (*)(char*)> name(info->GetSessionNameCopy(),
                                                [](char* text) { VsmDeallocate(text); });
    m_record.Line("OnSessionLoaded " + std::to_string(info->GetSessionId()) + " " +
                  vsm::tools::PercentEncode(name ? name.get() : ""));
}

void RecordingHost::OnLoadSessionFailed(int32_t error) {
    m_record.Line("OnLoadSessionFailed " + HexCode(error));
}

void RecordingHost::OnLoadSessionRequest(int32_t request) {
    m_record.Line("OnLoadSessionRequest " + std::to_string(request));
}

void RecordingHost::OnPermissionsChanged(PermissionLevel level, int32_t userId, int32_t sessionId) {
    // All three values are written as decimal numbers, in the order of the arguments.
    m_record.Line("OnPermissionsChanged " + std::to_string(level) + " " + std::to_string(userId) +
                  " " + std::to_string(sessionId));
}

void RecordingHost::OnOwnershipChanged(int32_t count, const CVesmarId* ids,
                                       const CVesmarId& owner) {
    // The owner is the callback's last argument but the first word after the name in the line.
    IdList("OnOwnershipChanged", count, ids, owner);
}

void RecordingHost::OnOwnershipRequested(int32_t count, const CVesmarId* ids,
                                         const CVesmarId& requester) {
    IdList("OnOwnershipRequested", count, ids, requester);
}

void RecordingHost::OnAssetNewRendering(const CVesmarId& assetId, RendClassType renderClass) {
    Media("OnAssetNewRendering", assetId, renderClass);
}

void RecordingHost::OnAssetMediaAvailable(const CVesmarId& assetId, RendClassType renderClass) {
    Media("OnAssetMediaAvailable", assetId, renderClass);
}
