#!/usr/bin/env bash
# Renders one picture per window of the control application, offscreen, into
# docs/screenshots/: the window tests save them as they run.
#   scripts/screenshots.sh [BUILD_FOLDER]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}

"$root/scripts/setup-deps.sh"
[ -f "$build/build.ninja" ] ||
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j4 --target test_shell_windows test_platform_ui test_control_sessions \
    test_control_dialogs test_platform_addressbook test_delivery_windows

rm -rf "$build/screenshots"
export QT_QPA_PLATFORM=offscreen
"$build/tests/shell/windows/test_shell_windows" \
    --gtest_filter='MainFrameTest.Screenshots:MainFrameTest.NamesShow*:AboutBox.*:ConnectPage.LogsOnWithWhatTheUserTyped:ConnectDialogTest.TheProgressWindow*:NetworkPrefsTest.ShowsStores*:WindowedDeliveryTest.KeyWarning*:ChatTest.APrivateLine*:DeliveryLogonPagesTest.Screenshots:WindowedPreferences.*'
# The reconnect countdown of the program that lost its server, run on its
# own: a windowed start after it in the same process fails.
"$build/tests/shell/windows/test_shell_windows" --gtest_filter='ReconnectWithServer.*'
"$build/tests/platform/ui/test_platform_ui" \
    --gtest_filter='MacProgressCtrl.ShadesStayInRange:FolderPickers.TheBrowsersNewFolder*:QtUiService.*'
"$build/tests/delivery/windows/test_delivery_windows" --gtest_filter='WizardSend.*:StatusWindowTest.Screenshot*'
"$build/tests/control/sessions/test_control_sessions" --gtest_filter='BrowserTest.Screenshots'
"$build/tests/control/dialogs/test_control_dialogs" --gtest_filter='-PermissionsRoundTrip.*'
"$build/tests/platform/addressbook/test_platform_addressbook" --gtest_filter='PickerTest.Filter*'

mkdir -p "$root/docs/screenshots"
cp "$build"/screenshots/*.png "$root/docs/screenshots/"
ls "$root/docs/screenshots"
