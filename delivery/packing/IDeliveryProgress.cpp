#include "delivery/packing/IDeliveryProgress.h"

#include <atomic>

namespace {
std::atomic<IDeliveryProgress*> s_instance{nullptr};
}

IDeliveryProgress* IDeliveryProgress::GetInstance() {
    return s_instance.load();
}

void IDeliveryProgress::SetInstance(IDeliveryProgress* progress) {
    s_instance.store(progress);
}
