#pragma once

#include "foundation/RenderClasses.h"

// The names of the cache's folders and the extensions of its media files. They
// are part of the cache's layout on disk: other installations and earlier
// versions find the files under these names.
namespace CacheFolderNames {

// Both layouts.
inline constexpr char kCache[] = "Cache";

// The older layout: one folder per kind of file.
inline constexpr char kMedia[] = "Media";
inline constexpr char kCompressed[] = "Compressed";
inline constexpr char kLocators[] = "Locators";

// The newer layout: downloaded and local media apart, one folder per class.
inline constexpr char kDownloadedMedia[] = "Downloaded Media";
inline constexpr char kLocalRenderings[] = "Local Renderings";
inline constexpr char kDecompressed[] = "Decompressed";
inline constexpr char kRenderingLocators[] = "Rendering Locators";

inline constexpr char kStandardClass[] = "Standard";
inline constexpr char kPreviewClass[] = "Preview";
inline constexpr char kNoLossClass[] = "NoLoss";
inline constexpr char kSourceClass[] = "Source";

// The class folder of the newer layout; "Source" for every class outside 2 to 4.
inline const char* ClassFolder(RendClassType renderClass) {
    switch (renderClass) {
    case ASSET_STANDARD_REND_CLASS:
        return kStandardClass;
    case ASSET_PREVIEW_REND_CLASS:
        return kPreviewClass;
    case ASSET_NO_LOSS_REND_CLASS:
        return kNoLossClass;
    default:
        return kSourceClass;
    }
}

// The extension that marks a class's media files; none for the source class and
// any class outside 2 to 4.
inline const char* ClassExtension(RendClassType renderClass) {
    switch (renderClass) {
    case ASSET_STANDARD_REND_CLASS:
        return ".RT";
    case ASSET_PREVIEW_REND_CLASS:
        return ".RP";
    case ASSET_NO_LOSS_REND_CLASS:
        return ".RL";
    default:
        return "";
    }
}

} // namespace CacheFolderNames
