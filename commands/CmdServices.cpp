#include "commands/CmdServices.h"

namespace {

// Everything runs on the host's thread: no atomic needed.
ICmdServices* s_cmdServices = nullptr;

} // namespace

ICmdServices* GetCmdServices() {
    return s_cmdServices;
}

void SetCmdServices(ICmdServices* services) {
    s_cmdServices = services;
}
