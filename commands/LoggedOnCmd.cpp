#include "commands/LoggedOnCmd.h"

#include "channel/CmdBlockReader.h"
#include "channel/CmdBlockWriter.h"
#include "channel/VsmMsgCodes.h"
#include "commands/CmdLogScope.h"
#include "commands/CmdServices.h"
#include "foundation/CommandClassIds.h"

namespace {

// 16 user name [64] · 80 user id · 84 first id seed · 88 second id seed
// 92 Kova flag · 93 padding to 96
constexpr int32_t kBlockSize = 96;
constexpr int32_t kUserName = 16;
constexpr int32_t kUserNameWidth = 64;
constexpr int32_t kUserId = 80;
constexpr int32_t kFirstSeed = 84;
constexpr int32_t kSecondSeed = 88;
constexpr int32_t kKova = 92;

} // namespace

CLoggedOnCmd::CLoggedOnCmd(const std::string& userName, int32_t userId, bool kova)
    : m_userName(userName), m_userId(userId), m_kova(kova) {}

int32_t CLoggedOnCmd::Execute() {
    CCmdLogScope scope("CLoggedOnCmd::Execute");
#ifndef VSM_CONTROL_BUILD
    ICmdServices* services = GetCmdServices();
    if (!services)
        return VSM_S_CMD_EXECUTED;
    // User and flags come first: the host reads them inside OnLoggedOn.
    services->SetKovaStudioCenter(m_kova);
    services->SetLocalUser(m_userName, m_userId);
    services->SetLoggedOn(true);
    if (IVsmNotifications* host = services->GetNotifications()) {
        host->OnLoggedOn(0);
        if (!ServicesStillExist(services))
            return VSM_S_CMD_EXECUTED;
    }
    // A change held back while nobody was logged on can be carried out now.
    services->ApplyNextUnannouncedObjectChange();
#endif
    return VSM_S_CMD_EXECUTED;
}

const CId& CLoggedOnCmd::GetClassId() const {
    return CLSID_LOGON_COMPLETE_NOTIFICATION_CMD;
}

void CLoggedOnCmd::Send() {
    CCmdLogScope scope("CLoggedOnCmd::Send");
    uint32_t firstSeed = 0;
    uint32_t secondSeed = 0;
    CId::GetSeed(firstSeed, secondSeed);
    CCmdBlockWriter block(MSG_LOGGED_ON, kBlockSize);
    block.PutText(kUserName, kUserNameWidth, m_userName);
    block.PutLong(kUserId, m_userId);
    block.PutLong(kFirstSeed, static_cast<int32_t>(firstSeed));
    block.PutLong(kSecondSeed, static_cast<int32_t>(secondSeed));
    block.PutBool(kKova, m_kova);
    block.Send();
}

void CLoggedOnCmd::Initialize(CVsmMsg* received) {
    CCmdBlockReader block(received, MSG_LOGGED_ON, kBlockSize, CCmdBlockReader::PayloadWords::None,
                          "CLoggedOnCmd::Initialize");
    // Before anything else, so that every identifier made from here on comes
    // from the control application's seeds, (0, 0) included.
    CId::SetSeed(static_cast<uint32_t>(block.GetLong(kFirstSeed)),
                 static_cast<uint32_t>(block.GetLong(kSecondSeed)));
    m_userName = block.GetText(kUserName, kUserNameWidth);
    m_userId = block.GetLong(kUserId);
    m_kova = block.GetBool(kKova);
}
