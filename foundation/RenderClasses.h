#pragma once

#include <cstdint>

// Render classes of an asset's media: each has its own cache folder and default
// codec plug-in; 0 is undefined.
using RendClassType = int32_t;
constexpr RendClassType ASSET_UNDEFINED_REND_CLASS = 0;
constexpr RendClassType ASSET_SOURCE_REND_CLASS = 1;
constexpr RendClassType ASSET_STANDARD_REND_CLASS = 2;
constexpr RendClassType ASSET_PREVIEW_REND_CLASS = 3;
constexpr RendClassType ASSET_NO_LOSS_REND_CLASS = 4;
