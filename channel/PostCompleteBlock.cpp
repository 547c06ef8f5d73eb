/*
 * Moves a post's outcome through a fixed-size block of one number and three text fields. The
 * constructor gathers the values, Send lays them out, and Initialize reads them back from the same
 * offsets, replacing all four members.
 */
#include "channel/PostCompleteBlock.h"

#include "channel/CmdBlockReader.h"
#include "channel/CmdBlockWriter.h"
#include "channel/CmdLogScope.h"
#include "channel/VsmMsgCodes.h"

namespace {

// 16 result · 20 text [1024] · 1044 change spool path [1024]
// 2068 media spool path [1024]
constexpr int32_t kBlockSize = 3092;
// Each offset is the one before plus its field's width: 20 + 1024 = 1044, 1044 + 1024 = 2068, and
// 2068 + 1024 = 3092, the block size. A changed width shifts all that follow.
constexpr int32_t kResult = 16;
constexpr int32_t kText = 20;
constexpr int32_t kChangeSpool = 1044;
constexpr int32_t kMediaSpool = 2068;
constexpr int32_t kTextWidth = 1024;

} // namespace

CPostCompleteBlock::CPostCompleteBlock(int32_t result, const std::string& text,
                                       const CPostSnapshot* snapshot)
    : m_result(result), m_text(text) {
    // Without a snapshot both paths stay empty; with one they are copied, so the snapshot needn't
    // outlive this object.
    if (snapshot) {
        m_changeSpoolPath = snapshot->GetChangeSpoolPath();
        m_mediaSpoolPath = snapshot->GetMediaSpoolPath();
    }
}

void CPostCompleteBlock::Send() const {
    CCmdLogScope scope("CPostCompleteCmd::Send");
    CCmdBlockWriter block(MSG_POST_COMPLETE, kBlockSize);
    block.PutLong(kResult, m_result);
    block.PutText(kText, kTextWidth, m_text);
    block.PutText(kChangeSpool, kTextWidth, m_changeSpoolPath);
    block.PutText(kMediaSpool, kTextWidth, m_mediaSpoolPath);
    block.Send();
}

void CPostCompleteBlock::Initialize(CVsmMsg* received) {
    CCmdBlockReader block(received, MSG_POST_COMPLETE, kBlockSize,
                          CCmdBlockReader::PayloadWords::None, "CPostCompleteCmd::Initialize");
    m_result = block.GetLong(kResult);
    m_text = block.GetText(kText, kTextWidth);
    m_changeSpoolPath = block.GetText(kChangeSpool, kTextWidth);
    m_mediaSpoolPath = block.GetText(kMediaSpool, kTextWidth);
}
