#pragma once

#include <QColor>
#include <QPixmap>

#include <cstdint>
#include <vector>

class QPainter;

// The images of a toolbar strip by command: the strip holds one image per
// button, in the order of the command list; a 0 in the list is a separator
// and takes no image. Light gray (192, 192, 192) in the strip is see-through.
namespace vsm::platform::ui {

struct ToolBarResource {
    QPixmap strip;
    uint16_t width = 16;
    uint16_t height = 15;
    std::vector<uint16_t> commands;
};

class ToolBarImageList {
public:
    // False for a resource without a strip.
    bool Load(const ToolBarResource& resource);
    int GetImageWidth() const { return m_width; }
    int GetImageHeight() const { return m_height; }
    // The command's image; -1 when the list has none for it or nothing loaded.
    int GetImageIndex(uint32_t command) const;
    void Draw(QPainter& painter, int index, int x, int y) const;
    // Draws nothing for a command without an image.
    void DrawCommand(QPainter& painter, uint32_t command, int x, int y) const;
    void SetBkColor(const QColor& color) { m_background = color; }
    int Count() const { return static_cast<int>(m_images.size()); }

private:
    uint16_t m_width = 0;
    uint16_t m_height = 0;
    std::vector<uint16_t> m_commands;
    std::vector<QPixmap> m_images;
    QColor m_background;
};

} // namespace vsm::platform::ui
