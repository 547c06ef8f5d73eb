#include "delivery/packing/DeliveryObject.h"

#include "codec/AudioFileFormat.h"
#include "codec/SourceFile.h"
#include "delivery/packing/ExtractOutput.h"
#include "delivery/packing/ExtractTarget.h"
#include "delivery/packing/LocalPathParts.h"
#include "delivery/packing/RestoredFiles.h"
#include "foundation/Folders.h"
#include "foundation/LogScope.h"
#include "foundation/PathNames.h"
#include "foundation/PersistentFile.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/TempFolder.h"
#include "foundation/VsmFileLocator.h"
#include "persistence/KeyText.h"
#include "persistence/PathnameProperty.h"
#include "persistence/Status.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vsm::delivery::BaseNameOf;
using vsm::delivery::ParentFolderOf;

std::atomic<bool (*)(const std::string&)> s_compressFilter{nullptr};

constexpr uint64_t kLargestFile = std::numeric_limits<uint32_t>::max();

// What is at a path: a folder, or a file with its size (0 when unreadable).
struct PathInfo {
    bool exists = false;
    bool isFolder = false;
    uint64_t size = 0;
};

PathInfo Inspect(const std::string& path) {
    struct stat info {};
    PathInfo result;
    if (::stat(path.c_str(), &info) != 0)
        return result;
    result.exists = true;
    result.isFolder = S_ISDIR(info.st_mode);
    if (S_ISREG(info.st_mode))
        result.size = static_cast<uint64_t>(info.st_size);
    return result;
}

// The local relative path in the stored form: backslashes, one leading.
std::string ToStoredPath(std::string relative) {
    std::replace(relative.begin(), relative.end(), '/', '\\');
    if (relative.empty() || relative[0] != '\\')
        relative.insert(relative.begin(), '\\');
    return relative;
}

const char* EncodingName(int32_t encoding) {
    switch (encoding) {
    case DELIVERY_ENCODING_QUIB:
        return "QUIB";
    case DELIVERY_ENCODING_ZLIB:
        return "ZLIB";
    case DELIVERY_ENCODING_NONE:
        return "NONE";
    default:
        return "????";
    }
}

// The label beside a finished data file: the encoding it was made with (for
// coded audio also its type, channels and bits), and the size, modification
// time, status change time and inode of the source it was made from. A later
// attempt reuses the file only for the same source, and reports it as it was
// truly made. The modification time can be set back (tag editors do); the
// change time and inode cannot, and a write or a replacement changes them.
struct DataLabel {
    int32_t encoding = 0;
    int32_t audio[3] = {0, 0, 0}; // type, channels, bits
    uint32_t sourceSize = 0;
    int64_t sourceSeconds = 0;
    int32_t sourceNanoseconds = 0;
    int64_t sourceChangeSeconds = 0;
    int32_t sourceChangeNanoseconds = 0;
    uint64_t sourceInode = 0;
    // The delivery whose upload began the media server's copy of the data
    // (bound), keyed by that delivery's id: another delivery's copy, though
    // stored under the same name, is enciphered under another key.
    bool bound = false;
    uint64_t delivery = 0;
};

std::string LabelPathOf(const std::string& dataPath) {
    return dataPath + ".enc";
}

bool SourceStamp(const std::string& path, DataLabel* label) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<uint64_t>(info.st_size) > kLargestFile)
        return false;
    label->sourceSize = static_cast<uint32_t>(info.st_size);
    label->sourceSeconds = info.st_mtim.tv_sec;
    label->sourceNanoseconds = static_cast<int32_t>(info.st_mtim.tv_nsec);
    label->sourceChangeSeconds = info.st_ctim.tv_sec;
    label->sourceChangeNanoseconds = static_cast<int32_t>(info.st_ctim.tv_nsec);
    label->sourceInode = static_cast<uint64_t>(info.st_ino);
    return true;
}

void WriteLabel(const std::string& dataPath, const DataLabel& label) {
    CPersistentFile file(LabelPathOf(dataPath), CPersistentFile::kCreateForWriting);
    file << label.encoding << label.audio[0] << label.audio[1] << label.audio[2] << label.sourceSize
         << label.sourceSeconds << label.sourceNanoseconds << label.sourceChangeSeconds
         << label.sourceChangeNanoseconds << static_cast<int64_t>(label.sourceInode)
         << static_cast<int32_t>(label.bound ? 1 : 0) << static_cast<int64_t>(label.delivery);
    file.Close();
}

