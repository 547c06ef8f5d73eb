/*
 * Carries a whole file through a record: loading copies the payload into a new temporary file,
 * saving streams the backing file out behind its length words. m_path is the only state and stands
 * for ownership: the file it names is deleted by the destructor or when another file replaces it,
 * and an empty path means there is no file. A load that fails while copying deletes its partial
 * file before it throws.
 */
#include "persistence/FileProperty.h"

#ifdef VSM_CONTROL_BUILD

#include "foundation/LogScope.h"
#include "foundation/PersistentFile.h"
#include "foundation/PersistentStore.h"
#include "foundation/PropertyClassIds.h"
#include "persistence/FileCopy.h"
#include "persistence/PropertyErrors.h"

#include <limits>
#include <sys/stat.h>

using PropertyFiles::CCopyBuffer;
using vsm::platform::UniqueFd;

namespace {

std::string Quoted(const std::string& path) {
    return "\"" + path + "\"";
}

std::string BufferFailure(const char* operation) {
    return std::string(operation) + " failed!  Couldn't allocate " +
           std::to_string(PropertyFiles::kCopyChunkSize) + " bytes for temp buffer.";
}

} // namespace

CFileProperty::CFileProperty() : CProperty(kTypeCode) {}

CFileProperty::~CFileProperty() {
    DeleteFile();
}

const CId& CFileProperty::GetClassId() const {
    return CLSID_FILE_PROPERTY;
}

// Clearing the path after the removal keeps a later call from deleting a file that has since been
// made under the same name.
void CFileProperty::DeleteFile() {
    PropertyFiles::RemoveFile(m_path);
    m_path.clear();
}

// m_path changes only once a file exists, so a failure leaves the property as it was.
void CFileProperty::TakeNewTempFile(const char* context) {
    const std::string path = PropertyFiles::NewTempFile();
    if (path.empty())
        PropertyError::LogAndThrow(PropertyError::kUnknown, GetClassId(), __LINE__, context,
                                   "Couldn't create a temporary file.");
    m_path = path;
}

void CFileProperty::DoLoad(CPersistentStore* store, uint16_t) {
    uint32_t n = 0;
    *store >> n;
    // Without a length there is nothing to copy: the load is marked as failed and no temporary
    // file is made.
    if (store->IsFailed()) {
        MarkLoadFailed();
        return;
    }
    CLogScope scope(LOG_SOURCE_API, "CFileProperty::DoLoad");
    const std::string path = PropertyFiles::NewTempFile();
    UniqueFd file = path.empty() ? UniqueFd() : PropertyFiles::OpenForWriting(path);
    if (!file.valid()) {
        // The file may exist even though it could not be opened; for an empty path this does
        // nothing.
        PropertyFiles::RemoveFile(path);
        PropertyError::LogAndThrow(PropertyError::kUnknown, GetClassId(), __LINE__,
                                   "CFileProperty::DoLoad",
                                   "DoLoad failed!  Couldn't create " + Quoted(path));
    }
    // From here the property owns the file, so the failure paths below clean up through
    // DeleteFile.
    m_path = path;
    CCopyBuffer buffer;
    if (!buffer) {
        file.close();
        DeleteFile();
        PropertyError::LogAndThrow(PropertyError::kNoMemory, GetClassId(), __LINE__,
                                   "CFileProperty::DoLoad", BufferFailure("DoLoad"));
    }
    uint32_t left = PropertyFiles::CopyStoreToFile(store, file.get(), n, buffer.Get());
    // A failed close can mean that written data never reached the file, so the whole payload
    // counts as uncopied even though every write succeeded.
    if (!file.close() && left == 0)
        left = n;
    if (left > 0) {
        DeleteFile();
        PropertyError::LogAndThrow(PropertyError::kUnknown, GetClassId(), __LINE__,
                                   "CFileProperty::DoLoad",
                                   "DoLoad failed!  " + std::to_string(left) + " of " +
                                       std::to_string(n) + " bytes left uncopied.");
    }
}

