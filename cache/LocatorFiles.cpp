// Rendering locator files: their names, their places in the two layouts and
// their text form.
//
// A locator file, every line ending in a line feed, numbers in signed decimal:
//   "Storage Medium: " medium
//   "Last Modification Date: " year since 1900 * 65536 + month from 0 * 256 + day
//   "Last Modification Time: " hour * 65536 + minute * 256 + second
//   the media path (".." in place of the cache root for a file under the
//     root's "Cache/"), "RAMFILE" for memory media, else nothing
//   "Data Size: " size
//   "-2228259" (0xFFDDFFDD), no line end, then the size's bytes of memory media.
#include "cache/CacheServices.h"

#include "cache/CacheFolderNames.h"
#include "foundation/ErrorCodes.h"
#include "foundation/Memory.h"
#include "foundation/StreamOperators.h"
#include "platform/CalendarTime.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <istream>
#include <ostream>

namespace {

constexpr char kMediumLabel[] = "Storage Medium: ";
constexpr char kDateLabel[] = "Last Modification Date: ";
constexpr char kTimeLabel[] = "Last Modification Time: ";
constexpr char kSizeLabel[] = "Data Size: ";
constexpr char kRamFileLine[] = "RAMFILE";
constexpr char kEndMarker[] = "-2228259";
constexpr char kRelativeRoot[] = "..";
// The path line holds at most this many characters before its line end.
constexpr size_t kMaxPathLine = 255;

constexpr int32_t kFileMedium = 0;
constexpr int32_t kMemoryMedium = 1;

template <size_t N> constexpr std::streamsize LabelLength(const char (&)[N]) {
    return N - 1;
}

const char* StateSuffix(RendStateType state) {
    return state == ASSET_COMPRESSED_REND_STATE ? "_Pre" : "_Post";
}

std::string NameWithStamp(const CId& id, uint32_t stamp) {
    char name[32];
    std::snprintf(name, sizeof name, "%" PRIx32 "_%" PRIx32 "_%" PRIx32, id.GetD3(), id.GetD4(),
                  stamp);
    return name;
}

// The newer layout's stamp: the time's seconds since 1970, read as UTC so that
// a name does not move with the machine's zone; all ones when it has none.
uint32_t CalendarStamp(const struct tm& time) {
    const auto when = vsm::platform::utcCalendarTime(time);
    return when ? static_cast<uint32_t>(*when) : UINT32_MAX;
}

std::string NewLayoutLocatorFolder(const std::string& root) {
    using namespace CacheFolderNames;
    return CCacheServices::JoinPath(
        CCacheServices::JoinPath(CCacheServices::JoinPath(root, kCache), kLocalRenderings),
        kRenderingLocators);
}

std::string OldLayoutLocatorFolder(const std::string& root) {
    using namespace CacheFolderNames;
    return CCacheServices::JoinPath(CCacheServices::JoinPath(root, kCache), kLocators);
}

bool SameDateAndTime(const struct tm& a, const struct tm& b) {
    uint32_t dateA, timeA, dateB, timeB;
    PackDateTime(a, dateA, timeA);
    PackDateTime(b, dateB, timeB);
    return dateA == dateB && timeA == timeB;
}

// Skips a label, reads a number and skips the line end.
bool ReadLabelled(std::istream& in, std::streamsize labelLength, int32_t& value) {
    in.ignore(labelLength);
    in >> value;
    in.ignore(1);
    return !in.fail();
}

// The bytes from the stream's position to its end; -1 when it cannot tell.
std::streamoff BytesLeft(std::istream& in) {
    const std::streampos here = in.tellg();
    if (here < 0)
        return -1;
    in.seekg(0, std::ios::end);
    const std::streampos end = in.tellg();
    in.seekg(here);
    return end < here ? -1 : std::streamoff(end - here);
}

// Reads a locator's text form into out; the memory media's bytes only when
// asked (existence tests need only know that they are all there).
int32_t ReadLocatorText(std::istream& in, DataLocator& out, bool loadData) {
    DataLocator read;
    int32_t date = 0, time = 0;
    if (!ReadLabelled(in, LabelLength(kMediumLabel), read.medium) ||
        !ReadLabelled(in, LabelLength(kDateLabel), date) ||
        !ReadLabelled(in, LabelLength(kTimeLabel), time))
        return VSM_E_LOCATOR_FORMAT;
    UnpackDateTime(static_cast<uint32_t>(date), static_cast<uint32_t>(time), read.modificationTime);

    std::string path;
    bool ended = false;
    for (size_t taken = 0; taken <= kMaxPathLine && !ended; ++taken) {
        const int c = in.get();
        if (c == std::char_traits<char>::eof())
            return VSM_E_LOCATOR_FORMAT;
        ended = c == '\n';
        if (!ended)
            path += static_cast<char>(c);
    }
    if (!ended)
        return VSM_E_LOCATOR_FORMAT;
    // A carriage return ends the text as a NUL would.
    path = path.substr(0, path.find_first_of(std::string("\r\0", 2)));
    if (path.compare(0, 2, kRelativeRoot) == 0) {
        const std::string root = CCacheServices::GetCacheRoot().GetPath();
        if (root.empty())
            return VSM_E_LOCATOR_NOT_FOUND; // never a path relative to the working folder
        path = root + path.substr(2);
    }
    if (read.medium == kMemoryMedium && path == kRamFileLine)
        path.clear();
    read.path.SetPath(path.c_str());
    // A relative path re-rooted under a long root may outgrow a locator; cut,
    // it would name another file.
    if (read.path.IsCut())
        return VSM_E_FILE_NAME;

    if (!ReadLabelled(in, LabelLength(kSizeLabel), read.size))
        return VSM_E_LOCATOR_FORMAT;
    in.ignore(LabelLength(kEndMarker));
    if (read.size < 0)
        return VSM_E_LOCATOR_FORMAT;
    if (read.medium == kMemoryMedium && read.size != 0) {
        const std::streamoff left = BytesLeft(in);
        if (left < read.size)
            return VSM_E_LOCATOR_FORMAT;
        if (!loadData) {
            out = read;
            return 0;
        }
        read.data = VsmAllocate(read.size);
        if (!read.data)
            return VSM_E_OUT_OF_MEMORY;
        in.read(static_cast<char*>(read.data), read.size);
        if (in.gcount() != read.size) {
            VsmDeallocate(read.data);
            return VSM_E_LOCATOR_FORMAT;
        }
    }
    out = read;
    return 0;
}

// Reads the locator file of a key. It counts only when the date and time it
// holds are the key's: older names leave the day out, so a file of another
// day's media can have this one's name.
int32_t ReadKeyedFile(const std::string& file, const struct tm& time, DataLocator& out,
                      bool checkMedia, bool loadData) {
    if (file.empty())
        return VSM_E_LOCATOR_NOT_FOUND;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return errno == ENOENT ? VSM_E_LOCATOR_NOT_FOUND : VSM_E_LOCATOR_FILE_OPEN;
    DataLocator read;
    const int32_t result = ReadLocatorText(in, read, loadData);
    if (VsmFailed(result))
        return result;
    if (!SameDateAndTime(read.modificationTime, time)) {
        VsmDeallocate(read.data);
        return VSM_E_LOCATOR_NOT_FOUND;
    }
    if (checkMedia && read.medium == kFileMedium && !CCacheServices::LocatorExists(read.path))
        return VSM_E_LOCATOR_MEDIA_GONE;
    out = read;
    return 0;
}

} // namespace