// Any label, of whatever encoding; false when there is none whole.
bool ReadAnyLabel(const std::string& dataPath, DataLabel* label) {
    if (!CPersistentFile::FileExists(LabelPathOf(dataPath)))
        return false;
    CPersistentFile file(LabelPathOf(dataPath), false);
    int64_t inode = 0;
    int32_t bound = 0;
    int64_t delivery = 0;
    file >> label->encoding >> label->audio[0] >> label->audio[1] >> label->audio[2] >>
        label->sourceSize >> label->sourceSeconds >> label->sourceNanoseconds >>
        label->sourceChangeSeconds >> label->sourceChangeNanoseconds >> inode >> bound >> delivery;
    label->sourceInode = static_cast<uint64_t>(inode);
    label->bound = bound == 1;
    label->delivery = static_cast<uint64_t>(delivery);
    // A label of an earlier layout, without the change time or the
    // delivery, reads short: its file is made anew rather than trusted.
    return !file.IsFailed();
}

// The label of a coded data file.
bool ReadLabel(const std::string& dataPath, DataLabel* label) {
    return ReadAnyLabel(dataPath, label) &&
           (label->encoding == DELIVERY_ENCODING_ZLIB || label->encoding == DELIVERY_ENCODING_QUIB);
}

bool SameSource(const DataLabel& label, const DataLabel& now) {
    return now.sourceSize == label.sourceSize && now.sourceSeconds == label.sourceSeconds &&
           now.sourceNanoseconds == label.sourceNanoseconds &&
           now.sourceChangeSeconds == label.sourceChangeSeconds &&
           now.sourceChangeNanoseconds == label.sourceChangeNanoseconds &&
           now.sourceInode == label.sourceInode;
}

void RemoveFile(const std::string& path) {
    if (!path.empty())
        ::unlink(path.c_str());
}

constexpr const char* kDamagedText = "its data is damaged";
constexpr const char* kNoDataText = "its downloaded data is missing";
constexpr const char* kSenderOnlyText = "it is in a form only the sender's system restores";

// Why nothing could be written into a folder: a full disk said as such,
// else the system's text for error.
std::string NotWritten(const std::string& folder, int error) {
    if (error == ENOSPC || error == EDQUOT)
        return "the disk is full: nothing more can be written in " + folder;
    return "it could not be written in " + folder + ": " + std::strerror(error);
}

std::string NotWritten(const std::string& folder) {
    return NotWritten(folder, errno);
}

vsm::platform::UniqueFd DuplicateFd(int fd) {
    return vsm::platform::UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
}

bool IsKnownEncoding(int32_t encoding) {
    return encoding == DELIVERY_ENCODING_QUIB || encoding == DELIVERY_ENCODING_ZLIB ||
           encoding == DELIVERY_ENCODING_NONE;
}

} // namespace

CDeliveryObject::CDeliveryObject(int32_t progressId, DeliveryWorkCallback callback)
    : m_progressId(progressId), m_callback(callback) {
    SetVersion(1);
}

CDeliveryObject::~CDeliveryObject() = default;

std::string CDeliveryObject::DataNameOf(const std::string& digestText) {
    return digestText.size() > 5 ? digestText.substr(5) : std::string();
}

std::string CDeliveryObject::GetDataName() const {
    return DataNameOf(m_digestText);
}

void CDeliveryObject::RemoveWorkOf(const std::string& path) {
    CVsmFileLocator dataFile;
    if (GetTempFolderLocator(DataNameOf(HashTextToIdText(path.c_str())), dataFile) != VSM_OK)
        return;
    const std::string dataPath = dataFile.GetPath();
    for (const std::string& file : {dataPath, dataPath + "~", LabelPathOf(dataPath)})
        RemoveFile(file);
}

void CDeliveryObject::RemoveLabel() const {
    CVsmFileLocator dataFile;
    if (GetTempFolderLocator(GetDataName(), dataFile) == VSM_OK)
        RemoveFile(LabelPathOf(dataFile.GetPath()));
}

int32_t CDeliveryObject::Report(int64_t amount, int32_t kind) {
    const int64_t clamped = std::clamp<int64_t>(amount, std::numeric_limits<int32_t>::min(),
                                                std::numeric_limits<int32_t>::max());
    return m_callback(m_progressId, static_cast<int32_t>(clamped), kind);
}

int32_t CDeliveryObject::SetFile(const std::string& path, const std::string& root) {
    CLogScope scope(LOG_SOURCE_UTIL, "CDeliveryObject::SetFile");
    m_path = path;
    const int32_t code = SetFileFrom(path, root);
    if (code != VSM_OK) {
        VSM_LOG(LOG_LEVEL_ERROR, "SetFile of " << path << " failed with " << code);
        // An unfinished data file is of no use to a later attempt.
        if (!m_tempDataPath.empty() && m_tempDataPath.back() == '~') {
            m_dataStore.reset();
            RemoveFile(m_tempDataPath);
        }
    }
    return code;
}

