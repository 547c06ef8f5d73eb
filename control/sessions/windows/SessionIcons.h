#pragma once

#include <QIcon>

#include <vector>

// The browsers' own pictures, 16 x 16: the six list images (open and
// private folders, writable and read-only sessions with content or empty)
// and the Favorites and Recent buttons' icons.
namespace vsm::sessions {

std::vector<QIcon> BrowserImages();
QIcon FavoritesIcon();
QIcon RecentIcon();

} // namespace vsm::sessions
