/*
 * Keeps the list of file extensions that are stored without compression and answers, for a path,
 * whether compressing may be tried. InstallCompressFilter takes the first list it can open, puts
 * it into a process-wide set and hands CompressFilterCallback to CDeliveryObject, whose
 * ShouldCompress asks it per file. The set has no lock, so it must be installed before packing
 * begins.
 */
#include "delivery/packing/CompressFilter.h"

#include "delivery/packing/DeliveryObject.h"
#include "foundation/LogScope.h"
#include "platform/Files.h"
#include "platform/UserFolders.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>

namespace {

constexpr const char* kFilterFileName = "dcf.txt";

// Written once at start-up, read by the packing worker afterwards.
CompressFilterTypes& NoCompressTypes() {
    static CompressFilterTypes s_noCompressTypes;
    return s_noCompressTypes;
}

int Folded(char c) {
    // std::tolower is defined only for unsigned char values and EOF; a plain char holding a byte
    // of a non-ASCII name may be negative.
    return std::tolower(static_cast<unsigned char>(c));
}

} // namespace

bool CaseInsensitiveLess::operator()(const std::string& left, const std::string& right) const {
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(),
                                        [](char a, char b) { return Folded(a) < Folded(b); });
}

CompressFilterTypes ReadCompressFilter(std::istream& in) {
    CompressFilterTypes types;
    for (;;) {
        int c = in.get();
        while (c != EOF && std::isspace(c))
            c = in.get();
        // End of input ends the list here too. ".mp3 .ZIP end .gz" yields .mp3 and .ZIP; "end"
        // stops the reading before .gz.
        if (c != '.')
            break;
        std::string type(1, '.');
        while ((c = in.peek()) != EOF && std::isgraph(c))
            type += static_cast<char>(in.get());
        VSM_LOG(LOG_LEVEL_INFO, "Filtering files of type " << type);
        types.insert(type);
    }
    return types;
}

bool MayCompress(const CompressFilterTypes& types, const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t separator = path.find_last_of("/\\");
    // A dot before the last separator belongs to a folder: "/a.b/file" has no type.
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator))
        return true;
    std::string type = path.substr(dot);
    // "song.mp3 old" counts as ".mp3".
    type = type.substr(0, type.find(' '));
    return types.count(type) == 0;
}

std::vector<std::string> DeliveryConfigFolders() {
    std::vector<std::string> folders;
    try {
        folders.push_back(vsm::platform::vesmarHome());
    } catch (const std::system_error&) {
    }
    // The program lies in <prefix>/bin; its shared data in <prefix>/share.
    const std::string program = vsm::platform::executablePath();
    if (!program.empty()) {
        const std::filesystem::path prefix =
            std::filesystem::path(program).parent_path().parent_path();
        folders.push_back((prefix / "share" / "vesmar").string());
    }
    return folders;
}

CompressFilterTypes InstallCompressFilter(const std::vector<std::string>& folders) {
    CLogScope scope(LOG_SOURCE_UTIL, "CDeliveryServices::InstallCompressFilter");
    CompressFilterTypes types;
    for (const std::string& folder : folders) {
        const std::string path = folder + "/" + kFilterFileName;
        std::ifstream in(path);
        if (!in)
            continue;
        VSM_LOG(LOG_LEVEL_INFO, "Looking for compression filters in " << path);
        types = ReadCompressFilter(in);
        // The first file that opens wins, even an empty one; lists are not merged.
        break;
    }
    NoCompressTypes() = types;
    // With a null filter, ShouldCompress lets every non-empty file be tried.
    CDeliveryObject::SetCompressFilter(types.empty() ? nullptr : &CompressFilterCallback);
    return types;
}

bool CompressFilterCallback(const std::string& path) {
    return MayCompress(NoCompressTypes(), path);
}
