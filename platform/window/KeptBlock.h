#pragma once

#include <cstddef>
#include <cstdint>

namespace vsm::platform {

// One large block of std::malloc kept for the next large receive. A fresh
// block of tens of megabytes costs a page fault and a zero-fill per page, which
// took a third of the time of a large WM_COPYDATA; a block that was written
// once costs neither. Blocks handed out are ordinary malloc blocks: std::free
// is always right for them, keepOrFree only lets the next receive reuse one.

// A block of at least size bytes: the kept one when it is large enough, else a
// fresh one. Null when memory is refused.
uint8_t* takeReceiveBlock(size_t size);

// Frees a block of std::malloc, or keeps it for takeReceiveBlock when it is
// large and no block is kept yet. Null is ignored.
void keepOrFree(void* block);

// Frees the kept block; done when the module holding it ends (the process's
// exit, or a host unloading the library), so that nothing stays behind.
void releaseKeptBlock();

// The bytes of the block kept now, 0 when none: for tests.
size_t keptBlockCapacity();

} // namespace vsm::platform
