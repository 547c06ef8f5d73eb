#pragma once

#include <QPixmap>
#include <QString>

#include <vector>

// The control application's pictures, drawn by the program itself: the button
// bar's buttons (normal, hot and blinking), the logo, the busy animation's
// frames, the menu images, the favourites' images and the About box's strip.
namespace vsm::shell::pictures {

enum class ButtonLook { Disabled, Normal, Hot, Blink };

// A 54 x 39 button picture with its two-line lettering.
QPixmap ButtonPicture(const QString& text, ButtonLook look);
// The 81 x 39 logo.
QPixmap Logo();
// Frames of the 29 x 29 busy animation; frame 0 is the still picture.
std::vector<QPixmap> AnimationFrames();
// The menu's toolbar strip (16 x 15 per image) in the order of MenuCommands().
QPixmap MenuStrip();
std::vector<uint16_t> MenuCommands();
// The six 16 x 15 images of favourites and recent sessions: project folder
// writable, read-only; session writable, encrypted, read-only, read-only
// encrypted.
std::vector<QPixmap> EntryImages();
// The About box's scrolling strip.
QPixmap AboutStrip();
// The window icon.
QPixmap AppIcon();

} // namespace vsm::shell::pictures
