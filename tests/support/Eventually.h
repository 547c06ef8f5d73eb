#pragma once

#include <chrono>
#include <thread>

namespace vsm::test {

// Waits until the condition holds, running `step` between two checks; false
// when the time ran out. The step is what lets the condition come true on
// this thread, such as pumping its messages for a few milliseconds.
template <typename Condition, typename Step>
bool Eventually(Condition condition, int milliseconds, Step step) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        step();
    }
    return true;
}

// Waits until the condition, which other threads or processes make true,
// holds; false when the time ran out.
template <typename Condition> bool Eventually(Condition condition, int milliseconds = 10000) {
    // The pause between checks only keeps the poll from spinning.
    return Eventually(condition, milliseconds,
                      [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
}

} // namespace vsm::test
