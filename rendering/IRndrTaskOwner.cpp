/*
 * Holds the process-wide task owner as an atomic raw pointer, without taking ownership of it.
 */
#include "rendering/IRndrTaskOwner.h"

#include <atomic>

namespace {
std::atomic<IRndrTaskOwner*> s_owner{nullptr};
} // namespace

IRndrTaskOwner* GetRndrTaskOwner() {
    return s_owner;
}

void SetRndrTaskOwner(IRndrTaskOwner* owner) {
    s_owner = owner;
}
