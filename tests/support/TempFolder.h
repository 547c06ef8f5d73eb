#pragma once

#include <set>
#include <string>

namespace vsm::test {

// A fresh folder under the system's temporary folder, removed with its contents
// when the object goes. It needs no test framework, so benchmarks use it too.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Reads or writes a whole file; test helpers (FileContents.cpp, with the test
// framework), they fail the test on error.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
// The paths of the files in a folder whose names end with the suffix; empty
// when the folder cannot be read.
std::set<std::string> filesEndingWith(const std::string& folder, const std::string& suffix);

} // namespace vsm::test
