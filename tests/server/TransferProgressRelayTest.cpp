// The relay between the file transfers and the progress handler: what a
// transfer reports reaches the handler once, and nothing does once the relay
// is withdrawn.
#include "server/TransferProgressRelay.h"

#include "progress/ProgressHandler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class TransferProgressRelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        CProgressHandler::DeleteInstance();
        CProgressHandler::SetStatusTextSink(
            [this](const std::string& text, bool) { shown.push_back(text); });
        relay.Open();
    }
    void TearDown() override {
        relay.Close();
        CProgressHandler::SetStatusTextSink(nullptr);
        CProgressHandler::DeleteInstance();
    }
    static CProgressHandler& Handler() { return *CProgressHandler::GetInstance(); }

    CTransferProgressRelay relay;
    std::vector<std::string> shown;
};

// A post's task as its transaction drives it: made, replaced, renamed, gone.
TEST_F(TransferProgressRelayTest, ATransfersTaskGoesThroughTheHandler) {
    const int32_t task = relay.CreateIndeterminateTask("Communicating With Server...", 1, true);
    EXPECT_EQ(Handler().GetStatusText(),
              std::make_pair(std::string("Communicating With Server..."), true));

    relay.AddIndeterminateTask(task, "Server Committing Changes...", 1, false);
    EXPECT_EQ(Handler().GetStatusText(),
              std::make_pair(std::string("Server Committing Changes..."), false));

    // The upload's estimate outranks other work of the transfer's rank.
    const int32_t other = Handler().CreateIndeterminateTask("other", 2, false, nullptr);
    relay.AddTimeTask(task, "Posting:", "Posting", 1000, 3);
    relay.SetTaskDone(task, 250);
    relay.ResetTaskTimer(task);
    EXPECT_NE(Handler().GetStatusText().first, "other");
    EXPECT_TRUE(Handler().GetStatusText().second);
    Handler().RemoveTask(other);

    relay.RemoveTask(task);
    EXPECT_FALSE(Handler().GetTaskText(task).has_value());
}

// The delivery's bar moves by what the transfer counts, once.
TEST_F(TransferProgressRelayTest, ReceivedBytesReachTheDeliveryBarOnce) {
    std::vector<int32_t> percents;
    Handler().AddAggregateTask(
        -4, "Receiving", "Take 1", 1000, true,
        [&](const std::string&, int32_t percent, bool) { percents.push_back(percent); });
    percents.clear();
    relay.AddAggregateWork(-4, 250, 1);
    relay.AddAggregateWork(-4, 250, 1);
    // Half the bytes, told in two parts: one step each, short of the end.
    ASSERT_EQ(percents.size(), 2u);
    EXPECT_LT(percents[0], percents[1]);
    EXPECT_LT(percents[1], 100);
    relay.AddAggregateWork(-4, 500, 1);
    EXPECT_EQ(percents.back(), 100);
}

TEST_F(TransferProgressRelayTest, AnObservedReceiveSpeedIsAveragedIn) {
    const float before = Handler().GetReceiveWeight();
    relay.SubmitReceiveWeight(100.0F);
    EXPECT_FLOAT_EQ(Handler().GetReceiveWeight(), (100.0F + 7 * before) / 8);
}

// Once withdrawn, a transfer's report neither reaches a handler nor makes a
// new one after the last went; a report hook of someone else's is kept.
TEST_F(TransferProgressRelayTest, AWithdrawnRelayTellsNothing) {
    CTransferProgressRelay::Install();
    ITransferProgress* installed = GetTransferProgress();
    ASSERT_NE(installed, nullptr);
    CTransferProgressRelay::Withdraw();
    EXPECT_EQ(GetTransferProgress(), nullptr);
    CProgressHandler::DeleteInstance();

    EXPECT_EQ(installed->CreateIndeterminateTask("Communicating With Server...", 1, true), 0);
    installed->SetTaskStatus(0, "Posting:");
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(Handler().GetTaskText(0).has_value());

    relay.Close();
    relay.CreateIndeterminateTask("Receiving", 1, true);
    EXPECT_FALSE(Handler().GetTaskText(0).has_value());

    SetTransferProgress(&relay);
    CTransferProgressRelay::Withdraw();
    EXPECT_EQ(GetTransferProgress(), &relay);
    SetTransferProgress(nullptr);
}

} // namespace
