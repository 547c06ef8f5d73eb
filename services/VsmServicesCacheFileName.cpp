// The name a rendering's media has in the cache mirror: owner, creation time
// and source name of its asset, then the class's extension.
#include "services/VsmServices.h"

#include "cache/CacheFolderNames.h"
#include "foundation/StreamOperators.h"
#include "media/VqsAsset.h"
#include "media/VqsRendering.h"
#include "services/PropertyText.h"

#include <string_view>

namespace {

// Blanks, control characters and the characters file names cannot hold.
bool IsReplaced(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return c == ' ' || byte < 0x20 || byte == 0x7F ||
           std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos;
}

} // namespace

std::string CVsmServices::MakeCacheFileName(const CId& renderingId) {
    auto* rendering = dynamic_cast<CVqsRendering*>(FindLiveObject(renderingId));
    if (!rendering)
        return std::string();
    std::string name;
    if (auto* asset = dynamic_cast<CVqsAsset*>(rendering->GetParent())) {
        struct tm created {};
        asset->CPersistent::GetDateTimeProperty(PROP_CREATION_DATE_TIME, &created);
        uint32_t date = 0, time = 0;
        PackDateTime(created, date, time);
        name = ReadTextProperty(*asset, PROP_OWNER_NAME) + "-" + std::to_string(date) +
               std::to_string(time) + "-" + asset->GetSourceFileName();
        for (char& c : name) {
            if (IsReplaced(c))
                c = '_';
        }
    }
    return name + CacheFolderNames::ClassExtension(rendering->GetClass());
}
