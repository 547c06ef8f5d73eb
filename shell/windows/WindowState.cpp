/*
 * Writes a window's frame rectangle to the preferences as text and later uses it to place the
 * window. Saving and loading must use the same key. Both do nothing without preferences, and
 * loading also stops when the text does not parse.
 */
#include "shell/windows/WindowState.h"

#include "foundation/Preferences.h"
#include "shell/StartUp.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace vsm::shell {
namespace {

// Prefers the window's own screen, then the primary one, then a fixed 1024 by 768 area. On a
// second screen the left edge need not be 0.
WindowRect Desktop(const QWidget& window) {
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // Right and bottom lie one past the last pixel: left 100 and width 800 give 900, where
    // QRect::right() would give 899. SaveWindowState counts the same way, so right minus left is
    // the width.
    return {area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
}

} // namespace

void SaveWindowState(const QWidget& window, int16_t key) {
    CPreferences* preferences = GetPreferences();
    if (!preferences)
        return;
    const QRect frame = window.frameGeometry();
    preferences->SetIndexedString(
        kWindowStateSection, key,
        FormatWindowState({frame.left(), frame.top(), frame.left() + frame.width(),
                           frame.top() + frame.height()}));
}

void LoadWindowState(QWidget& window, int16_t key, bool restoreSize) {
    CPreferences* preferences = GetPreferences();
    if (!preferences)
        return;
    const std::optional<WindowRect> saved =
        ParseWindowState(preferences->GetIndexedString(kWindowStateSection, key, ""));
    if (!saved)
        return;
    // Clamped before use, so that a place saved on a screen since removed does not put the window
    // out of reach.
    const WindowRect rect = ClampRectToDesktop(*saved, Desktop(window));
    if (restoreSize)
        window.setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    else
        window.move(rect.left, rect.top);
}

} // namespace vsm::shell
