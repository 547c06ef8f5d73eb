/*
 * Builds the addresses of the delivery site's registration and account pages. The server host
 * picks the base address, and the page functions append their paths to it. The registration path
 * also carries a source code, read from the first line of a small text file in one of the given
 * folders, with a default for anything missing or malformed.
 */
#include "delivery/controller/DeliveryWebSite.h"

#include "foundation/Preferences.h"
#include "transport/ServerEndpoint.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace {

constexpr char kSourceCodeFile[] = "RND.txt";
constexpr char kSourceCodePrefix[] = "SC = ";
constexpr size_t kLongestLine = 62;

// The code goes into a web address: letters and digits only.
bool IsSourceCode(const std::string& code) {
    return (code.size() == 2 || code.size() == 3) &&
           std::all_of(code.begin(), code.end(), [](char c) {
               // The range test comes first because isalnum follows the C locale, which may accept
               // bytes above 0x7F as letters.
               return static_cast<unsigned char>(c) < 0x80 &&
                      std::isalnum(static_cast<unsigned char>(c));
           });
}

} // namespace

std::string DeliveryWebBase(const std::string& serverHost) {
    // A host shorter than three characters simply compares unequal and gets the regular site.
    return serverHost.compare(0, 3, "qa1") == 0 ? kDeliveryTestWebBase : kDeliveryWebBase;
}

std::string DeliveryWebBase(CPreferences* preferences) {
    const std::string host =
        preferences ? preferences->GetString(kServerSection, kServerHostKey, kDefaultServerHost)
                    : std::string(kDefaultServerHost);
    return DeliveryWebBase(host);
}

std::string ReadRegistrationSourceCode(std::istream& in) {
    std::string line(kLongestLine, '\0');
    // The count includes the terminator, so at most 62 characters are stored and the terminator
    // lands on the string's own.
    in.getline(line.data(), static_cast<std::streamsize>(line.size() + 1));
    // gcount includes the "\n" taken, in whose place getline stored a NUL. "SC = AB\r\n" counts 9,
    // leaving "SC = AB", "\r" and a NUL, and the loop below drops the last two.
    line.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    // getline counts the "\n" it took; a file written on Windows also ends
    // its lines with "\r".
    while (!line.empty() && (line.back() == '\0' || line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    const std::string prefix = kSourceCodePrefix;
    if (line.compare(0, prefix.size(), prefix) != 0)
        return kDefaultSourceCode;
    const std::string code = line.substr(prefix.size());
    return IsSourceCode(code) ? code : kDefaultSourceCode;
}

// The first file that opens decides: if its line is malformed the default is returned, and later
// folders are not tried.
std::string RegistrationSourceCode(const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        const std::string path = folder + "/" + kSourceCodeFile;
        // Only a plain file: opening a pipe or a device may wait forever.
        std::error_code ignored;
        if (!std::filesystem::is_regular_file(path, ignored))
            continue;
        std::ifstream in(path);
        if (in)
            return ReadRegistrationSourceCode(in);
    }
    return kDefaultSourceCode;
}

std::string RegistrationPageUrl(const std::string& base, const std::string& sourceCode) {
    // The base must already end in "/", as both site constants do; code "AB" appends
    // "AB/deliveryreg".
    return base + sourceCode + "/deliveryreg";
}

std::string AccountPageUrl(const std::string& base) {
    return base + "bill/";
}
