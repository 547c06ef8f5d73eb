#include "media/MediaFile.h"

#include "cache/CacheServices.h"
#include "foundation/BigEndian.h"
#include "foundation/Digest.h"
#include "foundation/ErrorCodes.h"
#include "foundation/VsmFileLocator.h"
#include "platform/FileTimes.h"
#include "platform/UniqueFd.h"

#include <cerrno>

#include <fcntl.h>

namespace {

// A locator's size is a signed 32-bit number.
constexpr uint64_t kMaxMediaSize = INT32_MAX;
constexpr uint32_t kFileMediaIdMask = 0x3FFFFFFF;
// A name maker numbers a taken name .1 to .999; past those it has no other.
constexpr int kNameAttempts = 1000;

// CreateEmptyTarget, telling a name another file holds (EEXIST) apart.
int32_t CreateExclusive(const CVsmFileLocator& target, bool& taken) {
    taken = false;
    if (target.IsCut())
        return VSM_E_FILE_NAME;
    if (target.IsEmpty())
        return VSM_E_UNKNOWN;
    // A folder or file the disk refuses is told as such: the user can mend it.
    errno = 0;
    if (VsmFailed(CCacheServices::CreateCacheFoldersFor(target.GetPath())))
        return LocalWriteFailureCode(errno);
    const vsm::platform::UniqueFd made(
        ::open(target.GetPath(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (made.valid()) {
        CCacheServices::MarkPendingTarget(made.get());
        return VSM_OK;
    }
    taken = errno == EEXIST;
    return LocalWriteFailureCode(errno);
}

} // namespace

int32_t CheckMediaFile(const CVsmFileLocator& file, MediaFileStatus& status) {
    if (file.IsCut())
        return VSM_E_FILE_NAME;
    const auto found = vsm::platform::fileStatus(file.GetPath());
    if (!found || !found->isRegularFile)
        return VSM_E_FILE_NOT_FOUND;
    if (!vsm::platform::UniqueFd(::open(file.GetPath(), O_RDONLY | O_CLOEXEC)).valid())
        return VSM_E_FILE_NOT_FOUND;
    if (found->size > kMaxMediaSize)
        return VSM_E_NOT_SUPPORTED;
    status.size = found->size;
    status.modified = found->modificationTime;
    return VSM_OK;
}

int32_t CreateEmptyTarget(const CVsmFileLocator& target) {
    bool taken = false;
    return CreateExclusive(target, taken);
}

int32_t ClaimEmptyTarget(const std::function<CVsmFileLocator()>& makeName,
                         CVsmFileLocator& target) {
    std::string lastTaken;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        target = makeName();
        // The maker answers a name it found taken when it has no other.
        if (!lastTaken.empty() && lastTaken == target.GetPath())
            break;
        bool taken = false;
        const int32_t result = CreateExclusive(target, taken);
        if (!taken)
            return result;
        lastTaken = target.GetPath();
    }
    target = CVsmFileLocator();
    return VSM_E_UNKNOWN;
}

CId MakeFileMediaId(const std::string& path, uint64_t size, std::time_t modified) {
    const std::string text = path + "_" + std::to_string(size) + "_" + std::to_string(modified);
    const auto digest = Md5Of(text);
    return CId(vsm::be::Get32(digest.data()) & kFileMediaIdMask, vsm::be::Get32(digest.data() + 4),
               vsm::be::Get32(digest.data() + 8), vsm::be::Get32(digest.data() + 12));
}
