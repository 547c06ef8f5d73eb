// Arbitrary bytes as a rendering locator file: memory media's locator files
// come from other users. The reader fills a locator or refuses the text, never
// reading or allocating beyond what the bytes hold.
#include "cache/CacheServices.h"
#include "foundation/Memory.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool rooted = [] {
        CCacheServices::SetCacheRoot(CVsmFileLocator("/fuzz/cache"));
        return true;
    }();
    (void)rooted;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size), std::ios::binary);
    DataLocator locator;
    if (CCacheServices::ReadLocator(&locator, in) == 0) {
        if (locator.size < 0 || (locator.data && static_cast<size_t>(locator.size) > size))
            std::abort();
        // A path re-rooted past a locator's capacity is refused, never cut.
        if (locator.path.IsCut())
            std::abort();
        // Every byte handed out is readable.
        unsigned sum = 0;
        for (int32_t i = 0; locator.data && i < locator.size; ++i)
            sum += static_cast<const unsigned char*>(locator.data)[i];
        if (sum == 0xFFFFFFFF)
            std::abort();
    }
    VsmDeallocate(locator.data);
    return 0;
}
