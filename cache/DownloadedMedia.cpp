// The mark that tells media a download wrote into the cache, and the
// rendering it was written for, from every other file there.
#include "cache/CacheServices.h"

#include <string>
#include <sys/xattr.h>

namespace {

constexpr const char* kDownloadedMediaMark = "user.vesmar.downloaded-for";

std::string MarkText(const CId& renderingId, RendStateType state) {
    return renderingId.ToString() + " " + std::to_string(state);
}

} // namespace

void CCacheServices::MarkDownloadedMedia(const std::string& path, const CId& renderingId,
                                         RendStateType state) {
    const std::string mark = MarkText(renderingId, state);
    // Best effort: on a file system without the mark the copy is never
    // removed as superseded, which loses nothing.
    (void)::lsetxattr(path.c_str(), kDownloadedMediaMark, mark.data(), mark.size(), 0);
}

bool CCacheServices::IsDownloadedMediaOf(const std::string& path, const CId& renderingId,
                                         RendStateType state) {
    const std::string expected = MarkText(renderingId, state);
    char mark[96] = {};
    const ssize_t length = ::lgetxattr(path.c_str(), kDownloadedMediaMark, mark, sizeof mark);
    return length == static_cast<ssize_t>(expected.size()) &&
           expected.compare(0, expected.size(), mark, static_cast<size_t>(length)) == 0;
}

void CCacheServices::ClearDownloadedMediaMark(const std::string& path) {
    (void)::lremovexattr(path.c_str(), kDownloadedMediaMark);
}
