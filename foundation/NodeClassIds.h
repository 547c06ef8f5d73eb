#pragma once

#include "foundation/Id.h"
#include "platform/Export.h"

// Class ids of the nodes of the control application's view of the server's
// project folders and sessions.

VSM_EXPORT extern const CId CLSID_PROJECT_FOLDER_NODE; // {DEF87970-2455-11d3-901E-00104BD0F194}
VSM_EXPORT extern const CId CLSID_SESSION_NODE;        // {DEF87971-2455-11d3-901E-00104BD0F194}