std::string CCacheServices::MakeLocatorName(const CId& id, const struct tm& time) {
    return NameWithStamp(id, static_cast<uint32_t>(LocatorTimeStamp(&time)));
}

int32_t CCacheServices::LocatorTimeStamp(const struct tm* time) {
    if (!time)
        return 0;
    // Months count twelve days and years a hundred and forty-four: the stamp is
    // no calendar time, and the day of the month does not enter it.
    const int64_t stamp = time->tm_sec + 60LL * time->tm_min + 3600LL * time->tm_hour +
                          86400LL * time->tm_mon + 1036800LL * time->tm_year;
    return static_cast<int32_t>(static_cast<uint32_t>(stamp));
}

std::string CCacheServices::MakeLocatorPath(const CId& id, const struct tm& time,
                                            RendStateType state) {
    const CVsmFileLocator root = GetCacheRoot();
    if (root.IsEmpty())
        return {};
    if (IsNewLayout())
        return JoinPath(NewLayoutLocatorFolder(root.GetPath()),
                        NameWithStamp(id, CalendarStamp(time)) + StateSuffix(state));
    return JoinPath(OldLayoutLocatorFolder(root.GetPath()),
                    MakeLocatorName(id, time) + StateSuffix(state));
}

std::string CCacheServices::MakePostLocatorPath(const CId& id, const struct tm& time) {
    const CVsmFileLocator root = GetCacheRoot();
    if (root.IsEmpty())
        return {};
    return JoinPath(NewLayoutLocatorFolder(root.GetPath()),
                    MakeLocatorName(id, time) + StateSuffix(ASSET_DECOMPRESSED_REND_STATE));
}

std::string CCacheServices::GetLocatorFolder() {
    const CVsmFileLocator root = GetCacheRoot();
    if (root.IsEmpty())
        return {};
    const std::string folder = IsNewLayout() ? NewLayoutLocatorFolder(root.GetPath())
                                             : OldLayoutLocatorFolder(root.GetPath());
    return folder + "/";
}

CVsmFileLocator CCacheServices::GetLocatorPath(const CId& id, const struct tm& time,
                                               RendStateType state) {
    return CVsmFileLocator(MakeLocatorPath(id, time, state).c_str());
}

