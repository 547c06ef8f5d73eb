#include "channel/LoggedOnBlock.h"

#include "channel/CmdBlockReader.h"
#include "channel/CmdBlockWriter.h"
#include "channel/CmdLogScope.h"
#include "channel/VsmMsgCodes.h"
#include "foundation/Id.h"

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

void CLoggedOnBlock::Send() const {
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

void CLoggedOnBlock::Initialize(CVsmMsg* received) {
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
