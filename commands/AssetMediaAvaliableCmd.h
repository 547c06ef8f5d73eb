#pragma once

#include "commands/VsmServicesCmd.h"

// Media of an asset became available on the server (410).
class CAssetMediaAvaliableCmd : public CVsmServicesCmd {
public:
    CAssetMediaAvaliableCmd() = default;
    // renderClass is a RendClassType (1 source to 4 lossless).
    CAssetMediaAvaliableCmd(const CId& assetId, int32_t renderClass);

    int32_t Execute() override;
    const CId& GetClassId() const override;
    void Send() override;
    void Initialize(CVsmMsg* block) override;

    const CId& GetAssetId() const { return m_assetId; }
    int32_t GetRenderClass() const { return m_renderClass; }

private:
    CId m_assetId = CId::NoId();
    int32_t m_renderClass = 0;
};
