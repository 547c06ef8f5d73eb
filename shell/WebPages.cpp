/*
 * Opens web addresses for the program and reads the small record that describes a web link.
 * WebPageOpener::Open passes an address through a check, the caller's consent, a visit count kept
 * in the preferences and the opener, and returns the address as it was used, or nothing once a
 * step refuses. CWebLinkRecord loads a whole file and recognises its lines by fixed prefixes after
 * removing blanks. The two classes share no state.
 */
#include "shell/WebPages.h"

#include "foundation/Preferences.h"
#include "platform/shell/OpenUrl.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace vsm::shell {
namespace {

constexpr int32_t kFirstVisit = 1;

std::string CutAtLineBreak(const std::string& url) {
    // Without a line break the search gives npos, and substr then returns the whole text.
    return url.substr(0, url.find_first_of("\r\n"));
}

std::string ReplaceAll(std::string text, const std::string& what, const std::string& with) {
    // The search resumes behind the inserted text, so "&amp;amp;" becomes "&amp;" and is not
    // reduced again. The text searched for must not be empty, or the loop would not end.
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// Blanks before the value's opening quote do not count; blanks inside the
// value do.
std::string WithoutBlanksBeforeValue(const std::string& line) {
    // The last two quotes of the line enclose the value: <entry name="user" value="J Doe"/>
    // becomes <entryname="user"value="J Doe"/>, the form the prefixes in Parse expect.
    const size_t last = line.rfind('"');
    if (last == std::string::npos || last == 0)
        return line;
    const size_t opening = line.rfind('"', last - 1);
    if (opening == std::string::npos)
        return line;
    std::string result;
    for (size_t i = 0; i < opening; ++i)
        if (line[i] != ' ')
            result += line[i];
    return result + line.substr(opening);
}

} // namespace

WebPageOpener::WebPageOpener(std::function<CPreferences*()> preferences, Opener opener)
    : m_preferences(std::move(preferences)), m_opener(std::move(opener)) {}

std::optional<std::string>
WebPageOpener::Open(const std::string& url, bool countVisit,
                    const std::function<bool(const std::string&)>& agree) {
    std::string address = CutAtLineBreak(url);
    if (!platform::isOpenableUrl(address))
        return std::nullopt;
    // The caller agrees to the address before the visit number is added to it.
    if (agree && !agree(address))
        return std::nullopt;
    CPreferences* preferences = m_preferences ? m_preferences() : nullptr;
    // Only an address with a query is counted.
    if (countVisit && address.find('?') != std::string::npos && preferences) {
        const int32_t visit = preferences->GetLong(kVisitSection, kVisitKey, kFirstVisit);
        // The number is raised before the opener runs, so an opening that fails uses one up too.
        // With 4 stored, the address gets "&Mn=4" and 5 is kept.
        preferences->SetLong(kVisitSection, kVisitKey, visit + 1);
        address += "&Mn=" + std::to_string(visit);
    }
    if (m_opener && !m_opener(address))
        return std::nullopt;
    return address;
}

// The record is cleared before the file is opened, so a failed read leaves it empty rather than
// with old values.
bool CWebLinkRecord::Read(const std::string& path) {
    *this = CWebLinkRecord();
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad())
        return false;
    Parse(text);
    return true;
}

void CWebLinkRecord::Parse(const std::string& input) {
    static const struct {
        const char* prefix;
        std::string CWebLinkRecord::*field;
    } kFields[] = {
        {"<sectionname=\"", &CWebLinkRecord::action},
        {"<entryname=\"user\"value=\"", &CWebLinkRecord::user},
        {"<entryname=\"password\"value=\"", &CWebLinkRecord::password},
        {"<entryname=\"location\"value=\"", &CWebLinkRecord::location},
        {"<entryname=\"delete\"value=\"", &CWebLinkRecord::deleteFile},
    };
    constexpr char kSessionPrefix[] = "<entryname=\"session\"value=\"";

    *this = CWebLinkRecord();
    // Every line of the whole text counts, however long; lone carriage
    // returns end lines too, and a NUL ends the text of its line.
    std::string text = input;
    for (char& c : text)
        if (c == '\r')
            c = '\n';
    std::istringstream lines(text);
    for (std::string raw; std::getline(lines, raw);) {
        // Without a NUL find gives npos, and the minimum keeps the line's full length.
        raw.resize(std::min(raw.find('\0'), raw.size()));
        if (std::count(raw.begin(), raw.end(), '"') < 2)
            continue;
        const std::string line = WithoutBlanksBeforeValue(raw);
        const size_t end = line.rfind('"');
        const auto value = [&](size_t prefixLength) {
            // The value runs from the prefix to the last quote; the comparison also keeps the
            // length from wrapping when that quote belongs to the prefix itself.
            return end > prefixLength ? line.substr(prefixLength, end - prefixLength)
                                      : std::string();
        };
        // The session is handled apart from the table because it is stored as a number, while the
        // table points to string members.
        if (line.rfind(kSessionPrefix, 0) == 0) {
            sessionNumber = std::atoi(value(sizeof(kSessionPrefix) - 1).c_str());
            continue;
        }
        for (const auto& entry : kFields) {
            const std::string prefix = entry.prefix;
            if (line.rfind(prefix, 0) == 0) {
                // A later line with the same prefix replaces the earlier value.
                this->*entry.field = value(prefix.size());
                break;
            }
        }
    }
    // Only the location has "&amp;" turned back; the other fields stay as written.
    if (location.find('&') != std::string::npos)
        location = ReplaceAll(location, "&amp;", "&");
}

} // namespace vsm::shell
