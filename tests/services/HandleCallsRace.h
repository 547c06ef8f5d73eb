#pragma once

#include "foundation/VsmException.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace vsm::test {

// Makes handleCall `calls` times on another thread, as a host may, while
// servicesChange runs on this one, round after round, until those calls end.
// Returns what the first wrong call said (its text, or the failure it threw);
// empty when every call saw the state whole.
inline std::string RaceHandleCalls(const std::function<std::string()>& handleCall,
                                   const std::function<void(int round)>& servicesChange,
                                   int calls = 300) {
    std::atomic<bool> done{false};
    std::string wrong;
    std::thread caller([&] {
        for (int call = 0; call < calls && wrong.empty(); ++call) {
            try {
                wrong = handleCall();
            } catch (const CVsmException& failure) {
                wrong = "failed with " + std::to_string(failure.GetVsmErrorType());
            }
        }
        done.store(true);
    });
    for (int round = 0; !done.load(); ++round)
        servicesChange(round);
    caller.join();
    return wrong;
}

} // namespace vsm::test
