// The status record: its fields and the modal bracket around the delivery.
#include "persistence/Status.h"

#ifdef VSM_CONTROL_BUILD

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

namespace {

// A stand-in delivery whose pause state the bracket reads and sets.
struct FakeDelivery {
    bool paused = false;
    // Every call that sets the pause state is kept in order, so a test can tell one pause from two
    // even when the final state is the same.
    std::vector<bool> calls;
};
// The hook and the queued actions are lambdas without captures, so they reach the fixture's
// members through these two pointers. SetUp points them at the new fixture before each test.
FakeDelivery* g_delivery = nullptr;
std::vector<int>* g_ran = nullptr;

class StatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_delivery = &m_delivery;
        g_ran = &m_ran;
        // The first function reports whether the delivery is paused, the second sets it. The hook
        // is in place before the record is fetched, so every section of a test goes through it.
        CStatus::SetDeliveryHook({[] { return g_delivery->paused; },
                                  [](bool paused) {
                                      g_delivery->paused = paused;
                                      g_delivery->calls.push_back(paused);
                                  }});
        m_status = CStatus::GetStatus();
        ASSERT_NE(m_status, nullptr);
    }
    // The record is shared by the whole process, so it is deleted to let the next test start with
    // fresh fields. The hook is cleared as well, because its functions use a delivery that ends
    // with this fixture.
    void TearDown() override {
        CStatus::Delete();
        CStatus::SetDeliveryHook({});
    }

    FakeDelivery m_delivery;
    std::vector<int> m_ran;
    CStatus* m_status = nullptr;
};

} // namespace

TEST_F(StatusTest, IsOneRecordUntilDeleted) {
    EXPECT_EQ(CStatus::GetStatus(), m_status);
    m_status->SetUserName("ann");
    // From here on m_status points to a deleted record and only the newly fetched one may be used.
    // TearDown stays correct because it deletes through the class and not through that pointer.
    CStatus::Delete();
    CStatus* fresh = CStatus::GetStatus();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetUserName(), "");
    EXPECT_EQ(fresh->GetMode(), APP_MODE_NONE);
}

TEST_F(StatusTest, ModeWordsAreTheirCharactersBigEndian) {
    // The first character sits in the highest byte and the fourth is a space, 0x20.
    EXPECT_EQ(APP_MODE_COLLABORATION, 0x434F4C20u);
    EXPECT_EQ(APP_MODE_SEND_DELIVERY, 0x444C5620u);
    EXPECT_EQ(APP_MODE_RECEIVE_DELIVERY, 0x52435620u);
    m_status->SetMode(APP_MODE_RECEIVE_DELIVERY);
    EXPECT_EQ(m_status->GetMode(), APP_MODE_RECEIVE_DELIVERY);
}

TEST_F(StatusTest, EndModalWithoutSectionChangesNothing) {
    // Queued outside a section, the action just waits: an EndModal without its BeginModal neither
    // runs it nor touches the delivery, and the depth stays at 0.
    m_status->QueueDeferredAction([] { g_ran->push_back(1); });
    EXPECT_EQ(m_status->EndModal(), 0);
    EXPECT_TRUE(m_ran.empty());
    EXPECT_TRUE(m_delivery.calls.empty());
    EXPECT_FALSE(m_status->IsModal());
}

