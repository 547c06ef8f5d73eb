#pragma once

namespace vsm::platform::ui {

// Aborts with a message naming the function when the calling thread is not
// the one that runs the application's windows. Without an application there
// are no windows to guard, and the call returns.
void requireUiThread(const char* function);

// Whether this build checks VSM_ASSERT_UI_THREAD: the builds configured with
// VSM_CHECK_UI_THREAD (the test run) do, shipped builds do not.
bool uiThreadChecked();
// requireUiThread in the builds that check; nothing elsewhere.
void assertUiThread(const char* function);

} // namespace vsm::platform::ui

// Marks a function that server and service callbacks reach only through the
// user-interface thread: widgets are touched there alone.
#define VSM_ASSERT_UI_THREAD() ::vsm::platform::ui::assertUiThread(__PRETTY_FUNCTION__)
