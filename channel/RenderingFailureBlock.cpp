/*
 * Carries an asset's failed rendering between processes as a fixed block of asset id, render class
 * and error. Send and Initialize share the offsets below, so a moved field moves for both ends.
 */
#include "channel/RenderingFailureBlock.h"

#include "channel/CmdBlockReader.h"
#include "channel/CmdBlockWriter.h"
#include "channel/CmdLogScope.h"

namespace {

// 16 asset id · 32 render class · 36 error
constexpr int32_t kBlockSize = 40;
constexpr int32_t kAssetId = 16;
constexpr int32_t kRenderClass = 32;
constexpr int32_t kError = 36;

} // namespace

void CRenderingFailureBlock::Send() const {
    CCmdLogScope scope(std::string(m_className) + "::Send");
    CCmdBlockWriter block(m_code, kBlockSize);
    block.PutId(kAssetId, m_assetId);
    block.PutLong(kRenderClass, m_renderClass);
    block.PutLong(kError, m_error);
    block.Send();
}

void CRenderingFailureBlock::Initialize(CVsmMsg* received) {
    const std::string context = std::string(m_className) + "::Initialize";
    CCmdBlockReader block(received, m_code, kBlockSize, CCmdBlockReader::PayloadWords::None,
                          context.c_str());
    // The reader's constructor throws on a foreign block before this point, so a refusal leaves
    // all three fields as they were.
    m_assetId = block.GetId(kAssetId);
    m_renderClass = block.GetLong(kRenderClass);
    m_error = block.GetLong(kError);
}
