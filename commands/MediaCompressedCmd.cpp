#include "commands/MediaCompressedCmd.h"

#include "commands/CmdBlockReader.h"
#include "commands/CmdBlockWriter.h"
#include "commands/CmdLogScope.h"
#include "foundation/CommandClassIds.h"
#include "persistence/VsmMsgCodes.h"

namespace {

// Payload words only.
constexpr int32_t kBlockSize = 24;

} // namespace

int32_t CMediaCompressedCmd::Execute() {
    CCmdLogScope scope("CMediaCompressedCmd::Execute");
    return VSM_S_CMD_EXECUTED;
}

const CId& CMediaCompressedCmd::GetClassId() const {
    return CLSID_MEDIA_COMPRESSED_NOTIFICATION_CMD;
}

void CMediaCompressedCmd::Send() {
    CCmdLogScope scope("CMediaCompressedCmd::Send");
    m_stream.MakeBlock(MSG_MEDIA_COMPRESSED, kBlockSize).Send();
}

void CMediaCompressedCmd::Initialize(CVsmMsg* received) {
    CCmdBlockReader block(received, MSG_MEDIA_COMPRESSED, kBlockSize,
                          CCmdBlockReader::PayloadWords::Present,
                          "CMediaCompressedCmd::Initialize");
    m_stream.ReadFrom(block);
}
