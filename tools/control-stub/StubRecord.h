#pragma once

#include <string>

// The stub's record: one line per event, appended and flushed at once so a
// test can read it while the stub runs. Without a path nothing is recorded.
class StubRecord {
public:
    explicit StubRecord(std::string path) : m_path(std::move(path)) {}

    void Line(const std::string& line) const;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};
