/*
 * Walks the command line once, left to right, and sorts its parameters into flags, file name and
 * path name. m_lastFlag carries a flag over to the next ParseParam call, so parameters must arrive
 * in line order.
 */
#include "shell/CommandLineInfoEx.h"

namespace {

constexpr char kFlagMark = '-';
constexpr char kFlagWithoutValue[] = "TRUE";

} // namespace

CCommandLineInfoEx CCommandLineInfoEx::Parse(const std::vector<std::string>& arguments) {
    CCommandLineInfoEx line;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool flag = !argument.empty() && argument.front() == kFlagMark;
        line.ParseParam(flag ? argument.substr(1) : argument, flag, i + 1 == arguments.size());
    }
    return line;
}

void CCommandLineInfoEx::ParseParam(const std::string& parameter, bool flag, bool /*last*/) {
    if (flag) {
        // "TRUE" stands until a plain parameter replaces it; a repeated flag starts again from
        // "TRUE".
        m_flags[parameter] = kFlagWithoutValue;
        m_lastFlag = parameter;
    } else {
        // For "-a x y", x becomes the value of a and the file name, and y the path name.
        if (!m_lastFlag.empty()) {
            m_flags[m_lastFlag] = parameter;
            m_lastFlag.clear();
        } else if (m_pathName.empty()) {
            m_pathName = parameter;
        }
        if (m_fileName.empty())
            m_fileName = parameter;
    }
}

std::optional<std::string> CCommandLineInfoEx::Lookup(const std::string& flag) const {
    const auto found = m_flags.find(flag);
    if (found == m_flags.end())
        return std::nullopt;
    return found->second;
}
