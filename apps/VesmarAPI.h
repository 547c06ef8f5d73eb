#pragma once

// The services library's entry functions, for hosts (C++ linkage). A host
// creates the process's one services object with its product id, its version
// text and its notification interfaces, obtains the interface versions it
// needs, and deletes the services before it unloads the library. Every call is
// made on the thread that created the services, the thread whose loop
// dispatches the library's messages (VesmarHostLoop.h).

#include "commands/IVsmDataNotifications.h"
#include "commands/IVsmNotifications.h"
#include "platform/Export.h"
#include "services/IVsmServices.h"

// Creates the services and returns them; while they exist, the existing
// services, unchanged. Null when memory runs out. The interfaces stay the
// host's and must stay valid until DeleteVsmServices; any may be null.
VSM_EXPORT IVsmServices* CreateVsmServices(const CVesmarId& vendorProductId,
                                           const char* vendorVersion,
                                           const IVsmNotifications* notifications,
                                           const IVsmDataNotifications* dataNotifications);
VSM_EXPORT IVsmServices* CreateVsmServices(const CVesmarId& vendorProductId,
                                           const char* vendorVersion,
                                           const IVsmNotifications* notifications,
                                           const IVsmNotifications2* notifications2,
                                           const IVsmDataNotifications* dataNotifications);
VSM_EXPORT IVsmServices* CreateVsmServices(const CVesmarId& vendorProductId,
                                           const char* vendorVersion,
                                           const IVsmNotifications* notifications,
                                           const IVsmNotifications2* notifications2,
                                           const IVsmNotifications3* notifications3,
                                           const IVsmDataNotifications* dataNotifications);
VSM_EXPORT IVsmServices* CreateVsmServices(const CVesmarId& vendorProductId,
                                           const char* vendorVersion,
                                           const IVsmNotifications* notifications,
                                           const IVsmNotifications2* notifications2,
                                           const IVsmNotifications3* notifications3,
                                           const IVsmNotifications4* notifications4,
                                           const IVsmDataNotifications* dataNotifications);

// Installs (null removes) the interface for fade and cross-fade changes;
// nothing without services.
VSM_EXPORT void SetVsmDataNotification2Handler(IVsmDataNotifications2* handler);

// The services' interfaces, parts of one object; null without services.
VSM_EXPORT IVsmServices* GetVsmServices();
VSM_EXPORT IVsmServices2* GetVsmServices2();
VSM_EXPORT IVsmServices3* GetVsmServices3();
VSM_EXPORT IVsmServices4* GetVsmServices4();
VSM_EXPORT IVsmServices5* GetVsmServices5();
VSM_EXPORT IYoMamasServices* GetYoMamasServices();

// Has the control application cancel its work, destroys every object of the
// library and closes the control application; nothing without services.
VSM_EXPORT void DeleteVsmServices();
