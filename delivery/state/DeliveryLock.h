#pragma once

#include "platform/UniqueFd.h"

// The user's delivery lock: held by the process whose delivery owns the
// state file, for as long as that delivery runs, so that a second start never
// takes a live delivery for an interrupted one. The kernel lets go of it when
// the process ends however it ends: a killed delivery's state file is then
// free to resume.
class CDeliveryLock {
public:
    CDeliveryLock() = default;
    CDeliveryLock(const CDeliveryLock&) = delete;
    CDeliveryLock& operator=(const CDeliveryLock&) = delete;

    // Takes the lock unless it is held already; false only when another
    // holder has it (without a state folder there is nothing to guard).
    bool Hold();
    void Release();

private:
    vsm::platform::UniqueFd m_fd;
};
