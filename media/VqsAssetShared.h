#pragma once

// What the asset's files share: the render classes that carry a pending bit,
// and the check of a folder the caller names for a download or decompression.
#include "foundation/RenderClasses.h"
#include "foundation/VsmFileLocator.h"

#include <cstdint>
#include <string>

namespace vsm::media {

inline constexpr RendClassType kFirstClass = ASSET_SOURCE_REND_CLASS;
inline constexpr RendClassType kLastClass = ASSET_NO_LOSS_REND_CLASS;

bool IsPendingClass(RendClassType renderClass);
uint32_t PendingBit(RendClassType renderClass);
// The text after the path's last "/".
std::string FileNameOf(const std::string& path);
// A folder the caller names for a download or decompression: it exists, and
// its own name is one a file could have.
int32_t CheckNamedFolder(const CVsmFileLocator* folder);

} // namespace vsm::media
