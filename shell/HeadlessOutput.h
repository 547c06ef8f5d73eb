#pragma once

#include <mutex>
#include <string>

// Where the headless control application shows what a window would: one line
// on standard error per thing shown, "VesmarControl USER: KIND: TEXT" (without
// " USER" before a logon names the user). A text's closing line end is
// dropped, every other control character becomes a blank and every other
// character that acts instead of showing (platform/ActingCharacters.h) a mark,
// so that every thing stays one line and nothing a server sends steers the
// terminal or reorders the line.
namespace vsm::shell {

class HeadlessOutput {
public:
    explicit HeadlessOutput(int descriptor);

    void SetUser(const std::string& user);
    // Any thread; each line reaches the descriptor in one write.
    void Line(const std::string& kind, const std::string& text);

private:
    const int m_descriptor;
    std::mutex m_mutex;
    std::string m_prefix;
};

} // namespace vsm::shell
