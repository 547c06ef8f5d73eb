// The names media files take in the cache or in a folder the caller names.
#include "cache/CacheServices.h"

#include "cache/CacheFolderNames.h"
#include "foundation/LogScope.h"

#include <string>
#include <string_view>

namespace {

// Name and extension together; the folder does not count.
constexpr size_t kMaxNameLength = 31;
constexpr int kMaxVariant = 999;
constexpr char kForbiddenCharacters[] = "\\/:*?\"<>|";
constexpr char kFallbackName[] = "media";

struct SplitName {
    std::string base;
    std::string extension;
};

// Applies a class's extension: after the name's own extension for compressed
// media, before it for every other state.
std::string WithClassExtension(const std::string& extension, RendClassType renderClass,
                               RendStateType state) {
    const std::string classExtension = CacheFolderNames::ClassExtension(renderClass);
    return state == ASSET_COMPRESSED_REND_STATE ? extension + classExtension
                                                : classExtension + extension;
}

// Cuts the name's end so that name and extension fit; an extension too long by
// itself leaves the name whole.
void FitName(std::string& name, size_t extensionLength) {
    if (name.size() + extensionLength > kMaxNameLength && extensionLength <= kMaxNameLength)
        name.resize(kMaxNameLength - extensionLength);
}

// Takes count characters off the end of text (all of it when it is shorter).
void DropTail(std::string& text, size_t count) {
    text.resize(count < text.size() ? text.size() - count : 0);
}

// The numbered candidate of a source-class name: the number goes in front of
// the name's first dot, or at its end. An excess comes off the end of the part
// before the first dot; one larger than that part leaves it one character and
// takes the rest off the end of the name.
std::string NumberedSourceName(const std::string& name, const std::string& extension,
                               const std::string& number) {
    std::string numbered = name;
    const size_t total = extension.size() + number.size() + numbered.size();
    if (total > kMaxNameLength) {
        VSM_LOG(LOG_LEVEL_ERROR, "totalSize > 31");
        size_t excess = total - kMaxNameLength;
        const size_t dot = numbered.find('.');
        if (dot == std::string::npos) {
            DropTail(numbered, excess);
        } else {
            const size_t fromHead = excess <= dot ? excess : (dot > 0 ? dot - 1 : 0);
            numbered.erase(dot - fromHead, fromHead);
            DropTail(numbered, excess - fromHead);
        }
    }
    const size_t dot = numbered.find('.');
    if (dot == std::string::npos)
        return numbered + number;
    return numbered.insert(dot, number);
}

} // namespace

std::string CCacheServices::ReduceSourceName(const std::string& sourceName) {
    const size_t separator = sourceName.find_last_of("/\\");
    const std::string last =
        separator == std::string::npos ? sourceName : sourceName.substr(separator + 1);
    std::string reduced;
    for (const char c : last) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            continue;
        if (std::string_view(kForbiddenCharacters).find(c) != std::string_view::npos)
            continue;
        reduced += c;
    }
    if (reduced.find_first_not_of('.') == std::string::npos)
        return kFallbackName;
    // Every name made of it begins with the name's own start: one that begins
    // as the cache's temporaries do loses its leading dots.
    if (reduced.rfind(".vsm-", 0) == 0 || reduced.rfind(".media-", 0) == 0)
        reduced.erase(0, reduced.find_first_not_of('.'));
    return reduced;
}

bool CCacheServices::IsValidFileName(const std::string& name) {
    return name.find_first_of(kForbiddenCharacters) == std::string::npos;
}

CVsmFileLocator CCacheServices::MakeMediaPath(const std::string& sourceName,
                                              RendClassType renderClass, RendStateType state,
                                              bool download) {
    using namespace CacheFolderNames;
    const CVsmFileLocator root = GetCacheRoot();
    if (root.IsEmpty())
        return {};
    const std::string name = ReduceSourceName(sourceName);
    SplitName split{name, "."};
    const size_t firstDot = name.find('.');
    if (firstDot != std::string::npos) {
        const size_t lastDot = name.rfind('.');
        const bool baseToLastDot =
            renderClass == ASSET_SOURCE_REND_CLASS || state == ASSET_COMPRESSED_REND_STATE;
        split.base = name.substr(0, baseToLastDot ? lastDot : firstDot);
        const bool wholeExtension = state == ASSET_DECOMPRESSED_REND_STATE && !download;
        split.extension = name.substr(wholeExtension ? firstDot : lastDot);
    }

    std::string folder = JoinPath(root.GetPath(), kCache);
    if (!IsNewLayout()) {
        folder = JoinPath(folder, state == ASSET_DECOMPRESSED_REND_STATE ? kMedia : kCompressed);
    } else {
        if (download) {
            folder = JoinPath(folder, kDownloadedMedia);
        } else {
            folder = JoinPath(folder, kLocalRenderings);
            folder = JoinPath(folder,
                              state == ASSET_COMPRESSED_REND_STATE ? kCompressed : kDecompressed);
        }
        folder = JoinPath(folder, ClassFolder(renderClass));
    }
    return ShortenFileName(folder, split.base,
                           WithClassExtension(split.extension, renderClass, state), renderClass,
                           state);
}

CVsmFileLocator CCacheServices::MakeMediaPathIn(const std::string& sourceName,
                                                const CVsmFileLocator& folder,
                                                RendClassType renderClass, RendStateType state) {
    if (folder.IsEmpty())
        return {};
    const std::string name = ReduceSourceName(sourceName);
    SplitName split{name, "."};
    const size_t lastDot = name.rfind('.');
    if (lastDot != std::string::npos) {
        split.base = name.substr(0, lastDot);
        split.extension = name.substr(lastDot);
    }
    return ShortenFileName(folder.GetPath(), split.base,
                           WithClassExtension(split.extension, renderClass, state), renderClass,
                           state);
}

CVsmFileLocator CCacheServices::ShortenFileName(const std::string& folder, const std::string& name,
                                                const std::string& extension,
                                                RendClassType renderClass, RendStateType state) {
    std::string base = name;
    FitName(base, extension.size());
    std::string candidate = JoinPath(folder, base, extension);
    // A name of the cache's temporaries counts as taken: the clean-ups would
    // take finished media of such a name for one.
    const auto unusable = [](const std::string& path) {
        return PathExists(path) || IsOutputTemporaryName(path.substr(path.rfind('/') + 1));
    };
    for (int k = 1; k <= kMaxVariant && unusable(candidate); ++k) {
        const std::string number = "." + std::to_string(k);
        if (renderClass == ASSET_SOURCE_REND_CLASS) {
            candidate = JoinPath(folder, NumberedSourceName(base, extension, number), extension);
            continue;
        }
        // The number goes in front of the extension's second dot (.RT.1.wav);
        // an extension without one takes it at the end of the name.
        const size_t secondDot =
            state == ASSET_DECOMPRESSED_REND_STATE ? extension.find('.', 1) : std::string::npos;
        if (secondDot != std::string::npos) {
            const std::string numbered = std::string(extension).insert(secondDot, number);
            std::string cut = base;
            FitName(cut, numbered.size());
            candidate = JoinPath(folder, cut, numbered);
            continue;
        }
        // The cut stays for the following numbers.
        if (number.size() + extension.size() + base.size() > kMaxNameLength)
            DropTail(base, number.size() + extension.size() + base.size() - kMaxNameLength);
        candidate = JoinPath(folder, base + number, extension);
    }
    if (IsOutputTemporaryName(candidate.substr(candidate.rfind('/') + 1)))
        return {};
    return CVsmFileLocator(candidate.c_str());
}
