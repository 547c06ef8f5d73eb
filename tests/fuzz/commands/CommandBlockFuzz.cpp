// Arbitrary bytes arriving as a command block: the messenger's reader rebuilds
// the block, the code's command takes it or refuses it; either way the block
// is freed and nothing is read beyond it.
#include "channel/MsgBlockReader.h"
#include "commands/CreateServicesCmd.h"
#include "commands/VsmServicesCmd.h"
#include "foundation/VsmException.h"

#include <cstdint>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string reason;
    CVsmMsg* block = vsm::msgblock::ReadReceivedMsg(data, size, reason);
    if (!block)
        return 0;
    std::unique_ptr<CVsmServicesCmd> command(CreateServicesCmd(block->code));
    if (!command) {
        CVsmMsg::Free(block);
        return 0;
    }
    try {
        command->Initialize(block);
    } catch (const CVsmException&) {
    }
    return 0;
}
