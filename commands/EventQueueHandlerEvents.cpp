/*
 * Turns each queued data notification into one call on the host. The macro-made methods go through
 * the Deliver template, which logs the name, looks up the host's interface in the facade at that
 * moment and calls the operation of the same name; after a delete it also drops the object's local
 * user data. The two render-class methods call the host directly and return a fixed result.
 * Nothing is kept between calls, so a changed facade or interface counts from the next
 * notification on.
 */
#include "commands/EventQueueHandlerEvents.h"

#include "commands/CmdServices.h"
#include "commands/IVsmDataNotifications.h"
#include "commands/NotificationCmd.h"
#include "foundation/LogScope.h"

#include <string>

namespace {

// The unnamed pointer is never read; its type alone picks the overload, which lets Deliver ask for
// an interface by its Host type.
IVsmDataNotifications* HostInterface(ICmdServices& services, IVsmDataNotifications*) {
    return services.GetDataNotifications();
}

IVsmDataNotifications2* HostInterface(ICmdServices& services, IVsmDataNotifications2*) {
    return services.GetDataNotifications2();
}

// The delivered deletion's object leaves the local user data the public
// handles keep.
void ForgetLocalUserData(ICmdServices& services, const CId& objectId) {
    services.RemoveLocalUserDataEntry(objectId);
}

// Logs "Invoking CVsmServices::" and the name, then calls the host's operation
// when the facade holds its interface; a delete also forgets the object's local
// user data then.
template <typename Host>
void Deliver(std::string_view name, void (Host::*operation)(const CVesmarId&, const CVesmarId&),
             const CId& objectId, const CId& parentId) {
    CLogScope scope(LOG_SOURCE_DNOT, "CEventQueueHandlerEvents::" + std::string(name));
    VSM_LOG(LOG_LEVEL_INFO, "Invoking CVsmServices::" << name);
    ICmdServices* services = GetCmdServices();
    // Host comes from the member pointer: &IVsmDataNotifications2::OnCreateFade makes the typed
    // null pick GetDataNotifications2.
    Host* host = services ? HostInterface(*services, static_cast<Host*>(nullptr)) : nullptr;
    if (!host)
        return;
    (host->*operation)(objectId, parentId);
    // The host may have deleted the services in its callback.
    if (GetCmdServices() != services)
        return;
    // OnDeleteClip passes, while OnUpdateClip gives OnUpdate as its first eight characters and
    // does not. An exception from the host skips this step and leaves the entry in place. The id
    // is read again here, so the caller's objectId must outlive the host call.
    if (name.substr(0, 8) == "OnDelete")
        ForgetLocalUserData(*services, objectId);
}

} // namespace

// One token gives the method name, the logged text and the host operation, so a delete operation
// renamed to another prefix would also lose its user data cleanup.
#define VSM_DELIVER(Interface, Name)                                                               \
    void CEventQueueHandlerEvents::Name(const CId& objectId, const CId& parentId) {                \
        Deliver(#Name, &Interface::Name, objectId, parentId);                                      \
    }

VSM_DELIVER(IVsmDataNotifications, OnCreateProjectStart)
VSM_DELIVER(IVsmDataNotifications, OnCreateProjectComplete)
VSM_DELIVER(IVsmDataNotifications, OnUpdateProject)
VSM_DELIVER(IVsmDataNotifications, OnDeleteProject)
VSM_DELIVER(IVsmDataNotifications, OnCreateCustomData)
VSM_DELIVER(IVsmDataNotifications, OnUpdateCustomData)
VSM_DELIVER(IVsmDataNotifications, OnDeleteCustomData)
VSM_DELIVER(IVsmDataNotifications, OnCreateAsset)
VSM_DELIVER(IVsmDataNotifications, OnUpdateAsset)
VSM_DELIVER(IVsmDataNotifications, OnDeleteAsset)
VSM_DELIVER(IVsmDataNotifications, OnCreateClip)
VSM_DELIVER(IVsmDataNotifications, OnUpdateClip)
VSM_DELIVER(IVsmDataNotifications, OnDeleteClip)
VSM_DELIVER(IVsmDataNotifications, OnCreateArrangement)
VSM_DELIVER(IVsmDataNotifications, OnUpdateArrangement)
VSM_DELIVER(IVsmDataNotifications, OnDeleteArrangement)
VSM_DELIVER(IVsmDataNotifications, OnCreateTrack)
VSM_DELIVER(IVsmDataNotifications, OnUpdateTrack)
VSM_DELIVER(IVsmDataNotifications, OnDeleteTrack)
VSM_DELIVER(IVsmDataNotifications, OnCreateClipEvent)
VSM_DELIVER(IVsmDataNotifications, OnUpdateClipEvent)
VSM_DELIVER(IVsmDataNotifications, OnDeleteClipEvent)
VSM_DELIVER(IVsmDataNotifications2, OnCreateFade)
VSM_DELIVER(IVsmDataNotifications2, OnUpdateFade)
VSM_DELIVER(IVsmDataNotifications2, OnDeleteFade)
VSM_DELIVER(IVsmDataNotifications2, OnCreateCrossFade)
VSM_DELIVER(IVsmDataNotifications2, OnUpdateCrossFade)
VSM_DELIVER(IVsmDataNotifications2, OnDeleteCrossFade)

#undef VSM_DELIVER

int32_t CEventQueueHandlerEvents::OnAssetNewRendering(const CId& assetId,
                                                      RendClassType renderClass) {
    // The second argument is a render class, not an id, so Deliver's signature does not fit. The
    // facade is not touched after the host call, so no second facade check is needed.
    ICmdServices* services = GetCmdServices();
    if (IVsmDataNotifications* host = services ? services->GetDataNotifications() : nullptr)
        host->OnAssetNewRendering(assetId, renderClass);
    return VSM_S_CMD_EXECUTED;
}

int32_t CEventQueueHandlerEvents::OnAssetMediaAvailable(const CId& assetId,
                                                        RendClassType renderClass) {
    ICmdServices* services = GetCmdServices();
    if (IVsmDataNotifications* host = services ? services->GetDataNotifications() : nullptr)
        host->OnAssetMediaAvailable(assetId, renderClass);
    return VSM_S_CMD_EXECUTED;
}
