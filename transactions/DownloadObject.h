#pragma once

#include "foundation/Id.h"

#include <cstdint>
#include <string>

// One media file the services library asked for: the rendering of an asset,
// the media file that holds it on the media server (named by the media id's 32
// hexadecimal characters), and where it is to be written.
struct CDownloadObject {
    CId assetId = CId::NoId();
    CId renderingId = CId::NoId();
    CId mediaId = CId::NoId();
    int32_t renderClass = 0;
    std::string localPath;
    // The file's name on the session's cache mirror.
    std::string mirrorName;
};