int32_t CDeliveryObject::SetFileFrom(const std::string& path, const std::string& root) {
    const std::string relative = path.size() > root.size() ? path.substr(root.size()) : "";
    if (!relative.empty())
        SetPathnameProperty(PROP_DELIVERY_PATH, ToStoredPath(relative).c_str());

    const PathInfo info = Inspect(path);
    // Gone since it was catalogued: stored, it would arrive empty.
    if (!info.exists) {
        VSM_LOG(LOG_LEVEL_ERROR, path << " is gone: " << std::strerror(errno));
        return VSM_E_FILE_NOT_FOUND;
    }
    SetBoolProperty(PROP_DELIVERY_IS_FOLDER, info.isFolder);
    m_digestText = HashTextToIdText(path.c_str());
    // The format's sizes are 32-bit: a larger file cannot travel.
    if (info.size > kLargestFile) {
        VSM_LOG(LOG_LEVEL_ERROR,
                path << " has " << info.size << " bytes; a delivery carries files below 4 GiB");
        return VSM_E_NOT_SUPPORTED;
    }
    m_size = static_cast<uint32_t>(info.size);
    SetUint32Property(PROP_LENGTH, m_size);
    CId id;
    id.FromHexString(m_digestText.c_str());
    SetVesmarIdProperty(PROP_OBJECT_ID, id);

    m_storedSize = 0;
    m_inTempFile = false;
    m_tempDataPath.clear();
    const bool isInline = m_size < kInlineLimit;
    CVsmFileLocator dataFile;
    if (isInline) {
        m_dataStore = std::make_unique<CPersistentMemoryBuffer>(8192);
    } else {
        if (GetTempFolderLocator(GetDataName(), dataFile) != VSM_OK)
            return VSM_E_UNKNOWN;
        if (!TryReuseTempFile(dataFile.GetPath())) {
            m_dataStore.reset(CreateTempFolderFile(GetDataName() + "~"));
            if (!m_dataStore)
                return VSM_E_UNKNOWN;
            m_tempDataPath = static_cast<CPersistentFile*>(m_dataStore.get())->GetFilename();
        }
    }

    if (const int32_t packed = PackData(isInline); packed != VSM_OK)
        return packed;

    int32_t encoding = 0;
    GetInt32Property(PROP_DELIVERY_COMPRESSION, &encoding);
    if (!isInline && encoding == DELIVERY_ENCODING_NONE && !m_tempDataPath.empty()) {
        // The upload reads such data from the source itself.
        m_dataStore.reset();
        RemoveFile(m_tempDataPath);
        RemoveFile(LabelPathOf(m_tempDataPath));
        m_tempDataPath.clear();
        // A label without a data file says which source a later attempt
        // may continue sending where this one stops.
        DataLabel label;
        label.encoding = DELIVERY_ENCODING_NONE;
        label.bound = m_sourceAsLabelled && m_labelBound;
        label.delivery = m_labelDelivery;
        if (SourceStamp(m_path, &label))
            WriteLabel(dataFile.GetPath(), label);
    }
    VSM_LOG(LOG_LEVEL_VERBOSE, "SetFile " << (relative.empty() ? path : relative) << " id "
                                          << m_digestText << (isInline ? " inline " : " external ")
                                          << EncodingName(encoding));
    return VSM_OK;
}

int64_t CDeliveryObject::StoredOverheadOf(size_t pathBytes) {
    // The chunk's tags and lengths, the object's class and its property
    // records, the entry of data that goes on its own with its two names, and
    // what zlib adds to a small file: under 300 bytes beside the path; the
    // rest is margin.
    constexpr int64_t kFixed = 640;
    return kFixed + static_cast<int64_t>(pathBytes);
}

bool CDeliveryObject::ContinuesEarlierData(uint64_t deliveryId) {
    // The server's copy is only ours to continue when this delivery began
    // it: a server that lost the delivery and numbers its sessions anew
    // lists another delivery's copy under the same name.
    if (!m_labelBound || m_labelDelivery != deliveryId)
        return false;
    if (m_reused)
        return true;
    // Sent as it is again, so the bytes are the source's own.
    int32_t encoding = 0;
    GetInt32Property(PROP_DELIVERY_COMPRESSION, &encoding);
    return m_sourceAsLabelled && encoding == DELIVERY_ENCODING_NONE;
}

void CDeliveryObject::BindLabel(uint64_t deliveryId) {
    CVsmFileLocator dataFile;
    DataLabel label;
    if (GetTempFolderLocator(GetDataName(), dataFile) != VSM_OK ||
        !ReadAnyLabel(dataFile.GetPath(), &label))
        return;
    label.bound = true;
    label.delivery = deliveryId;
    WriteLabel(dataFile.GetPath(), label);
    m_labelBound = true;
    m_labelDelivery = deliveryId;
}

