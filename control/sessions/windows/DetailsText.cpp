#include "control/sessions/windows/DetailsText.h"

#include "control/sessions/NodeType.h"

#include <array>
#include <cstdio>

namespace vsm::sessions {

std::string FormatNodeDate(const struct tm& date) {
    static constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const char* month =
        date.tm_mon >= 0 && date.tm_mon < 12 ? kMonths[static_cast<size_t>(date.tm_mon)] : "?";
    char text[100];
    std::snprintf(text, sizeof text, "%s %02d, %ld %02d:%02d", month, date.tm_mday,
                  static_cast<long>(date.tm_year) + 1900, date.tm_hour, date.tm_min);
    return text;
}

std::string PermissionText(bool read, bool write, bool create, bool remove, bool withCreate) {
    std::string text;
    if (read)
        text += "Read ";
    if (write)
        text += "Write ";
    if (withCreate && create)
        text += "Create ";
    if (remove)
        text += "Delete ";
    return text.empty() ? "None" : text;
}

std::string DetailsSampleRateText(int32_t sampleRate) {
    const std::string text = SampleRateText(sampleRate);
    return text.empty() ? "None specified." : text;
}

std::string DetailsBitDepthText(int32_t bitDepth) {
    static constexpr std::array<const char*, 3> kDepths{"16 bit", "24 bit", "32 bit"};
    return bitDepth >= 1 && bitDepth <= 3 ? kDepths[static_cast<size_t>(bitDepth - 1)]
                                          : "None Specified";
}

} // namespace vsm::sessions
