/*
 * Holds the process-wide receiver as an atomic, unowned pointer that stays null until SetInstance
 * stores one.
 */
#include "delivery/packing/IDeliveryServices.h"

#include <atomic>

namespace {
std::atomic<IDeliveryServices*> s_instance{nullptr};
}

IDeliveryServices* IDeliveryServices::GetInstance() {
    return s_instance.load();
}

void IDeliveryServices::SetInstance(IDeliveryServices* services) {
    s_instance.store(services);
}
