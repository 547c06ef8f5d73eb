/*
 * Turns an asset id and a render class into a fixed 36-byte block and back. Both ways of sending
 * fill a fresh block through one helper and differ only in where it goes.
 */
#include "channel/AssetRenderClassBlock.h"

#include "channel/CmdBlockReader.h"
#include "channel/CmdBlockWriter.h"
#include "channel/CmdLogScope.h"

namespace {

// 16 asset id · 32 render class
constexpr int32_t kBlockSize = 36;
constexpr int32_t kAssetId = 16;
// The id's four 4-byte words fill 16 to 31, so the class starts at 32 and ends the block at 36.
constexpr int32_t kRenderClass = 32;

} // namespace

namespace {

CCmdBlockWriter Written(int32_t code, const CId& assetId, RendClassType renderClass) {
    CCmdBlockWriter block(code, kBlockSize);
    block.PutId(kAssetId, assetId);
    block.PutLong(kRenderClass, renderClass);
    return block;
}

} // namespace

void CAssetRenderClassBlock::Send() const {
    CCmdLogScope scope(std::string(m_className) + "::Send");
    Written(m_code, m_assetId, m_renderClass).Send();
}

void CAssetRenderClassBlock::PostToOwnServices() const {
    CCmdLogScope scope(std::string(m_className) + "::PostToOwnServices");
    Written(m_code, m_assetId, m_renderClass).PostToOwnServices();
}

void CAssetRenderClassBlock::Initialize(CVsmMsg* received) {
    const std::string context = std::string(m_className) + "::Initialize";
    // A refused block throws here, before either field is assigned, so the object keeps its former
    // values.
    CCmdBlockReader block(received, m_code, kBlockSize, CCmdBlockReader::PayloadWords::None,
                          context.c_str());
    m_assetId = block.GetId(kAssetId);
    m_renderClass = block.GetLong(kRenderClass);
}
