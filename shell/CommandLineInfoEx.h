#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

// The control application's command line: every flag with its value. A flag
// takes the plain parameter that follows it as its value, or "TRUE" when none
// follows; the first plain parameter of the line is also the file name, even
// when it is a flag's value. The library starts the program with
//   VesmarControl -umaWnd WINDOW -vendorId ID -vendorVersion TEXT
// whose first word is the program's own name, not a parameter.
class CCommandLineInfoEx {
public:
    // Reads the parameters after the program's name. Only "-" marks a flag:
    // "/" begins every absolute path here.
    static CCommandLineInfoEx Parse(const std::vector<std::string>& arguments);

    // One parameter, a flag without its leading "-".
    void ParseParam(const std::string& parameter, bool flag, bool last);

    // The flag's value; nothing when the line does not hold the flag.
    std::optional<std::string> Lookup(const std::string& flag) const;
    const std::string& GetFileName() const { return m_fileName; }
    // The first plain parameter that is no flag's value: the path a start
    // names, when it names one.
    const std::string& GetPathName() const { return m_pathName; }

private:
    std::string m_lastFlag;
    std::map<std::string, std::string> m_flags;
    std::string m_fileName;
    std::string m_pathName;
};
