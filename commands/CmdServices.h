#pragma once

// What the library's commands need of the facade. The control application's
// build of a command has no facade: its Execute does no work.
#ifndef VSM_CONTROL_BUILD

#include "commands/IVsmNotifications.h"
#include "services/VsmServices.h"

// A host may delete the services from inside a callback; a command goes on
// after a callback only while the facade it started with is still there.
inline bool ServicesStillExist(const CVsmServices* services) {
    return services && CVsmServices::GetInstance() == services;
}

#endif
