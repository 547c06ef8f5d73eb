#pragma once

#include "commands/VsmServicesCmd.h"
#include "foundation/RenderClasses.h"

// A new rendering of an asset. It has no block and no factory: Send writes
// only its log line and Initialize is left to a subclass.
class CAssetNewRenderingCmd : public CVsmServicesCmd {
public:
    CAssetNewRenderingCmd() = default;
    CAssetNewRenderingCmd(const CId& assetId, RendClassType renderClass);

    int32_t Execute() override;
    const CId& GetClassId() const override;
    void Send() override;
    void Initialize(CVsmMsg* block) override = 0;

    const CId& GetAssetId() const { return m_assetId; }
    RendClassType GetRenderClass() const { return m_renderClass; }

private:
    CId m_assetId = CId::NoId();
    RendClassType m_renderClass = ASSET_UNDEFINED_REND_CLASS;
};
