// A listener that overrides nothing still owns the blocks handed to it.
#include "channel/MsgPayloadTable.h"
#include "channel/VsmMsg.h"
#include "transport/IVqsControlServicesEvents.h"

#include <gtest/gtest.h>

namespace {

// The empty body is the point: each call made on it runs the interface's own default.
class SilentListener final : public IVqsControlServicesEvents {};

using BlockOperation = int32_t (IVqsControlServicesEvents::*)(CVsmMsg*);

struct BlockCase {
    const char* name;
    BlockOperation operation;
};

// A callback that takes a block is covered here only if it has a row, so a new one in the
// interface needs its own entry.
const BlockCase kBlockCases[] = {
    {"OnCriticalOperation", &IVqsControlServicesEvents::OnCriticalOperation},
    {"OnRequestLoadSession", &IVqsControlServicesEvents::OnRequestLoadSession},
    {"OnRequestCreateSession", &IVqsControlServicesEvents::OnRequestCreateSession},
    {"OnRequestEditPermissions", &IVqsControlServicesEvents::OnRequestEditPermissions},
    {"OnUseSessionRequests", &IVqsControlServicesEvents::OnUseSessionRequests},
    {"OnRequestVesmarPrefs", &IVqsControlServicesEvents::OnRequestVesmarPrefs},
    {"OnEditPermissions", &IVqsControlServicesEvents::OnEditPermissions},
};

TEST(ServicesEventsDefaults, AnIgnoredBlockIsFreedWithItsPayload) {
    SilentListener listener;
    for (const BlockCase& c : kBlockCases) {
        SCOPED_TRACE(c.name);
        CVsmMsg* block = CVsmMsg::Allocate(1, sizeof(CVsmPayloadMsg));
        ASSERT_NE(block, nullptr);
        const char data[] = "payload";
        ASSERT_TRUE(block->InitWithPayload(1, sizeof(CVsmPayloadMsg), data, sizeof data));
        // The token is copied out now because the callback frees the block, after which it can no
        // longer be read.
        const uint32_t token = static_cast<CVsmPayloadMsg*>(block)->payload;
        // Shows that the payload was registered beforehand; otherwise the null result after the
        // call would prove nothing.
        ASSERT_NE(CMsgPayloadTable::Instance().Find(token), nullptr);

        // The parentheses around the member pointer expression are required, because the call
        // operator binds more tightly than .* does.
        EXPECT_EQ((listener.*c.operation)(block), 0);

        // The payload goes with the block; the sanitizer build sees the block.
        EXPECT_EQ(CMsgPayloadTable::Instance().Find(token), nullptr);
    }
}

} // namespace
