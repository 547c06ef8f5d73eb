/*
 * Chooses who receives progress reports: the calling thread's own receiver first, then the shared
 * one. ThreadReceiver objects nest by restoring the receiver they found, so they must end in
 * reverse order.
 */
#include "delivery/packing/IDeliveryProgress.h"

#include <atomic>

namespace {
std::atomic<IDeliveryProgress*> s_instance{nullptr};
thread_local IDeliveryProgress* t_receiver = nullptr;
} // namespace

IDeliveryProgress* IDeliveryProgress::GetInstance() {
    return t_receiver ? t_receiver : s_instance.load();
}

void IDeliveryProgress::SetInstance(IDeliveryProgress* progress) {
    s_instance.store(progress);
}

IDeliveryProgress::ThreadReceiver::ThreadReceiver(IDeliveryProgress* receiver)
    : m_before(t_receiver) {
    t_receiver = receiver;
}

IDeliveryProgress::ThreadReceiver::~ThreadReceiver() {
    t_receiver = m_before;
}