void CFileProperty::DoSave(CPersistentStore* store) {
    CLogScope scope(LOG_SOURCE_API, "CFileProperty::DoSave");
    // The length of such a file reads as 0: it would travel as an empty file.
    struct stat info {};
    // The limit leaves room for the 4 bytes of the inner length word, because n + 4 must itself
    // fit in 32 bits. If stat fails the check is passed over, and opening the file below reports
    // the trouble.
    if (!m_path.empty() && stat(m_path.c_str(), &info) == 0 &&
        static_cast<uint64_t>(info.st_size) > std::numeric_limits<uint32_t>::max() - 4)
        PropertyError::LogAndThrow(PropertyError::kUnknown, GetClassId(), __LINE__,
                                   "CFileProperty::DoSave",
                                   "DoSave failed!  " + Quoted(m_path) + " is too large.");
    // The first word written is the record's payload length, the second the file's own length: a
    // 10-byte file is announced as 14, then 10, then its bytes.
    const uint32_t n = m_path.empty() ? 0 : CPersistentFile::GetFileSize(m_path);
    *store << n + 4 << n;
    if (m_path.empty())
        PropertyError::LogAndThrow(PropertyError::kUnknown, GetClassId(), __LINE__,
                                   "CFileProperty::DoSave",
                                   "DoSave failed!  m_blobFilePath is empty.");
    UniqueFd file = PropertyFiles::OpenForReading(m_path);
    if (!file.valid())
        PropertyError::LogAndThrow(
            PropertyError::kUnknown, GetClassId(), __LINE__, "CFileProperty::DoSave",
            "DoSave failed!  Couldn't open " + Quoted(m_path) + " for read.");
    CCopyBuffer buffer;
    if (!buffer)
        PropertyError::LogAndThrow(PropertyError::kNoMemory, GetClassId(), __LINE__,
                                   "CFileProperty::DoSave", BufferFailure("DoSave"));
    // A file that shrank since its length was taken would leave the record
    // short of what it announced and the stream misaligned.
    const uint32_t left = PropertyFiles::CopyFileToStore(file.get(), store, n, buffer.Get());
    if (left > 0)
        PropertyError::LogAndThrow(PropertyError::kUnknown, GetClassId(), __LINE__,
                                   "CFileProperty::DoSave",
                                   "DoSave failed!  " + std::to_string(left) + " of " +
                                       std::to_string(n) + " bytes left uncopied.");
}

// The returned store is a new object that the caller must delete. With detach the path is
// forgotten even when the file does not exist and null is returned.
CPersistentFile* CFileProperty::OpenFile(bool detach) {
    CPersistentFile* file = nullptr;
    if (!m_path.empty() && CPersistentFile::FileExists(m_path))
        file = new CPersistentFile(m_path, int32_t{1});
    // This comes after the store is made, since opening needs the path.
    if (detach)
        m_path.clear();
    return file;
}

// An empty path replaces the current file with a new temporary one, also when the property held
// none. A different path deletes the old file and takes ownership of the new one, which the
// property will then delete in its turn.
int32_t CFileProperty::SetFile(const std::string& path) {
    // Taking the file the property already owns must not delete it first.
    if (path.empty() || path != m_path) {
        DeleteFile();
        if (path.empty())
            TakeNewTempFile("CFileProperty::SetFile");
        else
            m_path = path;
    }
    return static_cast<int32_t>(CPersistentFile::GetFileSize(m_path));
}

// A negative size counts as 0. When the property has no file yet it first takes a new temporary
// one.
void CFileProperty::WriteFile(CPersistentStore* source, int32_t size) {
    if (m_path.empty())
        TakeNewTempFile("CFileProperty::WriteFile");
    const auto n = static_cast<unsigned int>(size > 0 ? size : 0);
    CPersistentFile file(m_path, int32_t{1});
    const unsigned int written = file.Write(source, n);
    // Flush and Close both run before the result is judged, so the file is closed by the time an
    // exception leaves. After a failure the property still owns the file, with whatever was
    // written to it.
    const bool flushed = file.Flush();
    file.Close();
    if (written != n || !flushed)
        PropertyError::Throw(PropertyError::kUnknown, GetClassId(), __LINE__,
                             "CFileProperty::WriteFile");
}

#endif
