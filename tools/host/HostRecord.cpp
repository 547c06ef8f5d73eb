/*
 * Writes each line to standard output and an optional file, counting it by first word; if the file
 * cannot be opened, only standard output is used.
 */
#include "tools/host/HostRecord.h"

HostRecord::HostRecord(const std::string& path) {
    if (!path.empty())
        m_file = std::fopen(path.c_str(), "a");
}

HostRecord::~HostRecord() {
    if (m_file)
        std::fclose(m_file);
}

void HostRecord::Line(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    if (m_file) {
        std::fprintf(m_file, "%s\n", line.c_str());
        std::fflush(m_file);
    }
    // Without a space, the whole line is the key.
    ++m_counts[line.substr(0, line.find(' '))];
}

int HostRecord::Count(const std::string& firstWord) const {
    const auto found = m_counts.find(firstWord);
    return found == m_counts.end() ? 0 : found->second;
}
