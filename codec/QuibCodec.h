#pragma once

// The exports of the lossless compression plug-in (libQuibCodec.so). It
// compresses WAVE and AIFF files of 8, 16 or 24-bit PCM without loss into a
// container of the same kind whose sound chunk is a "QUIB" chunk, and restores
// them byte for byte. See codec/RenderPlugIn.h for the records and for who
// allocates and frees the parameter block and the formats.

#include "codec/RenderPlugIn.h"
#include "platform/Export.h"

// The plug-in id: words 0x29A, 0x29A, 0x29A, 0x29A.
inline constinit const CId QUIB_CODEC_PLUGIN_ID(0x29A, 0x29A, 0x29A, 0x29A);

extern "C" {
VSM_EXPORT int32_t GetNumberOfSupportedDataKinds(int32_t* count);
VSM_EXPORT int32_t GetSupportedDataKinds(RndrDataKindList* list);
VSM_EXPORT int32_t GetNumberOfSupportedRendClasses(int32_t* count);
VSM_EXPORT int32_t GetSupportedRendClasses(RndrRendClassList* list);
VSM_EXPORT int32_t GetPlugInId(CId* id);
// Inspects the source file: returns the 72-byte parameter block (kind the
// plug-in id, value 1, the AudioFileType big-endian at byte 68) and the
// source's audio format (channel count and bits per sample big-endian).
VSM_EXPORT int32_t SelectRenderParameters(RenderParameters** out, StRndrSelectRequest request);
// The plug-in has no settings: shows why in a message box when the process has
// a Qt widgets application and is on its thread; always 0.
VSM_EXPORT int32_t SetDefaultRenderParameters(RendClassType renderClass,
                                              const std::string* plugInPath);
VSM_EXPORT int32_t GetDescriptor(PlugInDescriptor* out);
// Compress and decompress the task's source into its destination. *status ends
// 1 (done), 2 (cancelled by *control == 4 after a pass) or 3 (failed, with the
// code returned). The output is written beside the destination and replaces it
// only when the task ends with 1; otherwise whatever was at the destination
// stays as it was and no partial output is left. The source must be a regular
// file (0x8804A007 otherwise), the destination a regular file, a symbolic link
// (replaced, not followed) or a new name (0x8804A008 otherwise).
VSM_EXPORT int32_t DoPreProcessing(StRndrTaskRecord* task, int32_t* control, int32_t* status);
VSM_EXPORT int32_t DoRendering(StRndrTaskRecord* task, int32_t* control, int32_t* status);
// Process-wide; null stops the reports. Used by every later call.
VSM_EXPORT int32_t SetUpdateProgressCompressCallback(RndrProgressCallback callback);
VSM_EXPORT int32_t SetUpdateProgressDecompressCallback(RndrProgressCallback callback);
}
