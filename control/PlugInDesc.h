#pragma once

#include "persistence/PlugInDescriptor.h"

// One rendering plug-in as the plug-in choosers list it: id, name,
// description and version.
using CPlugInDesc = PlugInDescriptor;
