#pragma once

#include "foundation/IVsmSessionInfo.h"
#include "foundation/VesmarId.h"
#include "foundation/VsmFileLocator.h"
#include "foundation/VsmLocation.h"
#include "foundation/VsmUserInfo.h"
#include "platform/Export.h"

#include <cstdint>

// The public handles' interfaces, which the typed interface-creating operations
// return.
class IVsmArrangement;
class IVsmAsset;
class IVsmClip;
class IVsmClipEvent;
class IVsmCustomObject;
class IVsmObject;
class IVsmProject;
class IVsmTrack;

// The interfaces a host reaches the services through. All of them are parts of
// the one services object of the process; a host never deletes one (it calls
// DeleteVsmServices), so their destructors are protected and hold no slot.
// Failures are thrown as CVsmException. Slot order is part of each interface.

class VSM_EXPORT IVsmServices {
public:
    virtual void RegisterCustomDataType(const CVesmarId& dataType) = 0;
    virtual bool LaunchVesmarControl() = 0;
    virtual CVesmarId CreateProject() = 0;
    virtual CVesmarId GetLocalProjectId() = 0;
    virtual CVesmarId GetStudioProjectId() = 0;
    virtual IVsmObject* CreateVsmInterface(const CVesmarId& id) = 0;
    virtual IVsmProject* CreateProjectInterface(const CVesmarId& id) = 0;
    virtual IVsmAsset* CreateAssetInterface(const CVesmarId& id) = 0;
    virtual IVsmClip* CreateClipInterface(const CVesmarId& id) = 0;
    virtual IVsmClipEvent* CreateClipEventInterface(const CVesmarId& id) = 0;
    virtual IVsmTrack* CreateTrackInterface(const CVesmarId& id) = 0;
    virtual IVsmArrangement* CreateArrangementInterface(const CVesmarId& id) = 0;
    virtual IVsmCustomObject* CreateCustomObjectInterface(const CVesmarId& id) = 0;
    // window: a window the host made with VsmCreateNotificationWindow.
    virtual void SetNotificationWindow(uint32_t window, uint32_t message) = 0;
    virtual int32_t GetNumberOfDataNotifications() = 0;
    virtual int32_t ProcessNextDataNotification() = 0;
    virtual bool IsLoggedOn() = 0;
    virtual bool InStudio() = 0;
    virtual bool IsPosting() = 0;
    virtual bool IsServiceAvailable() = 0;
    virtual int32_t GetStudioPermissions() = 0;
    virtual CVsmLocation GetCurrentLocation() = 0;
    virtual void ReloadProject() = 0;
    virtual void Pause(bool pause) = 0;
    virtual void Post() = 0;
    virtual void CancelPost() = 0;
    virtual void EnablePostReceive() = 0;
    virtual void DisablePostReceive() = 0;
    virtual CVesmarId GetUserId() = 0;
    // A copy the caller frees with VsmDeallocate.
    virtual char* GetUserNameCopy() = 0;
    virtual CVsmUserInfo GetUserInfo(const CVesmarId& userId) = 0;
    virtual void RemoveLocalUserDataEntry(const CVesmarId& id) = 0;
    // A copy the caller frees with VsmDeallocate.
    virtual char* GetSdkVersionCopy() = 0;
    virtual bool IsParent(const CVesmarId& objectId, const CVesmarId& parentId) = 0;

protected:
    ~IVsmServices() = default;
};

class VSM_EXPORT IVsmServices2 {
public:
    virtual void SetProjectUpdatesMode() = 0;
    virtual void SetPauseNotificationsMode() = 0;

protected:
    ~IVsmServices2() = default;
};

class VSM_EXPORT IVsmServices3 {
public:
    virtual void ReloadProject(CVsmFileLocator projectFolder, CVesmarId projectId) = 0;
    virtual int32_t CancelAllRequests() = 0;

protected:
    ~IVsmServices3() = default;
};

class VSM_EXPORT IVsmServices4 {
public:
    virtual void UseStandardObjects() = 0;
    virtual void UseSessionRequests() = 0;
    virtual void LoadSession(int32_t sessionNumber) = 0;
    virtual void RequestLoadSession4(int32_t folderId, int32_t itemId, int32_t sampleRate,
                                     int32_t bitDepth, const char* caption) = 0;
    virtual void RequestLoadSession3(int32_t sampleRate, int32_t bitDepth, const char* caption) = 0;
    virtual void RequestLoadSession2(int32_t folderId, int32_t itemId, const char* caption) = 0;
    virtual void RequestLoadSession(const char* caption) = 0;
    virtual void RequestCreateSession(IVsmSessionInfo* info, const char* caption) = 0;
    virtual void RequestEditPermissions(const char* caption) = 0;
    virtual void EditSessionPermissions(int32_t sessionId) = 0;
    virtual void EditProjectPermissions(int32_t projectId) = 0;
    // The current session's information, null outside a session; the services
    // keep it.
    virtual IVsmSessionInfo* GetCurrentSessionInfo() = 0;
    virtual void RequestVesmarPrefs() = 0;
    virtual void SetCacheFolder(const CVsmFileLocator& folder) = 0;

protected:
    ~IVsmServices4() = default;
};

class VSM_EXPORT IVsmServices5 {
public:
    // Does nothing.
    virtual void Reserved(int32_t value) = 0;
    // Hands objects held by nobody or by the local user to another user.
    virtual void SetOwnership(int32_t count, const CVesmarId* objectIds,
                              const CVesmarId& newOwner) = 0;
    // Asks the one user who holds the objects for them.
    virtual void RequestOwnership(int32_t count, const CVesmarId* objectIds) = 0;
    // A copy the caller frees with VsmDeallocate.
    virtual char* GetLastErrorTextCopy() = 0;

protected:
    ~IVsmServices5() = default;
};

class VSM_EXPORT IVsmServicesKova1 {
public:
    virtual bool IsKovaStudioCenter() = 0;

protected:
    ~IVsmServicesKova1() = default;
};

class VSM_EXPORT IYoMamasServices {
public:
    virtual void SendYoMamasRequest(const char* sessionName, int32_t parentSessionId,
                                    int32_t sampleRate, int32_t bitDepth) = 0;
    virtual void ForceQuit() = 0;

protected:
    ~IYoMamasServices() = default;
};
