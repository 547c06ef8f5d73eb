/*
 * Keeps one messenger per process behind an atomic pointer. Creation and deletion take the mutex;
 * lookups read the pointer without it and fall back to a stub, so GetMessenger never returns null.
 */
#include "channel/IMessenger.h"

#include "channel/Messenger.h"
#include "channel/MessengerStub.h"

#include <atomic>
#include <mutex>

namespace {

std::mutex s_creationMutex;
std::atomic<CMessenger*> s_messenger{nullptr};

CMessengerStub& Stub() {
    static CMessengerStub stub;
    return stub;
}

} // namespace

IMessenger* IMessenger::CreateMessenger() {
    std::lock_guard lock(s_creationMutex);
    if (CMessenger* existing = s_messenger.load())
        return existing;
    auto* messenger = new CMessenger();
    if (!messenger->IsValid()) {
        delete messenger;
        return nullptr;
    }
    // Published only after the validity check, so a lookup cannot get a messenger that is about to
    // be deleted as invalid.
    s_messenger.store(messenger);
    return messenger;
}

IMessenger* IMessenger::GetMessenger() {
    if (CMessenger* messenger = s_messenger.load())
        return messenger;
    return &Stub();
}

void IMessenger::Delete() {
    std::lock_guard lock(s_creationMutex);
    delete s_messenger.exchange(nullptr);
}
