#include "commands/MediaDecompressedCmd.h"

#include "commands/CmdBlockReader.h"
#include "commands/CmdBlockWriter.h"
#include "commands/CmdLogScope.h"
#include "foundation/CommandClassIds.h"
#include "persistence/VsmMsgCodes.h"

namespace {

// Payload words only.
constexpr int32_t kBlockSize = 24;

} // namespace

int32_t CMediaDecompressedCmd::Execute() {
    CCmdLogScope scope("CMediaDecompressedCmd::Execute");
    return VSM_S_CMD_EXECUTED;
}

const CId& CMediaDecompressedCmd::GetClassId() const {
    return CLSID_MEDIA_DECOMPRESSED_NOTIFICATION_CMD;
}

void CMediaDecompressedCmd::Send() {
    CCmdLogScope scope("CMediaDecompressedCmd::Send");
    m_stream.MakeBlock(MSG_MEDIA_DECOMPRESSED, kBlockSize).Send();
}

void CMediaDecompressedCmd::Initialize(CVsmMsg* received) {
    CCmdBlockReader block(received, MSG_MEDIA_DECOMPRESSED, kBlockSize,
                          CCmdBlockReader::PayloadWords::Present,
                          "CMediaDecompressedCmd::Initialize");
    m_stream.ReadFrom(block);
}