int32_t CCacheServices::WriteLocator(std::ostream& out, const DataLocator& locator) {
    out.seekp(0);
    uint32_t date, time;
    PackDateTime(locator.modificationTime, date, time);
    out << kMediumLabel << locator.medium << '\n'
        << kDateLabel << static_cast<int32_t>(date) << '\n'
        << kTimeLabel << static_cast<int32_t>(time) << '\n';
    if (locator.medium == kFileMedium) {
        std::string path = locator.path.GetPath();
        const std::string root = GetCacheRoot().GetPath();
        const std::string cacheFolder = root + CacheFolderNames::kCache + "/";
        if (!root.empty() && path.compare(0, cacheFolder.size(), cacheFolder) == 0)
            path.replace(0, root.size(), kRelativeRoot);
        out << path;
    } else if (locator.medium == kMemoryMedium) {
        out << kRamFileLine;
    }
    out << '\n' << kSizeLabel << locator.size << '\n' << kEndMarker;
    if (locator.medium == kMemoryMedium && locator.data && locator.size > 0)
        out.write(static_cast<const char*>(locator.data), locator.size);
    out.flush();
    return 0;
}

int32_t CCacheServices::ReadLocator(DataLocator* out, std::istream& in) {
    if (!out)
        return VSM_E_NULL_POINTER;
    return ReadLocatorText(in, *out, true);
}

bool CCacheServices::IsMemoryMediaLocator(std::istream& in) {
    DataLocator read;
    return ReadMemoryMediaLocator(in, &read) == VSM_OK;
}

int32_t CCacheServices::ReadMemoryMediaLocator(std::istream& in, DataLocator* out) {
    if (!out)
        return VSM_E_NULL_POINTER;
    DataLocator read;
    if (VsmFailed(ReadLocatorText(in, read, false)) || read.medium != kMemoryMedium ||
        !read.path.IsEmpty())
        return VSM_E_LOCATOR_FORMAT;
    *out = read;
    return VSM_OK;
}

int32_t CCacheServices::WriteLocatorFile(const CId& id, const struct tm& time,
                                         const DataLocator& locator, RendStateType state,
                                         bool ram) {
    if (locator.medium == kFileMedium) {
        if (locator.path.IsCut())
            return VSM_E_FILE_NAME;
        if (!LocatorExists(locator.path))
            return VSM_E_LOCATOR_MEDIA_MISSING;
    }
    const std::string file =
        ram && IsNewLayout() ? MakePostLocatorPath(id, time) : MakeLocatorPath(id, time, state);
    if (file.empty() || VsmFailed(CreateCacheFoldersFor(file)))
        return VSM_E_LOCATOR_FILE_OPEN;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out)
        return VSM_E_LOCATOR_FILE_OPEN;
    WriteLocator(out, locator);
    out.close();
    if (out.fail()) {
        // A cut file would read as other media or fail later: leave none.
        std::remove(file.c_str());
        return VSM_E_LOCATOR_FILE_OPEN;
    }
    return 0;
}

int32_t CCacheServices::ReadLocatorFile(const CId& id, const struct tm& time, DataLocator* out,
                                        RendStateType state) {
    if (!out)
        return VSM_E_NULL_POINTER;
    return ReadKeyedFile(MakeLocatorPath(id, time, state), time, *out, true, true);
}

int32_t CCacheServices::ReadPostLocatorFile(const CId& id, const struct tm& time,
                                            DataLocator* out) {
    if (!out)
        return VSM_E_NULL_POINTER;
    return ReadKeyedFile(MakePostLocatorPath(id, time), time, *out, false, true);
}

bool CCacheServices::HasLocator(const CId& id, const struct tm& time, RendStateType state) {
    DataLocator scratch;
    return VsmSucceeded(
        ReadKeyedFile(MakeLocatorPath(id, time, state), time, scratch, true, false));
}

bool CCacheServices::HasPostLocator(const CId& id, const struct tm& time) {
    DataLocator scratch;
    return VsmSucceeded(ReadKeyedFile(MakePostLocatorPath(id, time), time, scratch, false, false));
}

int32_t CCacheServices::ReadLocatorFileWithoutData(const CId& id, const struct tm& time,
                                                   DataLocator* out, RendStateType state) {
    if (!out)
        return VSM_E_NULL_POINTER;
    return ReadKeyedFile(MakeLocatorPath(id, time, state), time, *out, true, false);
}

int32_t CCacheServices::DeleteLocatorFile(const CId& id, const struct tm& time, RendStateType state,
                                          bool ram) {
    // The older layout keeps every locator file it ever wrote.
    if (!IsNewLayout())
        return 0;
    const std::string file = ram ? MakePostLocatorPath(id, time) : MakeLocatorPath(id, time, state);
    if (file.empty() || !PathExists(file))
        return VSM_E_LOCATOR_NOT_FOUND;
    if (std::remove(file.c_str()) != 0)
        return VSM_E_FILE_DELETE;
    return 0;
}
