#pragma once

#include "control/IVsmGluey.h"
#include "control/PlugInDesc.h"
#include "foundation/VesmarId.h"
#include "foundation/VsmUserInfo.h"

#include <cstdint>
#include <string>
#include <vector>

class CPersistentMemoryBuffer;

// What the collaboration windows ask of the control services, after the
// shared logon operations; in the order of the interface's table. Every
// operation runs on the user-interface thread. Operations that need the
// server communication do nothing (false, empty) without one.
class IVsmControlServices : public IVsmGluey {
public:
    virtual void SendChat(const std::string& text) = 0;
    virtual void SendPrivateChat(int32_t userNumber, const std::string& text) = 0;
    virtual std::string LookupString(const std::string& key) = 0;
    virtual void RequestUrl(uint32_t nodeId, int32_t urlType) = 0;
    virtual std::string GetUserName() = 0;
    // The server's version text with its line feeds removed.
    virtual std::string GetHostVersionText() = 0;
    virtual bool ReservedQuery() = 0;
    virtual bool IsCriticalOperation() = 0;
    virtual void CreateProjectFolder(const std::string& name, int32_t parentFolder,
                                     int32_t flag) = 0;
    virtual void RequestFolderView(int32_t folderId) = 0;
    virtual void CreateSession(const std::string& name, int32_t parentFolder, int32_t sampleRate,
                               int32_t bitDepth) = 0;
    // The user closed a browser opened for the services library.
    virtual void CancelRequest() = 0;
    // kind: 1 project folder, 2 session.
    virtual void GetPermissions(int32_t id, int32_t kind) = 0;
    virtual void SetPermissions(int32_t id, int32_t kind, CPersistentMemoryBuffer* permissions) = 0;
    // Lets a thread that waits for the user's session key go on.
    virtual void ReleaseEventWait() = 0;
    virtual void SetSessionKey(const char* key) = 0;
    virtual bool ReservedCheck(int32_t value) = 0;
    virtual void ReservedActionA() = 0;
    virtual void ReservedActionB() = 0;
    virtual void SelectRenderParameters(const CVesmarId& plugInId, int32_t renderClass) = 0;
    virtual std::vector<CPlugInDesc> EnumeratePlugIns(int32_t renderClass) = 0;
    // False when no default is configured.
    virtual bool GetDefaultPlugIn(int32_t renderClass, CVesmarId* plugInId) = 0;
    virtual void SetDefaultPlugIn(const CVesmarId& plugInId, int32_t renderClass) = 0;
    // This application's own version text.
    virtual std::string GetVersionText() = 0;
    virtual int32_t GetUserId() = 0;
    virtual CVsmUserInfo GetLocalUserInfo(int32_t userId) = 0;
    // Empties the status bar's text.
    virtual void ResetStatusText(int32_t value) = 0;
};
