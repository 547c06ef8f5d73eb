#include "commands/LoadSessionCmd.h"

#include "channel/CmdBlockReader.h"
#include "channel/CmdBlockWriter.h"
#include "channel/VsmMsgCodes.h"
#include "commands/CmdLogScope.h"
#include "commands/CmdServices.h"
#include "foundation/CommandClassIds.h"
#include "foundation/LittleEndian.h"

#include <algorithm>
#include <vector>

namespace {

// 16 payload size · 20 payload slot · 24 session record [816] · 840 project
// id · 856 Kova flag · 857 padding to 864. The record's custom-information
// size lies at 828 and its pointer word, always 0, at 832.
constexpr int32_t kBlockSize = 864;
constexpr int32_t kSessionRecord = 24;
constexpr int32_t kCustomInfoSize = 828;
constexpr int32_t kProjectId = 840;
constexpr int32_t kKova = 856;

} // namespace

CLoadSessionCmd::CLoadSessionCmd()
    : m_ownedSessionInfo(std::make_unique<CVsmSessionInfo>()),
      m_sessionInfo(m_ownedSessionInfo.get()) {}

CLoadSessionCmd::CLoadSessionCmd(CVsmSessionInfo* sessionInfo, const CId& projectId, bool kova)
    : m_sessionInfo(sessionInfo), m_projectId(projectId), m_kova(kova) {}

int32_t CLoadSessionCmd::Execute() {
    CCmdLogScope scope("CLoadSessionCmd::Execute");
#ifndef VSM_CONTROL_BUILD
    ICmdServices* services = GetCmdServices();
    if (!services)
        return VSM_CMD_SESSION_RESULT;
    const int32_t sessionId = m_sessionInfo ? m_sessionInfo->GetSessionId() : 0;
    if (sessionId != 0)
        services->SetKovaStudioCenter(m_kova);
    services->EnterSession(m_sessionInfo, m_projectId);
    // Without a session the description stays with the command.
    if (sessionId == 0)
        return VSM_CMD_SESSION_RESULT;
    std::unique_ptr<CVsmSessionInfo> info = TakeSessionInfo();
    if (!info)
        info = std::make_unique<CVsmSessionInfo>(*m_sessionInfo);
    // The description of an earlier session goes before the new one is kept.
    services->ClearSessionInfo();
    services->SetSessionInfo(info.release());
    if (IVsmNotifications* host = services->GetNotifications()) {
        host->OnEnterSession();
        if (!ServicesStillExist(services))
            return VSM_CMD_SESSION_RESULT;
    }
    if (IVsmNotifications3* host = services->GetNotifications3())
        host->OnSessionLoaded(services->GetCurrentSessionInfo());
#endif
    return VSM_CMD_SESSION_RESULT;
}

const CId& CLoadSessionCmd::GetClassId() const {
    return CLSID_LOAD_SESSION_NOTIFICATION_CMD;
}

void CLoadSessionCmd::Send() {
    CCmdLogScope scope("CLoadSessionCmd::Send");
    CVsmSessionInfo empty;
    CVsmSessionInfo& info = m_sessionInfo ? *m_sessionInfo : empty;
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

void CLoadSessionCmd::Initialize(CVsmMsg* received) {
    CCmdBlockReader block(received, MSG_LOAD_SESSION_NOTIFICATION, kBlockSize,
                          CCmdBlockReader::PayloadWords::Present, "CLoadSessionCmd::Initialize");
    const int32_t customSize = block.GetLong(kCustomInfoSize);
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

std::unique_ptr<CVsmSessionInfo> CLoadSessionCmd::TakeSessionInfo() {
    if (m_ownedSessionInfo)
        m_sessionInfo = nullptr;
    return std::move(m_ownedSessionInfo);
}