bool CDeliveryObject::TryReuseTempFile(const std::string& dataPath) {
    m_sourceAsLabelled = false;
    m_labelBound = false;
    m_labelDelivery = 0;
    const PathInfo info = Inspect(dataPath);
    DataLabel label, now;
    if (!info.exists) {
        // The data file was sent and removed, or the source is sent as it
        // is: the label says whether it is the source an earlier attempt
        // began to send.
        m_sourceAsLabelled = ReadAnyLabel(dataPath, &label) &&
                             label.encoding == DELIVERY_ENCODING_NONE &&
                             SourceStamp(m_path, &now) && SameSource(label, now);
        m_labelBound = m_sourceAsLabelled && label.bound;
        m_labelDelivery = label.delivery;
        RemoveFile(LabelPathOf(dataPath));
        return false;
    }
    if (info.isFolder || info.size == 0 || info.size > kLargestFile)
        return false;
    if (!ReadLabel(dataPath, &label) || !SourceStamp(m_path, &now) || !SameSource(label, now))
        return false;
    m_reusedEncoding = label.encoding;
    std::copy(label.audio, label.audio + 3, m_reusedAudio);
    m_tempDataPath = dataPath;
    m_reused = true;
    m_labelBound = label.bound;
    m_labelDelivery = label.delivery;
    m_storedSize = static_cast<uint32_t>(info.size);
    return true;
}

int32_t CDeliveryObject::PackData(bool isInline) {
    // Opened once for every encoding that reads it, each from its start;
    // again only after a read that failed it (a file shorter than a header).
    std::unique_ptr<CPersistentFile> source;
    auto fromStart = [&]() -> CPersistentFile* {
        if (source && source->IsFailed())
            source.reset();
        if (!source)
            return (source = vsm::codec::OpenRegularFile(m_path)).get();
        source->ResetPosition();
        return source.get();
    };
    int32_t encoding = DELIVERY_ENCODING_NONE;
    if (ShouldCompress(m_path)) {
        const CodingResult audio = CompressAudio(m_reused ? nullptr : fromStart());
        if (audio.endsPacking)
            return audio.code;
        if (audio.code == VSM_OK) {
            encoding = DELIVERY_ENCODING_QUIB;
        } else {
            const CodingResult data = CompressData(m_reused ? nullptr : fromStart());
            if (data.endsPacking)
                return data.code;
            if (data.code == VSM_OK)
                encoding = DELIVERY_ENCODING_ZLIB;
        }
    }
    if (encoding == DELIVERY_ENCODING_NONE) {
        if (isInline) {
            auto buffer = std::make_unique<CPersistentMemoryBuffer>(8192);
            if (m_size > 0) {
                CPersistentFile* from = fromStart();
                if (!from || buffer->Write(from, m_size) != m_size) {
                    VSM_LOG(LOG_LEVEL_ERROR, m_path << " could not be read.");
                    return VSM_E_FILE_NOT_FOUND;
                }
            }
            m_dataStore = std::move(buffer);
        }
        if (m_dataStore)
            m_dataStore->Close();
        m_storedSize = m_size;
    }
    SetInt32Property(PROP_DELIVERY_COMPRESSION, encoding);
    if (encoding != DELIVERY_ENCODING_NONE && !isInline)
        if (const int32_t committed = CommitTempFile(encoding); committed != VSM_OK)
            return committed;
    SetUint32Property(PROP_DELIVERY_STORED_SIZE, m_storedSize);
    if (isInline) {
        auto* buffer = static_cast<CPersistentMemoryBuffer*>(m_dataStore.get());
        if (m_size > 0 && buffer->GetSize() > 0) {
            SetBlobProperty(PROP_DELIVERY_DATA, buffer->GetBuffer(), buffer->GetSize());
        } else {
            const uint8_t zero = 0;
            SetBlobProperty(PROP_DELIVERY_DATA, &zero, 1);
        }
    }
    return VSM_OK;
}

