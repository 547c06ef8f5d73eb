#pragma once

#include "codec/RenderPlugIn.h"

// The host's progress callbacks, one per direction, that every plug-in call is
// handed before it runs; null until the rendering services are given them.
void SetRndrCompressProgressCallback(RndrProgressCallback callback);
void SetRndrDecompressProgressCallback(RndrProgressCallback callback);
RndrProgressCallback GetRndrCompressProgressCallback();
RndrProgressCallback GetRndrDecompressProgressCallback();
