#pragma once

#include <cstdint>

// The quality classes an asset's media is kept in, and the states of each
// class's media. Public: hosts pass these values through the asset interface,
// and codec plug-ins name the classes they serve.

// Render class of a rendering.
using RendClassType = int32_t;
constexpr RendClassType ASSET_UNDEFINED_REND_CLASS = 0;
constexpr RendClassType ASSET_SOURCE_REND_CLASS = 1;
constexpr RendClassType ASSET_STANDARD_REND_CLASS = 2;
constexpr RendClassType ASSET_PREVIEW_REND_CLASS = 3;
constexpr RendClassType ASSET_NO_LOSS_REND_CLASS = 4;

// State of a class's media.
using RendStateType = int32_t;
constexpr RendStateType ASSET_COMPRESSED_REND_STATE = 1;
constexpr RendStateType ASSET_DECOMPRESSED_REND_STATE = 2;

// An asset's post flags: bit n - 1 set means the rendering of class n is posted.
using RendPostFlagsType = int32_t;

// An asset's flags: stored and returned, the library gives the bits no meaning.
using RendAssetFlagsType = int32_t;