int32_t CDeliveryObject::CommitTempFile(int32_t encoding) {
    if (m_tempDataPath.empty())
        return VSM_OK;
    std::string finalPath = m_tempDataPath;
    auto* file = dynamic_cast<CPersistentFile*>(m_dataStore.get());
    // The last buffered bytes reach the disk here: a file cut short must
    // never be labelled, or a later attempt would send it as whole.
    if (file && ((file->IsOpen() && !file->Flush()) || file->IsFailed())) {
        const int error = file->GetWriteError();
        VSM_LOG(LOG_LEVEL_ERROR, "Could not write " << m_tempDataPath << ": "
                                                    << std::strerror(error != 0 ? error : EIO));
        m_dataStore.reset();
        RemoveFile(m_tempDataPath);
        return error != 0 ? LocalWriteFailureCode(error) : VSM_E_MEDIA_WRITE;
    }
    if (m_dataStore)
        m_dataStore->Close();
    if (!finalPath.empty() && finalPath.back() == '~') {
        finalPath.pop_back();
        RemoveFile(finalPath);
        if (::rename(m_tempDataPath.c_str(), finalPath.c_str()) != 0) {
            VSM_LOG(LOG_LEVEL_ERROR, "Could not move " << m_tempDataPath << " to " << finalPath
                                                       << ": " << std::strerror(errno));
        }
    }
    DataLabel label;
    label.encoding = encoding;
    GetInt32Property(PROP_DELIVERY_AUDIO_TYPE, &label.audio[0]);
    GetInt32Property(PROP_DELIVERY_CHANNELS, &label.audio[1]);
    GetInt32Property(PROP_DELIVERY_BITS, &label.audio[2]);
    // Coded afresh, no copy on the server can be continued.
    label.bound = m_reused && m_labelBound;
    label.delivery = m_labelDelivery;
    if (SourceStamp(m_path, &label))
        WriteLabel(finalPath, label);
    m_path = finalPath;
    m_tempDataPath = finalPath;
    m_inTempFile = true;
    return VSM_OK;
}

void CDeliveryObject::FillScriptEntry(DeliveryScriptEntry& entry) const {
    entry.zlibSaving = m_zlibSaving;
    entry.losslessSaving = m_losslessSaving;
    entry.inlineBytes = HasExternalData() ? 0 : m_storedSize;
    entry.storedSize = m_storedSize;
    entry.size = m_size;
    entry.inTempFile = m_inTempFile ? 1 : 0;
    entry.path = m_path;
    entry.digestText = m_digestText;
}

bool CDeliveryObject::GetLargeFileInfo(const std::string& path, uint32_t* size,
                                       std::string* dataName) {
    const PathInfo info = Inspect(path);
    *size = info.size > kLargestFile ? 0 : static_cast<uint32_t>(info.size);
    if (*size < kInlineLimit)
        return false;
    *dataName = HashTextToIdText(path.c_str());
    return true;
}

bool CDeliveryObject::ShouldCompress(const std::string& path) {
    CLogScope scope(LOG_SOURCE_UTIL, "CDeliveryObject::ShouldCompress");
    if (Inspect(path).size == 0)
        return false;
    const auto filter = s_compressFilter.load();
    if (!filter || filter(path))
        return true;
    VSM_LOG(LOG_LEVEL_VERBOSE, "Not compressing " << path << " due to filter");
    return false;
}

void CDeliveryObject::SetCompressFilter(bool (*filter)(const std::string& path)) {
    s_compressFilter.store(filter);
}

// Receiving.

int32_t CDeliveryObject::FailExtract(std::string reason, bool anotherFolderMayHelp, int32_t code) {
    m_failure = {std::move(reason), anotherFolderMayHelp};
    return code;
}

int32_t CDeliveryObject::ExtractFile(const std::string& destination) {
    CLogScope scope(LOG_SOURCE_UTIL, "CDeliveryObject::ExtractFile");
    DeliveryExtractPlace noPlace;
    DeliveryExtractPlace& place = m_place ? *m_place : noPlace;
    m_failure = {};
    int32_t result = VSM_OK;
    bool single = false;
    bool inPlace = true;
    std::unique_ptr<vsm::delivery::ExtractOutput> output;
    std::string restoredPath;
    try {
        result = Restore(destination, place, single, inPlace, output, restoredPath);
        if (result != VSM_OK)
            VSM_LOG(LOG_LEVEL_ERROR, "Extraction failed with " << result);
    } catch (...) {
        VSM_LOG(LOG_LEVEL_ERROR, "Caught unknown exception in CDeliveryObject::ExtractFile");
        result = VSM_E_UNKNOWN;
    }
    if (result != VSM_OK && m_failure.reason.empty())
        m_failure = {kDamagedText, false};
    m_extractSource.reset();
    // A failed or cancelled restore leaves no partial file behind.
    output.reset();
    if (result == VSM_OK && single && !inPlace) {
        // The file takes the place of the delivery's own folder, which goes only
        // when this delivery made it and nothing is left in it.
        if (place.ownsDestination)
            ::rmdir(destination.c_str());
        VSM_LOG(LOG_LEVEL_VERBOSE,
                "Moving single file from " << restoredPath << " to " << destination);
        std::string finalPath;
        result = VsmMoveFile(restoredPath, destination, &finalPath);
        if (result != VSM_OK) {
            m_failure = {NotWritten(ParentFolderOf(destination)), true};
            RemoveFile(restoredPath);
        } else if (place.restored) {
            // Recorded where it landed: a resume keeps that very file.
            const vsm::platform::UniqueFd folder =
                vsm::delivery::OpenFolder(ParentFolderOf(finalPath));
            if (folder.valid())
                place.restored->Add(vsm::delivery::RestoredFiles::KeyOf(m_digestText, {}),
                                    folder.get(), BaseNameOf(finalPath));
        }
    }
    return result;
}

