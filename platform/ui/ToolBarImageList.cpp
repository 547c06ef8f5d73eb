/*
 * Cuts a toolbar strip into equal pixmaps and draws them by position or by command. Load fills the
 * pixmaps and the command list together, and DrawCommand looks a command up in that list to get
 * the pixmap's index. Until a Load succeeds, nothing is drawn.
 */
#include "platform/ui/ToolBarImageList.h"

#include <QBitmap>
#include <QPainter>

namespace vsm::platform::ui {
namespace {

const QColor kMaskColor(192, 192, 192);

} // namespace

bool ToolBarImageList::Load(const ToolBarResource& resource) {
    // A refused resource leaves the earlier images in place; a zero width would keep the loop
    // below from ever advancing.
    if (resource.strip.isNull() || resource.width == 0 || resource.height == 0)
        return false;
    m_width = resource.width;
    m_height = resource.height;
    m_commands = resource.commands;
    m_images.clear();
    for (int x = 0; x + m_width <= resource.strip.width(); x += m_width) {
        QPixmap image = resource.strip.copy(x, 0, m_width, m_height);
        image.setMask(image.createMaskFromColor(kMaskColor, Qt::MaskInColor));
        m_images.push_back(image);
    }
    return true;
}

int ToolBarImageList::GetImageIndex(uint32_t command) const {
    int index = 0;
    for (uint16_t entry : m_commands) {
        // With commands 10, 0, 11, command 11 gets index 1.
        if (entry == 0)
            continue;
        if (entry == command)
            return index;
        ++index;
    }
    return -1;
}

void ToolBarImageList::Draw(QPainter& painter, int index, int x, int y) const {
    if (index < 0 || index >= Count())
        return;
    if (m_background.isValid())
        painter.fillRect(x, y, m_width, m_height, m_background);
    painter.drawPixmap(x, y, m_images[static_cast<size_t>(index)]);
}

void ToolBarImageList::DrawCommand(QPainter& painter, uint32_t command, int x, int y) const {
    Draw(painter, GetImageIndex(command), x, y);
}

} // namespace vsm::platform::ui
