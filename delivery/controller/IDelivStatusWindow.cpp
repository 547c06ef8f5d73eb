#include "delivery/controller/IDelivStatusWindow.h"

#include <atomic>

namespace {

std::atomic<IDelivStatusWindow*> g_instance{nullptr};

} // namespace

IDelivStatusWindow::IDelivStatusWindow() {
    g_instance.store(this);
}

IDelivStatusWindow::~IDelivStatusWindow() {
    Unregister();
}

IDelivStatusWindow* IDelivStatusWindow::GetInstance() {
    return g_instance.load();
}

// Only this window's own registration goes: a newer window made before this
// one went stays the status window.
void IDelivStatusWindow::Unregister() {
    IDelivStatusWindow* self = this;
    g_instance.compare_exchange_strong(self, nullptr);
}
