/*
 * Keeps one process-wide atomic sum that callers raise and lower.
 */
#include "media/AwaitedRequests.h"

#include <atomic>

namespace vsm::media {
namespace {

std::atomic<int64_t> g_awaited{0};

} // namespace

size_t AwaitedRequests() {
    const int64_t awaited = g_awaited.load(std::memory_order_relaxed);
    // Without the test, a sum of -1 would become a huge size_t.
    return awaited > 0 ? static_cast<size_t>(awaited) : 0;
}

void CountAwaitedRequests(int64_t change) {
    g_awaited.fetch_add(change, std::memory_order_relaxed);
}

} // namespace vsm::media
