#pragma once

#include <cstdio>
#include <map>
#include <string>

// The stand-in host's output: one line per callback and per outcome of a
// script command, written to standard output and, when named, to a file,
// flushed at once. It counts the lines by their first word, so that a script
// can wait for the next callback of a name.
class HostRecord {
public:
    explicit HostRecord(const std::string& path);
    ~HostRecord();
    HostRecord(const HostRecord&) = delete;
    HostRecord& operator=(const HostRecord&) = delete;

    void Line(const std::string& line);
    int Count(const std::string& firstWord) const;
    // Every first word's count so far.
    const std::map<std::string, int>& Counts() const { return m_counts; }

private:
    std::FILE* m_file = nullptr;
    std::map<std::string, int> m_counts;
};
