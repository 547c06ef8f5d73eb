#pragma once

#include "apps/VesmarAPI.h"

#include <cstddef>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

using HostWords = std::vector<std::string>;

// The stand-in host's one command table: a script line's first word names the
// command, which needs at least `arguments` more words.
struct HostCommand {
    size_t arguments = 0;
    std::function<void(const HostWords&)> run;
};

using HostCommandTable = std::map<std::string, HostCommand>;

// The services a command works on; a script error without them.
inline IVsmServices& RequireServices() {
    IVsmServices* services = GetVsmServices();
    if (!services)
        throw std::invalid_argument("the command needs the services");
    return *services;
}
