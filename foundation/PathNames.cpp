/*
 * Builds and cleans path texts. Foreign paths go through ConvertPathToLocal, which splits them at
 * the source's separator, filters the bytes and then shortens the components. MakeSafeFileName
 * removes the separators first, so that the same steps yield one component, and MakeSpoolFileName
 * builds on it. The functions work on the text alone, except MakeUniquePathName, which asks the
 * file system and creates nothing.
 */
#include "foundation/PathNames.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace {

bool IsAnySeparator(char c) {
    return c == '/' || c == '\\';
}

bool Exists(const std::string& path) {
    struct stat info {};
    // lstat does not follow links, so a link whose target is gone still counts as existing.
    return lstat(path.c_str(), &info) == 0;
}

// The length of the well-formed UTF-8 character that starts at text[at]; 0
// when the bytes there are not one.
size_t Utf8Length(const std::string& text, size_t at) {
    // Past the end this gives 0, which is below every allowed range, so a character cut off by the
    // end of the text is rejected.
    const auto byte = [&](size_t i) {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
    };
    const unsigned lead = byte(at);
    size_t length = 0;
    unsigned low = 0x80, high = 0xBF; // the second byte's range
    // C0 and C1 could only start overlong forms, so two-byte leads begin at C2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The narrower second byte excludes overlong forms after E0. After ED it excludes
        // surrogates: ED A0 80 fails because A0 is above 9F.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After F0 this excludes overlong forms, and after F4 code points above U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        const unsigned next = byte(at + i);
        if (next < (i == 1 ? low : 0x80u) || next > (i == 1 ? high : 0xBFu))
            return 0;
    }
    return length;
}

bool IsContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The first `head` and last `tail` bytes of text, each moved to a character
// boundary so that no character is cut.
std::string HeadAndTail(const std::string& text, size_t head, size_t tail) {
    // Neither count may exceed the text's size. The head moves back and the tail forward, so the
    // result can only get shorter: with head 16 and a two-byte character at bytes 15 and 16, the
    // head ends at 15.
    size_t headEnd = head;
    while (headEnd > 0 && IsContinuation(text[headEnd]))
        --headEnd;
    size_t tailStart = text.size() - tail;
    while (tailStart < text.size() && IsContinuation(text[tailStart]))
        ++tailStart;
    return text.substr(0, headEnd) + text.substr(tailStart);
}

// Components longer than the classic file system allowed are cut to their
// first and last characters.
std::string Shorten(const std::string& component, size_t index, size_t count) {
    // A lone component keeps at most 16 + 15 = 31 bytes.
    if (count == 1)
        return component.size() > 31 ? HeadAndTail(component, 16, 15) : component;
    // The last of several components, usually the file name, stays whole whatever its length.
    if (index + 1 == count)
        return component;
    // With its separator a later piece fills at most 32 bytes: one of 40 bytes becomes 15 + 16 =
    // 31, while a first piece of 40 becomes 16 + 16 = 32.
    const size_t head = index == 0 ? 16 : 15; // a later piece counts its separator
    if (component.size() + (index == 0 ? 0 : 1) <= 32)
        return component;
    return HeadAndTail(component, head, 16);
}

} // namespace

std::string AddTrailingBackslash(const std::string& path) {
    if (path.empty() || IsAnySeparator(path.back()))
        return path;
    return path + "/";
}

std::string JoinPath(const char* folder, const char* name) {
    const std::string left = folder ? folder : "";
    const std::string right = name ? name : "";
    if (left.empty())
        return right;
    if (right.empty())
        return left;
    const bool leftEnds = IsAnySeparator(left.back());
    const bool rightStarts = IsAnySeparator(right.front());
    // The left separator stays and one on the right goes: "a/" and "\b" give "a/b".
    if (leftEnds && rightStarts)
        return left + right.substr(1);
    if (leftEnds || rightStarts)
        return left + right;
    return left + "/" + right;
}

