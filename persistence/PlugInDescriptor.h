#pragma once

#include "foundation/VesmarId.h"

#include <string>

// Describes a codec plug-in, as filled from the plug-in's own descriptor.
struct PlugInDescriptor {
    CVesmarId id;
    std::string name;
    std::string description;
    std::string version;
};
