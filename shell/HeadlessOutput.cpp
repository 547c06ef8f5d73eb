#include "shell/HeadlessOutput.h"

#include "platform/ActingCharacters.h"
#include "platform/Files.h"

#include <unistd.h>

namespace vsm::shell {
namespace {

constexpr char kProgramName[] = "VesmarControl";

constexpr unsigned char kDelete = 0x7F;

bool IsControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < ' ' || byte == kDelete;
}

// Texts come from the server and other users: a control character (an escape
// sequence's start, say) would reach the terminal, so each becomes a blank;
// a character that reorders, splits or hides part of the line (a bidi
// override, a line separator, a zero-width space) becomes a visible mark.
std::string OneLine(const std::string& text) {
    std::string_view rest = text;
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n'))
        rest.remove_suffix(1);
    std::string line;
    line.reserve(rest.size());
    for (size_t i = 0; i < rest.size();) {
        if (IsControl(rest[i])) {
            line += ' ';
            ++i;
        } else if (const size_t length = platform::ActingCharacterLength(rest, i)) {
            line += platform::kActingCharacterMark;
            i += length;
        } else {
            line += rest[i++];
        }
    }
    return line;
}

} // namespace

HeadlessOutput::HeadlessOutput(int descriptor) : m_descriptor(descriptor), m_prefix(kProgramName) {}

void HeadlessOutput::SetUser(const std::string& user) {
    std::lock_guard lock(m_mutex);
    m_prefix = std::string(kProgramName) + (user.empty() ? "" : " " + OneLine(user));
}

void HeadlessOutput::Line(const std::string& kind, const std::string& text) {
    std::lock_guard lock(m_mutex);
    const std::string line = m_prefix + ": " + kind + ": " + OneLine(text) + "\n";
    platform::writeAll(m_descriptor, line.data(), line.size());
}

} // namespace vsm::shell
