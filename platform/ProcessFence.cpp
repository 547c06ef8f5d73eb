#include "platform/ProcessFence.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vsm::platform {
namespace {

long membarrier(int command) {
    return ::syscall(__NR_membarrier, command, 0U, 0);
}

} // namespace

bool processFenceAvailable() {
    // The expedited form interrupts only the cores running this process's
    // threads, and must be registered for once.
    static const bool available = [] {
        const long commands = membarrier(MEMBARRIER_CMD_QUERY);
        return commands > 0 && (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0 &&
               membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
    }();
    return available;
}

void processFence() {
    membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED);
}

} // namespace vsm::platform
