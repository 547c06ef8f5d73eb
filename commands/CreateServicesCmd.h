#pragma once

#include <cstdint>

class CVsmServicesCmd;

// A new, empty command for a message code of the command channel (400 to 423),
// owned by the caller; null for any other code. The first call makes the table
// of codes and enrolls the factories of the 24 command classes, which stay
// until the module is unloaded.
CVsmServicesCmd* CreateServicesCmd(int32_t code);
