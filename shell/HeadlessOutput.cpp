#include "shell/HeadlessOutput.h"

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
// sequence's start, say) would reach the terminal, so each becomes a blank.
std::string OneLine(const std::string& text) {
    std::string line = text;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    for (char& c : line)
        if (IsControl(c))
            c = ' ';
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
