// The check that windows are reached on the user-interface thread alone.
#include "platform/ui/UiThreadCheck.h"
#include "tests/support/QtTestApplication.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

void UpdateTheWindow() {
    vsm::platform::ui::requireUiThread("UpdateTheWindow");
}

TEST(UiThreadCheckDeathTest, AbortsNamingTheFunctionOffTheUserInterfaceThread) {
    UpdateTheWindow();
    EXPECT_DEATH(std::thread(UpdateTheWindow).join(),
                 "UpdateTheWindow: called off the user-interface thread");
}

} // namespace
