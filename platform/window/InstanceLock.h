#pragma once

#include "platform/UniqueFd.h"

#include <string>
#include <utility>

// One running copy of a program per user: a lock on a file in the user's
// runtime folder, taken without waiting and held for as long as its owner
// keeps it; the system lets it go when the process ends, however it ends.
// Programs the holder starts do not inherit it.
namespace vsm::platform {

class InstanceLock {
public:
    enum class State {
        Held,          // this process holds it
        HeldElsewhere, // another process of the user holds it
        Unavailable,   // no runtime folder or no lock file: nothing to tell
    };

    // name is a plain file name (no separator).
    static InstanceLock tryTake(const std::string& name);

    InstanceLock() = default;
    InstanceLock(InstanceLock&& other) noexcept
        : m_file(std::move(other.m_file)),
          m_state(std::exchange(other.m_state, State::Unavailable)) {}
    InstanceLock& operator=(InstanceLock&& other) noexcept {
        m_file = std::move(other.m_file);
        m_state = std::exchange(other.m_state, State::Unavailable);
        return *this;
    }

    State state() const { return m_state; }
    bool held() const { return m_state == State::Held; }

private:
    UniqueFd m_file;
    State m_state = State::Unavailable;
};

} // namespace vsm::platform