TEST_F(StatusTest, NestedSectionsPauseOnceAndRunActionsAtTheEnd) {
    m_status->BeginModal();
    m_status->BeginModal();
    EXPECT_TRUE(m_status->IsModal());
    // Only the outermost BeginModal pauses the delivery; the second just raises the depth.
    EXPECT_EQ(m_delivery.calls, std::vector<bool>{true});
    // The return value is the number of actions waiting, 1 and then 2.
    EXPECT_EQ(m_status->QueueDeferredAction([] { g_ran->push_back(1); }), 1);
    EXPECT_EQ(m_status->QueueDeferredAction([] {
        g_ran->push_back(2);
        // An action may queue another; it runs in the same EndModal, in order.
        CStatus::GetStatus()->QueueDeferredAction([] { g_ran->push_back(3); });
    }),
              2);
    // EndModal returns the depth that is left. At 1 the outer section is still open, so the
    // actions wait and the delivery stays paused; at 0 both are settled.
    EXPECT_EQ(m_status->EndModal(), 1);
    EXPECT_TRUE(m_ran.empty());
    EXPECT_TRUE(m_delivery.paused);
    EXPECT_EQ(m_status->EndModal(), 0);
    EXPECT_EQ(m_ran, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(m_delivery.paused);
    EXPECT_EQ(m_delivery.calls, (std::vector<bool>{true, false}));
    // A further empty section shows that the queue was emptied and not just run.
    m_status->BeginModal();
    m_status->EndModal();
    EXPECT_EQ(m_ran.size(), 3u) << "each action runs once";
}

TEST_F(StatusTest, APausedDeliveryStaysPaused) {
    // The section remembers the state it found and returns to that, so a delivery that someone
    // paused earlier is not started by closing a section.
    m_delivery.paused = true;
    m_status->BeginModal();
    m_status->EndModal();
    EXPECT_TRUE(m_delivery.paused);
}

// A Pause or Resume pressed while a question is up is the user's choice for
// after it: the question keeps the delivery paused until it is answered.
TEST_F(StatusTest, APausePressedDuringASectionHoldsAfterIt) {
    // Without a section there is no later state to report, which differs from a stored false.
    EXPECT_EQ(m_status->PauseAfterModal(), std::nullopt);
    EXPECT_FALSE(m_status->SetPauseAfterModal(true)) << "no section: the caller pauses";
    for (const bool pressed : {true, false}) {
        // Starts with the opposite of the choice, so simply going back to the old state would
        // fail. With pressed true the delivery runs at first, is paused by the section and stays
        // paused after it; with pressed false it was paused before and runs afterwards.
        m_delivery.paused = !pressed;
        m_status->BeginModal();
        EXPECT_EQ(m_status->PauseAfterModal(), !pressed);
        EXPECT_TRUE(m_status->SetPauseAfterModal(pressed));
        EXPECT_EQ(m_status->PauseAfterModal(), pressed);
        EXPECT_TRUE(m_delivery.paused) << "paused while the question is up";
        m_status->EndModal();
        EXPECT_EQ(m_delivery.paused, pressed);
    }
}

TEST_F(StatusTest, AnActionThatOpensASectionDoesNotRunTwice) {
    m_status->BeginModal();
    m_status->QueueDeferredAction([] {
        g_ran->push_back(1);
        // This inner section brings the depth back to 0 while the outer EndModal is still working
        // through the queue. If the running action could still be found there, the inner EndModal
        // would start it again.
        CStatus::GetStatus()->BeginModal();
        CStatus::GetStatus()->EndModal();
    });
    m_status->EndModal();
    EXPECT_EQ(m_ran, std::vector<int>{1});
}

TEST_F(StatusTest, WorkersReadWholeTextsWhileTheyChange) {
    // Readers get a copy that is always one of the values written, never a mix.
    const std::string a(200, 'a'), b(300, 'b');
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i)
            m_status->SetSessionName(i % 2 ? a : b);
    });
    for (int i = 0; i < 20000; ++i) {
        const std::string seen = m_status->GetSessionName();
        // Empty is allowed because the reader may be faster than the first write.
        ASSERT_TRUE(seen.empty() || seen == a || seen == b);
    }
    // The thread uses the two local strings and the record, so it has to end before they go.
    writer.join();
}

TEST_F(StatusTest, KeepsEveryField) {
    // All setters run before the first getter and the values differ, so two fields sharing one
    // place would show as a wrong value.
    m_status->SetSessionId(4);
    m_status->SetProjectId(5);
    m_status->SetUserId(6);
    m_status->SetSorvane(true);
    m_status->SetSessionName("s");
    m_status->SetProjectName("p");
    m_status->SetCreatorName("c");
    m_status->SetProjectCreatorName("pc");
    m_status->SetDeliveryLocation("/x");
    m_status->SetDownloadFolder("/x/y/");
    // The two folders are given with and without a closing slash, and both come back just as they
    // were set.
    m_status->SetDeliveryName("d");
    m_status->SetSenderName("from");
    m_status->SetOwnerName("own");
    m_status->SetUserName("u");
    EXPECT_EQ(m_status->GetSessionId(), 4);
    EXPECT_EQ(m_status->GetProjectId(), 5);
    EXPECT_EQ(m_status->GetUserId(), 6);
    EXPECT_TRUE(m_status->GetSorvane());
    // Joined in a fixed order, the ten texts give one string, so two swapped fields change the
    // result.
    EXPECT_EQ(m_status->GetSessionName() + m_status->GetProjectName() + m_status->GetCreatorName() +
                  m_status->GetProjectCreatorName() + m_status->GetDeliveryLocation() +
                  m_status->GetDownloadFolder() + m_status->GetDeliveryName() +
                  m_status->GetSenderName() + m_status->GetOwnerName() + m_status->GetUserName(),
              "spcpc/x/x/y/dfromownu");
}

#endif
