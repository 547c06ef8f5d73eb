#pragma once

#include "services/VsmServices.h"

#include <chrono>

// What the services benches share: a facade ready to post and receive, and
// elapsed time in milliseconds.
namespace vsm::bench {

using Clock = std::chrono::steady_clock;

inline double Milliseconds(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A facade logged on and in a studio, receiving posts.
inline CVsmServices* NewFacade() {
    auto* services = new CVsmServices;
    services->SetLocalUser("bench", 7);
    services->SetLoggedOn(true);
    services->SetInStudio(true);
    services->SetPostReceiveEnabled(true);
    return services;
}

} // namespace vsm::bench
