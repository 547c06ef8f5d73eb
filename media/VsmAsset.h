#pragma once

#include "objectmodel/IVsmAsset.h"
#include "objectmodel/VsmExtendableObject.h"
#include "platform/Export.h"

#include <memory>

class CHandleCall;
class CVsmAsset;

// The IVsmAsset2 an asset handle hands out: forwards to its owner.
class VSM_EXPORT CVsmAsset2 final : public IVsmAsset2 {
public:
    explicit CVsmAsset2(CVsmAsset* owner) : m_owner(owner) {}

    int32_t CancelRendering(RendClassType renderClass) override;
    void SetMacOnly() override;
    bool GetMacOnly() override;

private:
    CVsmAsset* m_owner;
};

// The IVsmAsset3 an asset handle hands out: forwards to its owner.
class VSM_EXPORT CVsmAsset3 final : public IVsmAsset3 {
public:
    explicit CVsmAsset3(CVsmAsset* owner) : m_owner(owner) {}

    void RequestMedia(RendClassType renderClass, const CVsmFileLocator& target) override;
    bool DecompressMedia(RendClassType renderClass, const CVsmFileLocator& target) override;

private:
    CVsmAsset* m_owner;
};

// IVsmAsset's post flags (which renderings a post carries) share their name
// with the handle base's object post flags; this keeps the two apart, so that
// IVsmObject2 still reads the object's.
class VSM_EXPORT CVsmAssetPostFlags : public virtual IVsmAsset {
public:
    RendPostFlagsType GetPostFlags() override { return GetAssetPostFlags(); }

protected:
    virtual RendPostFlagsType GetAssetPostFlags() = 0;
};

// The handle of an asset: its properties, its source media, and the media of
// its renderings per render class and state.
class VSM_EXPORT CVsmAsset : public CVsmExtendableObject, public CVsmAssetPostFlags {
public:
    CVsmAsset();
    ~CVsmAsset() override;

    void* QueryVsmInterface(const CVesmarId& interfaceId) override;
    const CVesmarId GetClassId() const override;

    CVesmarId GetDataKind() override;
    void SetDataKind(const CVesmarId& dataKind) override;
    void SetPostFlags(RendPostFlagsType flags) override;
    bool IsFileBased() override;
    bool IsMediaLocal(RendClassType renderClass, RendStateType state) override;
    bool IsRenderingPending(RendClassType renderClass) override;
    void SetSourceMedia(const void* data, int32_t size) override;
    void SetSourceMedia(const CVsmFileLocator& file) override;
    CVsmFileLocator GetMedia(RendClassType renderClass, RendStateType state) override;
    void GetMediaCopy(RendClassType renderClass, RendStateType state, void** data,
                      int32_t& size) override;
    int32_t GetMediaSize(RendClassType renderClass, RendStateType state) override;
    tm GetMediaDate() override;
    void SetMediaFormat(RendClassType renderClass, RendStateType state,
                        const CVsmMediaFormat& format) override;
    void GetMediaFormat(RendClassType renderClass, RendStateType state, CVsmMediaFormat* buffer,
                        int32_t& size) override;
    void RequestMedia(RendClassType renderClass) override;
    bool CompressMedia(RendClassType renderClass) override;
    bool DecompressMedia(RendClassType renderClass) override;
    void DeleteLocalMedia(RendClassType renderClass, RendStateType state) override;
    bool HasRendering(RendClassType renderClass) override;
    void RemoveRendering(RendClassType renderClass) override;
    bool HasCompressedMedia(RendClassType renderClass) override;
    bool HasDecompressedMedia(RendClassType renderClass) override;
    RendAssetFlagsType GetAssetFlags() override;
    void SetAssetFlags(RendAssetFlagsType flags) override;

    // Reached by hosts through IVsmAsset2 and IVsmAsset3.
    int32_t CancelRendering(RendClassType renderClass);
    void SetMacOnly();
    bool GetMacOnly();
    void RequestMedia(RendClassType renderClass, const CVsmFileLocator& folder);
    bool DecompressMedia(RendClassType renderClass, const CVsmFileLocator& target);

protected:
    RendPostFlagsType GetAssetPostFlags() override;

private:
    // The outcome of a compress or decompress request the call made: a
    // refusal leaves the class as the asset left it (the request withdrew its
    // own mark; a mark another request set stays with that one).
    static bool RenderingRequested(const CHandleCall& call, int32_t result);

    std::unique_ptr<CVsmAsset2> m_asset2;
    std::unique_ptr<CVsmAsset3> m_asset3;
};
