#pragma once

// What the library's media commands share: finding the asset and rendering a
// command names, and the exception that carries a failure to the host.

#include "commands/CmdServices.h"
#include "foundation/RenderClasses.h"
#include "foundation/VsmException.h"

#include <cstdint>
#include <string>

class CVqsAsset;
class CVqsRendering;
struct RenderingStream;

// The live asset or rendering with the id; null when there is none, it is
// deleted or it is of another kind.
CVqsAsset* FindLiveAsset(ICmdServices& services, const CId& id);
CVqsRendering* FindLiveRendering(ICmdServices& services, const CId& id);

// Whether a finished rendering's media path names a file the rendering may
// take: 0, with the file's resolved path in `taken` (the path the rendering
// keeps); 0x88140111 when nothing is there; 0x88140113 for a link, or a file
// outside the cache that is not the target the request made (its resolved
// path in `requestTarget`, else empty), which the asset expects.
int32_t CheckRenderedMedia(const std::string& path, const std::string& requestTarget,
                           std::string& taken);

// A media failure as the host receives it: no source position, since the
// code comes from another process (made, it is logged).
CVsmNonFatalException MediaFailure(int32_t code, const CId& assetId);

// The two requests whose outcome comes back as a command.
enum class RenderingRequest { Compression, Decompression };

// Tells the host, when one listens, how a rendering request the library took
// in ended: finished when `result` is 0, else failed with it.
void TellRenderingOutcome(ICmdServices& services, RenderingRequest request, const CId& assetId,
                          RendClassType renderClass, int32_t result);

// A request the control application reports failed: the class is no longer
// pending, the failure is logged, and a listening host is told.
void ReportRenderingFailed(ICmdServices& services, RenderingRequest request, const CId& assetId,
                           RendClassType renderClass, int32_t code);

// What a finished rendering carries beside its media: render parameters, the
// formats of both states and the plug-in, taken without marking a change.
void TakeRenderingDetails(CVqsRendering& rendering, const RenderingStream& stream);
