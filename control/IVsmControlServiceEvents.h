#pragma once

#include "foundation/IVsmSessionInfo.h"
#include "foundation/VsmUserInfo.h"

#include <cstdint>
#include <string>

class CPersistentMemoryBuffer;

// The user-interface side of the server events in collaboration mode, called
// by the services events stub on the thread that raised the event. What an
// event does to windows is handed to the user-interface thread, in call order,
// so no server thread ever waits for the user. The two cache-mirror dialogs
// are the exception: their choice is read when the event returns, so the stub
// runs those events on the user-interface thread and waits for them there.
// The 46 operations are in the order of the interface's table; OnRemoteLogoff
// follows them.
class IVsmControlServiceEvents {
public:
    virtual void OnChatText(const std::string& line) = 0;
    virtual void OnPrivateChatText(int32_t userNumber, const std::string& line) = 0;
    virtual void OnUserJoined(const CVsmUserInfo& user) = 0;
    virtual void OnUserLeft(int32_t userNumber) = 0;
    virtual void OnLoggedOff(const std::string& reason) = 0;
    virtual void OnPostStart() = 0;
    virtual void OnPostComplete(int32_t result) = 0;
    virtual void OnDownloadStart(bool wholeSession) = 0;
    virtual void OnDownloadEnd(bool wholeSession) = 0;
    virtual void OnMessagesAvailable(int32_t count) = 0;
    virtual void OnPaused() = 0;
    virtual void OnResumed() = 0;
    virtual void OnOpenUrl(const std::string& url) = 0;
    virtual void OnNamedUrl(const std::string& name, const std::string& url) = 0;
    virtual void OnSessionLeft() = 0;
    virtual int32_t OnConnectionLost(int32_t error) = 0;
    virtual bool OnServerMessage(const std::string& text, const std::string& url,
                                 bool okCancel) = 0;
    virtual void OnStatusText(const std::string& text, bool busy) = 0;
    virtual int32_t OnConnectionState(int32_t stage) = 0;
    virtual int32_t OnLogonFailed(int32_t error) = 0;
    virtual void SetCriticalOperation(bool critical) = 0;
    // On the user-interface thread; the choice is saved when it returns.
    virtual void ChooseCacheMirrorConfig(int32_t sessionId, const std::string& first,
                                         const std::string& second) = 0;
    // True when the user is asked for the key (the caller then waits for the
    // answer); false when no key is needed.
    virtual bool OnSessionKeyNeeded(const std::string& keyCheckValue) = 0;
    // On the user-interface thread, as the choice above.
    virtual void OnCacheMirrorError(int32_t sessionId, int32_t error) = 0;
    virtual void OnCreateProjectFolderFailed(int32_t error) = 0;
    // The browser takes the view file at path.
    virtual void OnFileSystemView(const char* path, const char* name, bool secure) = 0;
    virtual void RequestLoadSessionWithFolderAndFormat(int32_t folderId, int32_t itemId,
                                                       int32_t sampleRate, int32_t bitDepth,
                                                       const std::string& caption) = 0;
    virtual void RequestLoadSessionWithFormat(int32_t sampleRate, int32_t bitDepth,
                                              const std::string& caption) = 0;
    virtual void RequestLoadSessionWithFolder(int32_t folderId, int32_t itemId,
                                              const std::string& caption) = 0;
    virtual void RequestLoadSession(const std::string& caption) = 0;
    virtual void RequestCreateSession(const std::string& nameText, int32_t unusedA, int32_t unusedB,
                                      int32_t unusedC, const std::string& caption) = 0;
    virtual void RequestEditPermissions(const std::string& caption) = 0;
    virtual void OnLoadSessionFailed(int32_t error, const std::string& text, int32_t sessionId) = 0;
    virtual void OnFileSystemViewFailed(int32_t error, int32_t folderId) = 0;
    virtual void UseSessionRequests() = 0;
    virtual void OnSessionLoaded(IVsmSessionInfo* info) = 0;
    virtual void RequestVesmarPrefs() = 0;
    virtual int32_t OnReconnecting() = 0;
    virtual void ResetProgress() = 0;
    virtual int32_t OnReconnectFailed(int32_t delaySeconds) = 0;
    // The buffer stays the caller's.
    virtual void OnPermissions(CPersistentMemoryBuffer* permissions) = 0;
    virtual void OnGetPermissionsFailed(int32_t error) = 0;
    virtual void OnSetPermissionsFailed(int32_t error) = 0;
    // kind: 1 project folder, 2 session.
    virtual void EditPermissions(int32_t id, int32_t kind) = 0;
    virtual void OnMissingPlugIn(const std::string& plugInName, const std::string& fileName) = 0;
    virtual void OnLoadSessionRequest() = 0;
    // The server logged this logon off (the account logged on elsewhere);
    // the log-off itself follows.
    virtual void OnRemoteLogoff(const std::string& reason) = 0;

protected:
    ~IVsmControlServiceEvents() = default;
};
