/*
 * Declares one object that can be handed to the library under any of its notification interfaces
 * and that reports to a single record. The create, update and delete callbacks share one
 * signature, so a macro generates their bodies here, each a call of Ids. The other callbacks are
 * defined in the source file, where those about media call Media and those about ownership call
 * IdList. A hook set with SetHook is run by Ids and Media alone, inside the callback and after its
 * line is written.
 */
#pragma once

#include "commands/IVsmDataNotifications.h"
#include "commands/IVsmNotifications.h"
#include "tools/host/HostRecord.h"

#include <functional>
#include <string>

// The stand-in host's six notification interfaces: every callback writes one
// line, the callback's name and its arguments (ids in their braced text form,
// codes in hexadecimal, texts percent-encoded). After the line of an object or
// media callback it runs the hook, which may throw into the library.
class RecordingHost : public IVsmNotifications,
                      public IVsmNotifications2,
                      public IVsmNotifications3,
                      public IVsmNotifications4,
                      public IVsmDataNotifications,
                      public IVsmDataNotifications2 {
public:
    using Hook = std::function<void(const std::string& callback, const CVesmarId& objectId)>;

    // Keeps a reference to the record, which therefore has to outlive this object. No hook is set
    // at first, so callbacks only write their lines.
    explicit RecordingHost(HostRecord& record) : m_record(record) {}
    // Replaces the hook set before; an empty function turns hooks off.
    void SetHook(Hook hook) { m_hook = std::move(hook); }

    void OnPostComplete(int32_t result) override;
    void OnLoggedOff(const char* reason) override;
    void OnLoggedOn(int32_t reserved) override;
    void OnReserved() override;
    void OnEnterSession() override;
    void OnLeaveSession() override;
    void OnStudioProjectCreated() override;
    void OnStudioProjectDeleted() override;
    void OnMediaDownloaded(const CVesmarId& assetId, RendClassType renderClass) override;
    // The text may be null and is then recorded as empty.
    void OnMediaDownloadFailed(const CVesmarId& assetId, RendClassType renderClass, int32_t error,
                               const char* text) override;
    void OnMediaCompressed(const CVesmarId& assetId, RendClassType renderClass) override;
    // The failure is recorded by its class name and code; nothing of it is kept after the call.
    void OnMediaCompressFailed(const CVesmarId& assetId, RendClassType renderClass,
                               const CVsmNonFatalException& failure) override;
    void OnMediaDecompressed(const CVesmarId& assetId, RendClassType renderClass) override;
    void OnMediaDecompressFailed(const CVesmarId& assetId, RendClassType renderClass,
                                 const CVsmNonFatalException& failure) override;

    void OnBeginDataNotifications(int32_t count) override;
    void OnEndDataNotifications() override;
    void OnSessionDownloadFailed(int32_t error) override;

    // Only the callback's name is recorded, not the locator.
    void OnFileLocator(CVsmFileLocator locator) override;
    // The info may be null, which is recorded as "-".
    void OnSessionLoaded(IVsmSessionInfo* info) override;
    void OnLoadSessionFailed(int32_t error) override;
    void OnLoadSessionRequest(int32_t request) override;
    void OnPermissionsChanged(PermissionLevel level, int32_t userId, int32_t sessionId) override;

    // The ids point to count entries, or are null, in which case only the count is recorded.
    void OnOwnershipChanged(int32_t count, const CVesmarId* ids, const CVesmarId& owner) override;
    void OnOwnershipRequested(int32_t count, const CVesmarId* ids,
                              const CVesmarId& requester) override;

// Defines one callback that passes its own name, turned into text by #Name, to Ids, so the method
// and the word in the record cannot differ: OnCreateClip writes "OnCreateClip OBJECT PARENT". The
// override makes the compiler reject a name that no interface declares with this signature. The
// expansion is a whole function body, so the uses below need no semicolon.
#define VSM_HOST_OBJECT_CALLBACK(Name)                                                             \
    void Name(const CVesmarId& objectId, const CVesmarId& parentId) override {                     \
        Ids(#Name, objectId, parentId);                                                            \
    }
    VSM_HOST_OBJECT_CALLBACK(OnCreateProjectStart)
    VSM_HOST_OBJECT_CALLBACK(OnCreateProjectComplete)
    VSM_HOST_OBJECT_CALLBACK(OnUpdateProject)
    VSM_HOST_OBJECT_CALLBACK(OnDeleteProject)
    VSM_HOST_OBJECT_CALLBACK(OnCreateArrangement)
    VSM_HOST_OBJECT_CALLBACK(OnUpdateArrangement)
    VSM_HOST_OBJECT_CALLBACK(OnDeleteArrangement)
    VSM_HOST_OBJECT_CALLBACK(OnCreateCustomData)
    VSM_HOST_OBJECT_CALLBACK(OnUpdateCustomData)
    VSM_HOST_OBJECT_CALLBACK(OnDeleteCustomData)
    VSM_HOST_OBJECT_CALLBACK(OnCreateAsset)
    VSM_HOST_OBJECT_CALLBACK(OnUpdateAsset)
    VSM_HOST_OBJECT_CALLBACK(OnDeleteAsset)
    VSM_HOST_OBJECT_CALLBACK(OnCreateClip)
    VSM_HOST_OBJECT_CALLBACK(OnUpdateClip)
    VSM_HOST_OBJECT_CALLBACK(OnDeleteClip)
    VSM_HOST_OBJECT_CALLBACK(OnCreateTrack)
    VSM_HOST_OBJECT_CALLBACK(OnUpdateTrack)
    VSM_HOST_OBJECT_CALLBACK(OnDeleteTrack)
    VSM_HOST_OBJECT_CALLBACK(OnCreateClipEvent)
    VSM_HOST_OBJECT_CALLBACK(OnUpdateClipEvent)
    VSM_HOST_OBJECT_CALLBACK(OnDeleteClipEvent)
    VSM_HOST_OBJECT_CALLBACK(OnCreateFade)
    VSM_HOST_OBJECT_CALLBACK(OnUpdateFade)
    VSM_HOST_OBJECT_CALLBACK(OnDeleteFade)
    VSM_HOST_OBJECT_CALLBACK(OnCreateCrossFade)
    VSM_HOST_OBJECT_CALLBACK(OnUpdateCrossFade)
    VSM_HOST_OBJECT_CALLBACK(OnDeleteCrossFade)
#undef VSM_HOST_OBJECT_CALLBACK
    void OnAssetNewRendering(const CVesmarId& assetId, RendClassType renderClass) override;
    void OnAssetMediaAvailable(const CVesmarId& assetId, RendClassType renderClass) override;

private:
    // Writes the name and both ids, then gives the hook the first id only: for the generated
    // callbacks that is the object, not its parent.
    void Ids(const char* name, const CVesmarId& first, const CVesmarId& second);
    // The rest holds further words for the end of the line and has to begin with its own blank.
    // The hook gets the name and the asset's id, but neither the rendering class nor the rest.
    void Media(const char* name, const CVesmarId& assetId, RendClassType renderClass,
               const std::string& rest = std::string());
    // Writes the user, the count and the ids; unlike Ids and Media it does not run the hook.
    void IdList(const char* name, int32_t count, const CVesmarId* ids, const CVesmarId& user);

    // Not owned; shared with whoever created this object.
    HostRecord& m_record;
    // Empty until SetHook is called, so it is tested before each call.
    Hook m_hook;
};
