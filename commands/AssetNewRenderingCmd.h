#pragma once

#include "commands/VsmServicesCmd.h"

// A new rendering of an asset. It has no block and no factory: Send writes
// only its log line and Initialize is left to a subclass.
class CAssetNewRenderingCmd : public CVsmServicesCmd {
public:
    CAssetNewRenderingCmd() = default;
    // renderClass is a RendClassType (1 source to 4 lossless).
    CAssetNewRenderingCmd(const CId& assetId, int32_t renderClass);

    int32_t Execute() override;
    const CId& GetClassId() const override;
    void Send() override;
    void Initialize(CVsmMsg* block) override = 0;

    const CId& GetAssetId() const { return m_assetId; }
    int32_t GetRenderClass() const { return m_renderClass; }

private:
    CId m_assetId = CId::NoId();
    int32_t m_renderClass = 0;
};
