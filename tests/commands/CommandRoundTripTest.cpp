// A received block becomes the command of its code, which holds the block
// whole: the command sends back the very bytes it was made of.
#include "channel/VsmMsg.h"
#include "channel/VsmMsgCodes.h"
#include "commands/CreateServicesCmd.h"
#include "commands/PostCompleteCmd.h"
#include "commands/VsmServicesCmd.h"
#include "foundation/Id.h"
#include "tests/support/BlockCases.h"
#include "tests/support/BlockRecorder.h"
#include "tools/script/ScriptLine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

// The command the block's code makes, initialised from the block; null when
// no command has the code.
std::unique_ptr<CVsmServicesCmd> ReceiveCommand(const std::string& wire) {
    CVsmMsg* block = ReadWire(wire);
    std::unique_ptr<CVsmServicesCmd> command(CreateServicesCmd(block->code));
    if (!command) {
        CVsmMsg::Free(block);
        return nullptr;
    }
    command->Initialize(block);
    return command;
}

} // namespace

TEST(CommandRoundTrip, EveryCodeMakesItsCommandWhichSendsTheSameBlock) {
    const std::string spool = MakePrivateSpool();
    BlockRecorder recorder;
    for (const BlockCase& c : AllBlockCases(spool)) {
        SCOPED_TRACE(c.code);
        CId::SetSeed(1, 1);
        auto command = ReceiveCommand(c.golden);
        if (!c.check) {
            EXPECT_EQ(command, nullptr);
            continue;
        }
        ASSERT_NE(command, nullptr);
        recorder.Blocks().clear();
        command->Send();
        ASSERT_EQ(recorder.Blocks().size(), 1u);
        EXPECT_EQ(vsm::tools::HexEncode(recorder.Blocks().front()),
                  vsm::tools::HexEncode(c.golden));
    }
    std::remove(spool.c_str());
}

TEST(CommandRoundTrip, PostCompleteOpensNoSnapshotOverSpoolsOfNoPostInProgress) {
    const std::string spool = MakePrivateSpool();
    auto command = ReceiveCommand(GoldenOf(MSG_POST_COMPLETE, spool));
    ASSERT_NE(command, nullptr);
    auto& post = dynamic_cast<CPostCompleteCmd&>(*command);
    EXPECT_EQ(post.GetChangeSpoolPath(), "/x/change.vsm");
    EXPECT_EQ(post.GetSnapshot(), nullptr);
    std::remove(spool.c_str());
}