void RemoveAllChars(std::string& text, char c) {
    text.erase(std::remove(text.begin(), text.end(), c), text.end());
}

std::string ConvertPathToLocal(int platform, const std::string& path) {
    if (platform == PATH_PLATFORM_LOCAL)
        return path;
    const char separator = platform == PATH_PLATFORM_CLASSIC ? ':' : '/';
    // One empty component to start with, so that back() is valid from the first byte.
    std::vector<std::string> components(1);
    for (size_t at = 0; at < path.size(); ++at) {
        const char c = path[at];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            // Names are UTF-8: a whole character stays, a stray byte goes.
            if (const size_t length = Utf8Length(path, at)) {
                components.back().append(path, at, length);
                // The loop's own increment steps over the character's last byte.
                at += length - 1;
            }
            continue;
        }
        // This also drops the zero byte, which strchr below would otherwise match as the end of
        // its list.
        if (byte < 0x20 || byte == 0x7F)
            continue;
        // Must come before the forbidden characters, which include both separators. With ":" as
        // separator, "a/b:c" becomes "ab/c".
        if (c == separator) {
            components.emplace_back();
            continue;
        }
        if (std::strchr("/\\:><|*?\"", c))
            continue;
        components.back() += c;
    }
    // Runs after the filtering, which can itself produce "..", as from "?..", and before the
    // shortening, which depends on the final count. Dropping empty parts also removes a leading
    // separator, so the result is relative.
    std::erase_if(components, [](const std::string& part) {
        return part.empty() || part == "." || part == "..";
    });
    std::string local;
    for (size_t i = 0; i < components.size(); ++i) {
        if (i > 0)
            local += '/';
        local += Shorten(components[i], i, components.size());
    }
    return local;
}

std::string MakeSafeFileName(const std::string& name) {
    std::string text = name;
    RemoveAllChars(text, '/');
    RemoveAllChars(text, '\\');
    RemoveAllChars(text, ':');
    // With no separator left there is a single component, so the 31-byte limit applies; "a/b:c"
    // gives "abc".
    return ConvertPathToLocal(PATH_PLATFORM_SLASH, text);
}

std::string PathBelowFolder(const std::string& path, const std::string& folder) {
    // The "/" test keeps "/a/bc" from counting as below "/a/b". Give folder without a trailing
    // separator, or the test looks one byte too far and the path comes back whole.
    const bool below = !folder.empty() && path.size() > folder.size() + 1 &&
                       path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
    return below ? path.substr(folder.size() + 1) : path;
}

std::string MakeSpoolFileName(const std::string& name) {
    // The cut counts bytes and comes first; the remains of a character it splits are then dropped
    // by the conversion.
    return MakeSafeFileName(name.substr(0, 16)) + "_spool.vxsf";
}

std::string MakeScriptFileName(const std::string& name) {
    const size_t separator = name.find_last_of("/\\");
    const size_t start = separator == std::string::npos ? 0 : separator + 1;
    // An extension within the 16 bytes stays: "x/take.wav" gives "x/take.wav.vxss".
    return name.substr(0, start) + name.substr(start, 16) + ".vxss";
}

std::string MakeUniquePathName(const std::string& path, unsigned long first) {
    if (!Exists(path))
        return path;
    const size_t separator = path.find_last_of("/\\");
    const size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    const size_t dot = path.rfind('.');
    std::string stem = path, extension;
    // A dot in a folder name or at the start of the name begins no extension: ".cfg" becomes ".cfg
    // 1", while "take.wav" becomes "take 1.wav".
    if (dot != std::string::npos && dot > nameStart) {
        stem = path.substr(0, dot);
        extension = path.substr(dot);
    }
    for (unsigned long n = first;; ++n) {
        std::string candidate = stem + " " + std::to_string(n) + extension;
        if (!Exists(candidate))
            return candidate;
    }
}
