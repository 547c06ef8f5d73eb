/*
 * Checks a web address by its text alone and, if it passes, starts the first desktop opener found
 * at a few fixed paths.
 */
#include "platform/shell/OpenUrl.h"

#include "platform/shell/StartProgram.h"

#include <algorithm>
#include <string_view>

namespace vsm::platform {

namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               // Only the text's letter is lowered, so prefix must be given in lower case.
               return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
           });
}

} // namespace

bool isOpenableUrl(const std::string& url) {
    std::string_view rest;
    if (startsWithNoCase(url, "http://"))
        rest = std::string_view(url).substr(7);
    else if (startsWithNoCase(url, "https://"))
        rest = std::string_view(url).substr(8);
    else
        return false;
    if (rest.empty() || rest.front() == '/')
        return false;
    return std::none_of(url.begin(), url.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up would be negative and count as control
        // characters without this cast.
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
    });
}

bool openInBrowser(const std::string& url) {
    if (!isOpenableUrl(url))
        return false;
    for (const char* opener : {"/usr/bin/xdg-open", "/usr/local/bin/xdg-open", "/bin/xdg-open"})
        if (isExecutableFile(opener))
            return startProgram(opener, {"xdg-open", url}).has_value();
    return false;
}

} // namespace vsm::platform