bool CDeliveryObject::GetStoredParts(std::vector<std::string>* parts) const {
    parts->clear();
    const CProperty* pathProperty = FindProperty(PROP_DELIVERY_PATH);
    if (!pathProperty)
        return true;
    const auto* pathname = dynamic_cast<const CPathnameProperty*>(pathProperty);
    return pathname && vsm::delivery::SplitStoredPath(pathname->GetStoredPath(), parts);
}

int32_t CDeliveryObject::Restore(const std::string& destination, DeliveryExtractPlace& place,
                                 bool& single, bool& inPlace,
                                 std::unique_ptr<vsm::delivery::ExtractOutput>& output,
                                 std::string& restoredPath) {
    using namespace vsm::delivery;
    bool isFolder = false;
    if (FindProperty(PROP_DELIVERY_IS_FOLDER) &&
        GetBoolProperty(PROP_DELIVERY_IS_FOLDER, &isFolder) != VSM_OK)
        return FailExtract(kDamagedText, false);
    std::vector<std::string> parts;
    if (!GetStoredParts(&parts)) {
        VSM_LOG(LOG_LEVEL_ERROR, "Refusing a delivered path that leaves its folder");
        return FailExtract(kLeavesFolderText, false);
    }
    single = parts.empty() && !isFolder;

    if (isFolder) {
        if (const int32_t error = CreateFolderPath(destination, 0, true); error != 0)
            return error;
        if (parts.empty())
            return VSM_OK;
        vsm::platform::UniqueFd root = OpenFolder(destination);
        if (!root.valid() || !OpenSubfolders(root.get(), parts, parts.size(), true).valid()) {
            const std::string why = NotWritten(destination);
            VSM_LOG(LOG_LEVEL_ERROR, "Could not create a folder under " << destination << ": "
                                                                        << std::strerror(errno));
            return FailExtract(why, true);
        }
        return VSM_OK;
    }

    CId id;
    int32_t encoding = 0;
    if (GetVesmarIdProperty(PROP_OBJECT_ID, &id) != VSM_OK ||
        GetUint32Property(PROP_LENGTH, &m_size) != VSM_OK ||
        GetUint32Property(PROP_DELIVERY_STORED_SIZE, &m_storedSize) != VSM_OK ||
        GetInt32Property(PROP_DELIVERY_COMPRESSION, &encoding) != VSM_OK ||
        !IsKnownEncoding(encoding))
        return FailExtract(kDamagedText, false);
    m_digestText = id.ToHexString();
    const bool isInline = !HasExternalData();
    // What the data can restore to must agree with the sizes it claims.
    if ((encoding == DELIVERY_ENCODING_NONE && m_storedSize != m_size) ||
        (m_storedSize == 0 && m_size != 0)) {
        VSM_LOG(LOG_LEVEL_ERROR, "Stored size " << m_storedSize << " does not fit size " << m_size);
        return FailExtract(kDamagedText, false);
    }
    if (isInline) {
        int32_t blobSize = 0;
        GetBlobSizeProperty(PROP_DELIVERY_DATA, &blobSize);
        // An empty file carries a single 0 byte.
        const bool emptyMarker = m_storedSize == 0 && blobSize == 1;
        if (!emptyMarker && static_cast<uint32_t>(blobSize) != m_storedSize) {
            VSM_LOG(LOG_LEVEL_ERROR, "Extraction error...  " << blobSize << " != " << m_storedSize);
            return FailExtract(kDamagedText, false);
        }
    }
    const std::string dataFolder =
        place.dataFolder.empty() ? CStatus::GetStatus()->GetDownloadFolder() : place.dataFolder;
    if (!isInline && dataFolder.empty()) {
        VSM_LOG(LOG_LEVEL_ERROR, "No download folder for the data of " << m_digestText);
        return FailExtract(kNoDataText, false);
    }
    const std::string dataPath =
        isInline ? std::string() : JoinPath(dataFolder.c_str(), GetDataName().c_str());
    // Audio only the sender's system restores is left out by this attempt and
    // by every later one: its downloaded data goes now, or it would stay in
    // the user's folder, and a resume that finds it gone leaves it out alike.
    if (int32_t type = 0; encoding == DELIVERY_ENCODING_QUIB &&
                          GetInt32Property(PROP_DELIVERY_AUDIO_TYPE, &type) == VSM_OK &&
                          type == AUDIO_FILE_SDII) {
        if (!isInline)
            RemoveFile(dataPath);
        return FailExtract(kSenderOnlyText, false, VSM_E_MAC_ONLY_FILE);
    }

    std::string folderPath = single ? ParentFolderOf(destination) : destination;
    for (size_t i = 0; !single && i + 1 < parts.size(); ++i)
        folderPath += "/" + parts[i];
    vsm::platform::UniqueFd folder;
    std::string name;
    if (single) {
        folder = OpenFolder(ParentFolderOf(destination));
        // With the delivery's folder moved aside, the file goes straight to
        // its name; otherwise it is restored beside it, to take its place.
        struct stat info {};
        inPlace = ::lstat(destination.c_str(), &info) != 0 && errno == ENOENT;
        name = (inPlace ? "" : "~") + BaseNameOf(destination);
    } else if (place.openFolder.valid() && place.openFolderPath == folderPath) {
        folder = DuplicateFd(place.openFolder.get());
        name = parts.back();
    } else {
        if (const int32_t error = CreateFolderPath(destination, 0, true); error != 0)
            return error;
        vsm::platform::UniqueFd root = OpenFolder(destination);
        if (root.valid())
            folder = OpenSubfolders(root.get(), parts, parts.size() - 1, true);
        name = parts.back();
        place.openFolder = folder.valid() ? DuplicateFd(folder.get()) : vsm::platform::UniqueFd();
        place.openFolderPath = folderPath;
    }
    if (!folder.valid()) {
        const std::string why = NotWritten(folderPath);
        VSM_LOG(LOG_LEVEL_ERROR, "Could not open the folder for " << name << " under "
                                                                  << destination << ": "
                                                                  << std::strerror(errno));
        return FailExtract(why, true);
    }

    // Only the very file an earlier attempt at this delivery restored is
    // kept: a file of the user's, or of another delivery, under the name
    // stays and this one takes a free name beside it.
    // Keyed by path too: an identifier a hostile spool repeats must not
    // make one object pass for another.
    const std::string restoredKey = RestoredFiles::KeyOf(m_digestText, parts);
    const RestoredFiles::Entry* earlier =
        place.restored ? place.restored->Find(restoredKey) : nullptr;
    if (earlier && RestoredFiles::IsSameFile(folder.get(), *earlier)) {
        inPlace = true;
        RemoveFile(dataPath);
        VSM_LOG(LOG_LEVEL_VERBOSE, "File " << earlier->name << " already exists.");
        return Report(static_cast<int64_t>(m_size) - m_storedSize,
                      encoding == DELIVERY_ENCODING_QUIB ? WORK_KIND_LOSSLESS : WORK_KIND_ZLIB);
    }

    unsigned& nextNumber = place.nextNumbers[folderPath + "/" + name];
    // Named by the file's id, the part file of an interrupted attempt is
    // found again by the next one.
    const std::string partName = ".~" + m_digestText + ".part";
    // Recorded before it is named: an attempt stopped after the rename finds
    // the file by the record, one stopped before it finds the part file.
    const auto recordBeforeNaming = [&](int folderFd) {
        std::function<bool(const std::string&)> record;
        if (place.restored && inPlace)
            record = [&place, &restoredKey, &partName, &folderPath,
                      folderFd](const std::string& candidate) {
                // Not every way the record fails sets errno: none left from
                // before.
                errno = 0;
                if (place.restored->AddBeforeNaming(restoredKey, folderFd, partName, candidate))
                    return true;
                if (errno == 0)
                    errno = EIO;
                VSM_LOG(LOG_LEVEL_ERROR, "Could not record " << candidate << " as restored under "
                                                             << folderPath << ": "
                                                             << std::strerror(errno));
                return false;
            };
        return record;
    };
    if (!isInline && !CPersistentFile::FileExists(dataPath) &&
        RegularFileSize(folder.get(), partName) == m_size) {
        // Restored whole by an earlier attempt that ended before naming
        // it: the downloaded data is gone into it.
        std::string chosen;
        if (!MoveToUniqueName(folder.get(), partName, name, &chosen, &nextNumber,
                              recordBeforeNaming(folder.get()))) {
            const std::string why = NotWritten(folderPath);
            VSM_LOG(LOG_LEVEL_ERROR, "Could not name " << name << " under " << destination << ": "
                                                       << std::strerror(errno));
            return FailExtract(why, true);
        }
        restoredPath = folderPath + "/" + chosen;
        if (const int32_t reported =
                Report(static_cast<int64_t>(m_size) - m_storedSize,
                       encoding == DELIVERY_ENCODING_QUIB ? WORK_KIND_LOSSLESS : WORK_KIND_ZLIB);
            reported != VSM_OK)
            return reported;
    }
    if (restoredPath.empty()) {
        output = std::make_unique<ExtractOutput>();
        if (!output->Create(std::move(folder), folderPath, name, partName, &nextNumber)) {
            const std::string why = NotWritten(folderPath);
            VSM_LOG(LOG_LEVEL_ERROR, "Could not create " << name << " under " << destination << ": "
                                                         << std::strerror(errno));
            return FailExtract(why, true);
        }
        // Named in the log only when it fails: a line for each restored
        // file cost a delivery of many small files a write each.
        m_path = output->GetPath();

        if (m_storedSize > 0) {
            if (isInline) {
                void* block = std::malloc(m_storedSize);
                if (!block)
                    return FailExtract("there is not enough memory", false, VSM_E_OUT_OF_MEMORY);
                auto buffer = std::make_unique<CPersistentMemoryBuffer>(block, m_storedSize);
                int32_t length = static_cast<int32_t>(m_storedSize);
                if (GetBlobProperty(PROP_DELIVERY_DATA, block, &length) != VSM_OK ||
                    static_cast<uint32_t>(length) != m_storedSize)
                    return FailExtract(kDamagedText, false);
                m_extractSource = std::move(buffer);
                m_tempDataPath.clear();
            } else {
                m_tempDataPath = dataPath;
                // Sized in 64 bits: a data file may be past 2 GiB.
                std::unique_ptr<CPersistentFile> file = vsm::codec::OpenRegularFile(dataPath);
                if (!file || Inspect(dataPath).size != m_storedSize) {
                    VSM_LOG(LOG_LEVEL_ERROR,
                            "The data file " << dataPath << " is missing or of another size");
                    return FailExtract(kNoDataText, false);
                }
                m_extractSource = std::move(file);
            }
            if (const int32_t code = ExtractDataFork(encoding, *output); code != VSM_OK) {
                if (code == DELIVERY_CANCELLED)
                    return code;
                // A store that could not write is the folder's fault, not
                // the data's.
                if (output->Store().IsFailed())
                    return FailExtract(NotWritten(folderPath, output->WriteError()), true, code);
                if (code == VSM_E_MAC_ONLY_FILE)
                    return FailExtract(kSenderOnlyText, false, code);
                return FailExtract(kDamagedText, false, code);
            }
        }
        if (!output->Commit(recordBeforeNaming(output->FolderFd()))) {
            const int error = output->WriteError() != 0 ? output->WriteError() : errno;
            const std::string why = NotWritten(folderPath, error);
            VSM_LOG(LOG_LEVEL_ERROR, "Couldn't write to " << m_path);
            return FailExtract(why, true);
        }
        restoredPath = output->GetPath();
        // Only once the restored file is recorded: an attempt stopped before
        // that restores it again from the data, which would be gone.
        if (encoding != DELIVERY_ENCODING_NONE && !m_tempDataPath.empty())
            RemoveFile(m_tempDataPath);
        return Report(0, WORK_KIND_ZLIB);
    }
    return VSM_OK;
}

