#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The names chat lines are written with: the local user's (the logon's number
// and lower-cased name) and those of the users in the current session. The
// control services answer, under the lock that guards their user list.
class IChatNames {
public:
    virtual ~IChatNames() = default;

    virtual int32_t GetLocalUserNumber() = 0;
    virtual std::string GetLocalUserName() = 0;
    // Nothing when the user is not in the session.
    virtual std::optional<std::string> GetSessionUserName(int32_t userNumber) = 0;
};

// The chat pane's line for a text of userId: the writer's name, ": ", the
// text (a line end in either as the mark U+FFFD, so that the line cannot seem
// to end and another user's begin) and CR LF; for user id 0 (the server) the text alone with CR LF. A writer who
// is neither the local user nor in the session gets the name a user record
// starts with.
std::string FormatChatLine(int32_t userId, const std::string& text, IChatNames& names);
