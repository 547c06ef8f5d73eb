#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class CPreferences;

// Web pages the control application shows in the user's browser, and the web
// link files through which pages of the service hand instructions back.
namespace vsm::shell {

// Preference of the visit counter the service's pages read.
constexpr char kVisitSection[] = "Network";
constexpr char kVisitKey[] = "Http Offset";

// Opens web pages: cuts the address at its first line break, counts the visit
// when asked and the address has a query (appending "&Mn=" and the number),
// and hands only http and https addresses to the opener.
class WebPageOpener {
public:
    using Opener = std::function<bool(const std::string& url)>;

    // preferences keep the visit counter (none: no visit is counted).
    WebPageOpener(std::function<CPreferences*()> preferences, Opener opener);

    // The address handed to the opener; nothing when it was refused. When
    // agree is given, it sees the address that would open (before the visit
    // is counted) and may decline it.
    std::optional<std::string>
    Open(const std::string& url, bool countVisit,
         const std::function<bool(const std::string& address)>& agree = {});

private:
    std::function<CPreferences*()> m_preferences;
    Opener m_opener;
};

// What a web link file asks for.
struct CWebLinkRecord {
    std::string action;
    std::string user;
    std::string password;
    int32_t sessionNumber = -1;
    std::string location;
    std::string deleteFile;

    // Fills the record from the whole file, read only and never changed.
    // False when the file cannot be read.
    bool Read(const std::string& path);
    // The same from the file's text.
    void Parse(const std::string& text);
};

} // namespace vsm::shell
