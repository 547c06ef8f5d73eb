#pragma once

#include <chrono>
#include <thread>

namespace vsm::test {

// Waits until the condition holds, polling; false when the time ran out.
template <typename Condition> bool Eventually(Condition condition, int milliseconds = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace vsm::test
