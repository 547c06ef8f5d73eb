#include "objectmodel/IObjectServices.h"

namespace {

// Everything runs on the host's thread: no atomic needed.
IObjectServices* s_objectServices = nullptr;

} // namespace

IObjectServices* GetObjectServices() {
    return s_objectServices;
}

void SetObjectServices(IObjectServices* services) {
    s_objectServices = services;
}