int32_t CDeliveryObject::ExtractDataFork(int32_t encoding, vsm::delivery::ExtractOutput& output) {
    const int32_t code = WriteDataFork(encoding, output);
    if (code != VSM_OK) {
        VSM_LOG(LOG_LEVEL_ERROR, "Caught exception in CDeliveryObject::ExtractDataFork");
        return code;
    }
    m_extractSource.reset();
    return VSM_OK;
}

int32_t CDeliveryObject::WriteDataFork(int32_t encoding, vsm::delivery::ExtractOutput& output) {
    switch (encoding) {
    case DELIVERY_ENCODING_QUIB:
        return DecompressAudio(output.Store());
    case DELIVERY_ENCODING_ZLIB:
        return DecompressData(output.Store());
    case DELIVERY_ENCODING_NONE:
        if (m_tempDataPath.empty()) {
            m_extractSource->SetPosition(0);
            if (output.Store().Write(m_extractSource.get(), m_size) != m_size)
                return VSM_E_UNKNOWN;
            return Report(0, WORK_KIND_ZLIB);
        }
        m_extractSource->Close();
        if (!output.TakeOver(m_tempDataPath)) {
            VSM_LOG(LOG_LEVEL_ERROR,
                    "Could not move " << m_tempDataPath << " to " << output.GetPath());
            return VSM_E_UNKNOWN;
        }
        return VSM_OK;
    default:
        return VSM_E_UNKNOWN;
    }
}
