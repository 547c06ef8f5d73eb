/*
 * Reads the carried rendering stream and stamps media files with their asset's date, as shared
 * steps for the derived commands.
 */
#include "commands/RenderingStreamCmd.h"

#include "foundation/LogScope.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/VsmFileLocator.h"
#include "media/VqsAsset.h"

RenderingStream CRenderingStreamCmd::ReadStream() const {
    CPersistentMemoryBuffer* stream = GetStream();
    if (!stream)
        return RenderingStream();
    // Reading starts at the beginning even if the stream was read before.
    stream->ResetPosition();
    return ReadRenderingStream(*stream);
}

void CRenderingStreamCmd::SetMediaDate(CVqsAsset* asset, const CVsmFileLocator& file) {
    if (asset->SetFileToMediaDate(file.GetPath()) != VSM_OK)
        VSM_LOG(LOG_LEVEL_ERROR, "The media file keeps its times: " << file.GetPath());
}
