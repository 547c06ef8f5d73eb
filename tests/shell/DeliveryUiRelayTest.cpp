// The relay the delivery controller talks to before and between shells:
// every question reaches the shell of the moment, and without one it is
// answered as a user closing it would.
#include "shell/DeliveryUiRelay.h"
#include "tests/delivery/controller/DeliveryControllerFakes.h"

#include <gtest/gtest.h>

namespace {

using vsm::shell::DeliveryUiRelay;
using vsm::test::delivery::ScriptedUi;
using ForgottenSend = IDeliveryUi::ForgottenSend;

TEST(DeliveryUiRelay, QuestionsReachTheShellOfTheMoment) {
    DeliveryUiRelay& relay = DeliveryUiRelay::Instance();
    ScriptedUi shell;
    // The relay is one shared instance that outlives this test, while the shell is a local, so the
    // target has to be taken back before the test ends.
    relay.SetTarget(&shell);
    shell.okCancelAnswers = {true};
    EXPECT_TRUE(relay.AskOkCancel("Cancel it?"));
    EXPECT_TRUE(relay.AskYesNo("Resume it?", "Resume"));
    // Keep is also the answer without a shell, so Abandon is the value that proves the shell's own
    // answer comes through.
    for (const ResumeChoice answer : {ResumeChoice::Abandon, ResumeChoice::Keep}) {
        shell.resumeAnswer = answer;
        EXPECT_EQ(relay.AskToResume("Resume it?", "Resume"), answer);
    }
    for (const ForgottenSend answer : {ForgottenSend::SendAgain, ForgottenSend::Abandon}) {
        shell.forgottenSendAnswer = answer;
        EXPECT_EQ(relay.AskAboutForgottenSend("Send it again?"), answer);
    }
    // Two single questions and two from each loop make six, in the order asked.
    EXPECT_EQ(shell.questions,
              (std::vector<std::string>{"Cancel it?", "Resume it?", "Resume it?", "Resume it?",
                                        "Send it again?", "Send it again?"}));

    // From here each question gets its fallback answer, the one that neither agrees to anything
    // nor gives up a delivery.
    relay.SetTarget(nullptr);
    EXPECT_FALSE(relay.AskOkCancel("Cancel it?"));
    EXPECT_FALSE(relay.AskYesNo("Resume it?", "Resume"));
    EXPECT_EQ(relay.AskAboutForgottenSend("Send it again?"), ForgottenSend::Keep)
        << "nobody answered: the delivery stays kept";
    EXPECT_EQ(relay.AskToResume("Resume it?", "Resume"), ResumeChoice::Keep)
        << "nobody answered: the delivery stays kept";
    // Still six: the former shell heard none of the four questions asked after it was detached.
    EXPECT_EQ(shell.questions.size(), 6u);
}

} // namespace
