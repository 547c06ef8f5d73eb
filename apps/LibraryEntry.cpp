// The entry functions VesmarAPI exports to hosts.
#include "apps/VesmarAPI.h"

#include "foundation/Version.h"
#include "services/SdkVersion.h"
#include "services/VsmServices.h"

#include <new>
#include <string>

namespace {

// The version text: the host's version, the interface version and the
// library's product version, one tagged line each; all but the overload with
// four notification interfaces repeat the product version as a fourth line.
std::string VersionText(const char* vendorVersion, bool withVqsLine) {
    const std::string product = GetModuleProductVersion();
    // The leading std::string makes every + in the chain a string concatenation; two bare literals
    // could not be added. With vendor version "7.1" and product version "2.0" the text starts
    // "3PA7.1", then the SDK line, then "API2.0", and with the flag set ends in "VQS2.0". A null
    // vendor version leaves a bare "3PA". Line breaks stand only between lines, so the text does
    // not end in one.
    std::string text = std::string("3PA") + (vendorVersion ? vendorVersion : "") + "\r\n" + "SDK" +
                       VSM_SDK_VERSION + "\r\n" + "API" + product;
    if (withVqsLine)
        text += "\r\nVQS" + product;
    return text;
}

// The host hands its interfaces as const; the services call them all the same.
template <typename T> T* Writable(const T* notifications) {
    return const_cast<T*>(notifications);
}

// All four CreateVsmServices overloads end here, passing null for the interfaces they lack. The
// object is returned as a plain pointer that nothing here keeps; the other entry functions find it
// again through CVsmServices::GetInstance.
IVsmServices* Create(const CVesmarId& vendorProductId, const char* vendorVersion,
                     const IVsmNotifications* notifications,
                     const IVsmNotifications2* notifications2,
                     const IVsmNotifications3* notifications3,
                     const IVsmNotifications4* notifications4,
                     const IVsmDataNotifications* dataNotifications, bool withVqsLine) {
    // This check comes before anything is built or set, so a second call's product id, version and
    // interfaces are ignored, even when they differ from the first call's.
    if (CVsmServices* existing = CVsmServices::GetInstance())
        return existing;
    auto* services = new (std::nothrow) CVsmServices;
    if (!services)
        return nullptr;
    // The setters run for null interfaces too, so the services must accept null in each of them.
    services->SetNotifications(Writable(notifications));
    services->SetNotifications2(Writable(notifications2));
    services->SetNotifications3(Writable(notifications3));
    services->SetNotifications4(Writable(notifications4));
    services->SetDataNotifications(Writable(dataNotifications));
    services->SetProductInfo(vendorProductId, VersionText(vendorVersion, withVqsLine));
    return services;
}

} // namespace

IVsmServices* CreateVsmServices(const CVesmarId& vendorProductId, const char* vendorVersion,
                                const IVsmNotifications* notifications,
                                const IVsmDataNotifications* dataNotifications) {
    // The three nulls stand for notification interfaces 2 to 4, in that order; true asks for the
    // VQS line.
    return Create(vendorProductId, vendorVersion, notifications, nullptr, nullptr, nullptr,
                  dataNotifications, true);
}

IVsmServices* CreateVsmServices(const CVesmarId& vendorProductId, const char* vendorVersion,
                                const IVsmNotifications* notifications,
                                const IVsmNotifications2* notifications2,
                                const IVsmDataNotifications* dataNotifications) {
    return Create(vendorProductId, vendorVersion, notifications, notifications2, nullptr, nullptr,
                  dataNotifications, true);
}

IVsmServices* CreateVsmServices(const CVesmarId& vendorProductId, const char* vendorVersion,
                                const IVsmNotifications* notifications,
                                const IVsmNotifications2* notifications2,
                                const IVsmNotifications3* notifications3,
                                const IVsmDataNotifications* dataNotifications) {
    return Create(vendorProductId, vendorVersion, notifications, notifications2, notifications3,
                  nullptr, dataNotifications, true);
}

IVsmServices* CreateVsmServices(const CVesmarId& vendorProductId, const char* vendorVersion,
                                const IVsmNotifications* notifications,
                                const IVsmNotifications2* notifications2,
                                const IVsmNotifications3* notifications3,
                                const IVsmNotifications4* notifications4,
                                const IVsmDataNotifications* dataNotifications) {
    // The only overload that passes false, so its version text stops after the API line.
    return Create(vendorProductId, vendorVersion, notifications, notifications2, notifications3,
                  notifications4, dataNotifications, false);
}

void SetVsmDataNotification2Handler(IVsmDataNotifications2* handler) {
    // A handler passed before the services exist is dropped, not kept for later, so the host has
    // to call this after CreateVsmServices.
    if (CVsmServices* services = CVsmServices::GetInstance())
        services->SetDataNotifications2(handler);
}

IVsmServices* GetVsmServices() {
    return CVsmServices::GetInstance();
}

IVsmServices2* GetVsmServices2() {
    // The return converts the object's pointer to one of its base interfaces. That may change the
    // address, so pointers from different getters need not compare equal as raw addresses and must
    // not be cast into one another through void*. A null instance stays null.
    return CVsmServices::GetInstance();
}

IVsmServices3* GetVsmServices3() {
    return CVsmServices::GetInstance();
}

IVsmServices4* GetVsmServices4() {
    return CVsmServices::GetInstance();
}

IVsmServices5* GetVsmServices5() {
    return CVsmServices::GetInstance();
}

IYoMamasServices* GetYoMamasServices() {
    return CVsmServices::GetInstance();
}

void DeleteVsmServices() {
    // Deleting null does nothing, so no check is needed. Interface pointers obtained earlier are
    // parts of this object and dangle afterwards.
    delete CVsmServices::GetInstance();
}
