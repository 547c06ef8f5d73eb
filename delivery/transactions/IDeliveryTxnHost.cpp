/*
 * Keeps one host pointer, not owned, atomic so that threads can read it during a swap.
 */
#include "delivery/transactions/IDeliveryTxnHost.h"

#include <atomic>

namespace {
std::atomic<IDeliveryTxnHost*> s_host{nullptr};
}

IDeliveryTxnHost* IDeliveryTxnHost::GetInstance() {
    return s_host.load();
}

void IDeliveryTxnHost::SetInstance(IDeliveryTxnHost* host) {
    s_host.store(host);
}
