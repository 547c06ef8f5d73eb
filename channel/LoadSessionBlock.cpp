/*
 * Carries a session record, a project id and a flag in the block's fixed part, and the record's
 * custom information as its payload. m_sessionInfo is the record in use, and m_ownedSessionInfo is
 * set while this object owns it. Taking the record away leaves both null, a state that sending and
 * receiving each handle.
 */
#include "channel/LoadSessionBlock.h"

#include "channel/CmdBlockReader.h"
#include "channel/CmdBlockWriter.h"
#include "channel/CmdLogScope.h"
#include "channel/VsmMsgCodes.h"

#include <algorithm>
#include <vector>

namespace {

// 16 payload size · 20 payload slot · 24 session record [816] · 840 project
// id · 856 Kova flag · 857 padding to 864. The record's custom-information
// size lies at 828 and its pointer word, always 0, at 832.
constexpr int32_t kBlockSize = 864;
constexpr int32_t kSessionRecord = 24;
// Lies inside the record, 804 bytes from its start at 24, so Send does not write it separately.
constexpr int32_t kCustomInfoSize = 828;
constexpr int32_t kProjectId = 840;
constexpr int32_t kKova = 856;

} // namespace

CLoadSessionBlock::CLoadSessionBlock()
    : m_ownedSessionInfo(std::make_unique<CVsmSessionInfo>()),
      m_sessionInfo(m_ownedSessionInfo.get()) {}

void CLoadSessionBlock::Send() const {
    CCmdLogScope scope("CLoadSessionCmd::Send");
    CVsmSessionInfo empty;
    CVsmSessionInfo& info = m_sessionInfo ? *m_sessionInfo : empty;
    // A negative size becomes 0; cast to size_t unclamped, it would ask for an enormous vector.
    std::vector<uint8_t> custom(static_cast<size_t>(std::max(info.GetCustomSessionInfoSize(), 0)));
    int32_t customSize = static_cast<int32_t>(custom.size());
    if (customSize > 0)
        info.GetCustomSessionInfo(customSize, custom.data());
    CCmdBlockWriter block(MSG_LOAD_SESSION_NOTIFICATION, kBlockSize, custom.data(), customSize);
    info.WriteDataImage(block.Bytes(kSessionRecord));
    block.PutId(kProjectId, m_projectId);
    block.PutBool(kKova, m_kova);
    block.Send();
}

void CLoadSessionBlock::Initialize(CVsmMsg* received) {
    CCmdBlockReader block(received, MSG_LOAD_SESSION_NOTIFICATION, kBlockSize,
                          CCmdBlockReader::PayloadWords::Present, "CLoadSessionCmd::Initialize");
    const int32_t customSize = block.GetLong(kCustomInfoSize);
    // SetCustomSessionInfo below is given this size with the payload's pointer, so the two must
    // agree: a record claiming 100 bytes over a 40-byte payload is refused before anything is
    // stored.
    if (customSize != block.PayloadSize())
        block.Refuse("the custom information's size is not the payload's");
    if (!m_sessionInfo) {
        m_ownedSessionInfo = std::make_unique<CVsmSessionInfo>();
        m_sessionInfo = m_ownedSessionInfo.get();
    }
    m_sessionInfo->ReadDataImage(block.Bytes(kSessionRecord, SessionInfoData::kImageSize),
                                 SessionInfoData::kImageSize);
    if (customSize > 0)
        m_sessionInfo->SetCustomSessionInfo(customSize, block.Payload());
    m_projectId = block.GetId(kProjectId);
    m_kova = block.GetBool(kKova);
}

std::unique_ptr<CVsmSessionInfo> CLoadSessionBlock::TakeSessionInfo() {
    // An owned record's pointer is cleared before ownership leaves, so it cannot dangle. A record
    // not owned stays in use, and the caller gets null.
    if (m_ownedSessionInfo)
        m_sessionInfo = nullptr;
    return std::move(m_ownedSessionInfo);
}
