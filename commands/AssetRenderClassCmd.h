#pragma once

#include "channel/AssetRenderClassBlock.h"
#include "commands/VsmServicesCmd.h"

#include <utility>

// The commands that name an asset and one of its render classes (404, 410).
class CAssetRenderClassCmd : public CVsmServicesCmd {
public:
    void Send() override { m_block.Send(); }
    void Initialize(CVsmMsg* block) override { m_block.Initialize(block); }

    const CId& GetAssetId() const { return m_block.GetAssetId(); }
    RendClassType GetRenderClass() const { return m_block.GetRenderClass(); }

protected:
    explicit CAssetRenderClassCmd(CAssetRenderClassBlock block) : m_block(std::move(block)) {}

private:
    CAssetRenderClassBlock m_block;
};
