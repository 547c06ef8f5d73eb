#pragma once

#include "foundation/RenderClasses.h"
#include "foundation/VesmarId.h"
#include "foundation/VsmFileLocator.h"
#include "foundation/VsmMediaFormat.h"
#include "objectmodel/IVsmExtendableObject.h"
#include "platform/Export.h"

#include <cstdint>
#include <ctime>

// A piece of the project's media with its renderings, one per render class,
// each in a compressed and a decompressed state. Media requests return once
// sent; their outcome reaches the host through its notification interfaces.
class VSM_EXPORT IVsmAsset : public virtual IVsmExtendableObject {
public:
    ~IVsmAsset() override {}

    virtual CVesmarId GetDataKind() = 0;
    virtual void SetDataKind(const CVesmarId& dataKind) = 0;
    virtual RendPostFlagsType GetPostFlags() = 0;
    virtual void SetPostFlags(RendPostFlagsType flags) = 0;
    virtual bool IsFileBased() = 0;
    virtual bool IsMediaLocal(RendClassType renderClass, RendStateType state) = 0;
    virtual bool IsRenderingPending(RendClassType renderClass) = 0;
    // The bytes are copied; the caller keeps its buffer.
    virtual void SetSourceMedia(const void* data, int32_t size) = 0;
    virtual void SetSourceMedia(const CVsmFileLocator& file) = 0;
    virtual CVsmFileLocator GetMedia(RendClassType renderClass, RendStateType state) = 0;
    // data: a VsmAllocate copy of media held in memory, null for a file.
    virtual void GetMediaCopy(RendClassType renderClass, RendStateType state, void** data,
                              int32_t& size) = 0;
    virtual int32_t GetMediaSize(RendClassType renderClass, RendStateType state) = 0;
    virtual tm GetMediaDate() = 0;
    virtual void SetMediaFormat(RendClassType renderClass, RendStateType state,
                                const CVsmMediaFormat& format) = 0;
    // size: the buffer's length on entry, the format's length on return, also
    // when the lengths differ and the call throws.
    virtual void GetMediaFormat(RendClassType renderClass, RendStateType state,
                                CVsmMediaFormat* buffer, int32_t& size) = 0;
    virtual void RequestMedia(RendClassType renderClass) = 0;
    // true: the request was sent; false: nothing to do.
    virtual bool CompressMedia(RendClassType renderClass) = 0;
    virtual bool DecompressMedia(RendClassType renderClass) = 0;
    virtual void DeleteLocalMedia(RendClassType renderClass, RendStateType state) = 0;
    virtual bool HasRendering(RendClassType renderClass) = 0;
    virtual void RemoveRendering(RendClassType renderClass) = 0;
    virtual bool HasCompressedMedia(RendClassType renderClass) = 0;
    virtual bool HasDecompressedMedia(RendClassType renderClass) = 0;
    virtual RendAssetFlagsType GetAssetFlags() = 0;
    virtual void SetAssetFlags(RendAssetFlagsType flags) = 0;
};

// The second version of IVsmAsset, through IID_VESMAR_ASSET2; the handle owns it.
class VSM_EXPORT IVsmAsset2 {
public:
    // The control application's answer: 0 when the rendering was cancelled.
    virtual int32_t CancelRendering(RendClassType renderClass) = 0;
    virtual void SetMacOnly() = 0;
    virtual bool GetMacOnly() = 0;

protected:
    ~IVsmAsset2() = default;
};

// The third version of IVsmAsset, through IID_VESMAR_ASSET3; the handle owns it.
class VSM_EXPORT IVsmAsset3 {
public:
    virtual void RequestMedia(RendClassType renderClass, const CVsmFileLocator& target) = 0;
    virtual bool DecompressMedia(RendClassType renderClass, const CVsmFileLocator& target) = 0;

protected:
    ~IVsmAsset3() = default;
};
