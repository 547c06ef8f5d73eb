#include "media/MediaFactories.h"

#include "foundation/Factory.h"
#include "foundation/InternalClassIds.h"
#include "foundation/ObjectClassIds.h"
#include "media/VqsAsset.h"
#include "media/VqsRendering.h"
#include "media/VsmAsset.h"

#include <array>
#include <memory>

namespace {

constexpr bool kPublicList = true;

// Kept until the process ends; destroying one takes it off its list.
using Factories = std::array<std::unique_ptr<CAbstractFactory>, 3>;

} // namespace

void RegisterMediaFactories() {
    // Made once, by the first of the threads that need a media object.
    static const Factories factories{
        std::make_unique<CFactory<CVqsAsset>>(INTERNAL_CLSID_VESMAR_ASSET),
        std::make_unique<CFactory<CVqsRendering>>(INTERNAL_CLSID_VESMAR_RENDERING),
        std::make_unique<CFactory<CVsmAsset>>(CLSID_VESMAR_ASSET, kPublicList),
    };
}
