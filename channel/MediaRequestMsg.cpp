#include "channel/MediaRequestMsg.h"

#include "channel/IMessenger.h"
#include "channel/VsmMsgCodes.h"
#include "foundation/Id.h"
#include "foundation/PersistentMemoryBuffer.h"

CCancelRenderingMsg::CCancelRenderingMsg(const CId& asset, int32_t renderClass)
    : CVsmMsg(MSG_CANCEL_RENDERING, sizeof(CCancelRenderingMsg)), renderClass(renderClass) {
    assetId[0] = asset.GetD1();
    assetId[1] = asset.GetD2();
    assetId[2] = asset.GetD3();
    assetId[3] = asset.GetD4();
}

std::optional<int32_t> SendMediaRequest(int32_t code, int32_t handlerId,
                                        const CPersistentMemoryBuffer& payload, bool wait) {
    CMediaRequestMsg block(code);
    block.InitWithPayload(code, sizeof block, payload.GetBuffer(), payload.GetSize());
    const std::optional<int32_t> answer = SendMediaBlock(block, handlerId, wait);
    block.FreePayload();
    return answer;
}

std::optional<int32_t> SendMediaBlock(CVsmMsg& block, int32_t handlerId, bool wait) {
    return IMessenger::GetMessenger()->SendMsgToPeer(&block, handlerId, wait);
}
