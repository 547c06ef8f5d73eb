#pragma once

#include <cstddef>
#include <cstdint>

// The asset media requests of this process that wait for the control
// application: compressions and decompressions marked pending, and the
// targets of download requests. Counted where each begins and ends (and when
// the object holding it goes), so that asking whether any waits, which the
// host's thread does every second, walks no object.
namespace vsm::media {

size_t AwaitedRequests();
// Adds the change (negative: requests ended) to the count.
void CountAwaitedRequests(int64_t change);

} // namespace vsm::media
