#pragma once

#include <stdexcept>
#include <string>

// The two kinds of failure the media-server client raises. A described
// failure carries a text the transaction logs; a bare failure (a socket call
// that failed or timed out) carries a constant text that nobody shows.
// Neither ever holds a ticket or a password.
class CFtpFailure : public std::runtime_error {
public:
    explicit CFtpFailure(const std::string& text) : std::runtime_error(text) {}
};

struct CFtpBareFailure {
    const char* text;
};
