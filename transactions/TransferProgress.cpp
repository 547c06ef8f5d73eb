/*
 * Keeps the installed progress handler in an atomic pointer, so threads can read and replace it
 * without a lock.
 */
#include "transactions/TransferProgress.h"

#include <atomic>

namespace {
std::atomic<ITransferProgress*> g_progress{nullptr};
}

ITransferProgress* GetTransferProgress() {
    return g_progress.load();
}

void SetTransferProgress(ITransferProgress* progress) {
    g_progress.store(progress);
}
