#include "control/ChatLine.h"

#include "foundation/VsmUserInfo.h"

namespace {

constexpr int32_t kServerUserId = 0;
constexpr char kLineEnd[] = "\r\n";
constexpr char kNameSeparator[] = ": ";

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
    return WriterName(userId, names) + kNameSeparator + text + kLineEnd;
}
