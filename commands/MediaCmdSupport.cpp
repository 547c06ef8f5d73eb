#include "commands/MediaCmdSupport.h"

#ifndef VSM_CONTROL_BUILD

#include "media/VqsAsset.h"
#include "media/VqsRendering.h"

namespace {

constexpr int32_t kNoLine = -1;
constexpr char kNoSourceFile[] = "Unknown File";
constexpr char kNoContext[] = "Undetermined";

} // namespace

CVqsAsset* FindLiveAsset(CVsmServices& services, const CId& id) {
    return dynamic_cast<CVqsAsset*>(services.FindLiveObject(id));
}

CVqsRendering* FindLiveRendering(CVsmServices& services, const CId& id) {
    return dynamic_cast<CVqsRendering*>(services.FindLiveObject(id));
}

CVsmNonFatalException MediaFailure(int32_t code, const CId& assetId) {
    return CVsmNonFatalException(code, assetId, kNoLine, kNoSourceFile, kNoContext);
}

#endif
