#include "shell/HeadlessOutput.h"

#include "platform/Files.h"

#include <unistd.h>

namespace vsm::shell {
namespace {

constexpr char kProgramName[] = "VesmarControl";

std::string OneLine(const std::string& text) {
    std::string line = text;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    for (char& c : line)
        if (c == '\r' || c == '\n')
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
