#include "control/ChatLine.h"

#include "foundation/VsmUserInfo.h"

namespace {

constexpr int32_t kServerUserId = 0;
constexpr char kLineEnd[] = "\r\n";
constexpr char kNameSeparator[] = ": ";
constexpr char kReplacement[] = "\xEF\xBF\xBD";

// A name and a text stay on their row: a line end in either would start a
// line that seems another user's. The pane marks every other acting
// character.
std::string OnOneRow(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        if (c == '\r' || c == '\n')
            shown += kReplacement;
        else
            shown += c;
    }
    return shown;
}

std::string WriterName(int32_t userId, IChatNames& names) {
    if (userId == names.GetLocalUserNumber()) {
        std::string local = names.GetLocalUserName();
        if (!local.empty())
            return local;
    }
    if (std::optional<std::string> name = names.GetSessionUserName(userId))
        return *name;
    return CVsmUserInfo().GetName();
}

} // namespace

std::string FormatChatLine(int32_t userId, const std::string& text, IChatNames& names) {
    if (userId == kServerUserId)
        return text + kLineEnd;
    return OnOneRow(WriterName(userId, names)) + kNameSeparator + OnOneRow(text) + kLineEnd;
}
