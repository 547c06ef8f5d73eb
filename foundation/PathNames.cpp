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
    return lstat(path.c_str(), &info) == 0;
}

// Components longer than the classic file system allowed are cut to their
// first and last characters.
std::string Shorten(const std::string& component, size_t index, size_t count) {
    if (count == 1)
        return component.size() > 31
                   ? component.substr(0, 16) + component.substr(component.size() - 15)
                   : component;
    if (index + 1 == count)
        return component;
    const size_t head = index == 0 ? 16 : 15; // a later piece counts its separator
    if (component.size() + (index == 0 ? 0 : 1) <= 32)
        return component;
    return component.substr(0, head) + component.substr(component.size() - 16);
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
    std::vector<std::string> components(1);
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E)
            continue;
        if (c == separator) {
            components.emplace_back();
            continue;
        }
        if (std::strchr("/\\:><|*?\"", c))
            continue;
        components.back() += c;
    }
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
    return ConvertPathToLocal(PATH_PLATFORM_SLASH, text);
}

std::string MakeSpoolFileName(const std::string& name) {
    return MakeSafeFileName(name.substr(0, 16)) + "_spool.vxsf";
}

std::string MakeScriptFileName(const std::string& name) {
    const size_t separator = name.find_last_of("/\\");
    const size_t start = separator == std::string::npos ? 0 : separator + 1;
    return name.substr(0, start) + name.substr(start, 16) + ".vxss";
}

std::string MakeUniquePathName(const std::string& path) {
    if (!Exists(path))
        return path;
    const size_t separator = path.find_last_of("/\\");
    const size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    const size_t dot = path.rfind('.');
    std::string stem = path, extension;
    if (dot != std::string::npos && dot > nameStart) {
        stem = path.substr(0, dot);
        extension = path.substr(dot);
    }
    for (unsigned long n = 1;; ++n) {
        std::string candidate = stem + " " + std::to_string(n) + extension;
        if (!Exists(candidate))
            return candidate;
    }
}
