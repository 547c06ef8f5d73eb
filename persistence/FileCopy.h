#pragma once

#include "platform/UniqueFd.h"

#include <cstdint>
#include <string>

class CPersistentStore;

// What the file-backed properties (spilled blobs and file properties) share:
// their files, opened by descriptor, and copies between a store and a file
// through one fixed buffer, so a payload of any length moves in chunks.
namespace PropertyFiles {

constexpr uint32_t kCopyChunkSize = 32768;

// Existing files only; a symbolic link in the last component is refused.
vsm::platform::UniqueFd OpenForWriting(const std::string& path);
vsm::platform::UniqueFd OpenForReading(const std::string& path);

// The copy buffer, from VsmAllocate; empty when the memory cannot be had.
class CCopyBuffer {
public:
    CCopyBuffer();
    ~CCopyBuffer();
    CCopyBuffer(const CCopyBuffer&) = delete;
    CCopyBuffer& operator=(const CCopyBuffer&) = delete;

    explicit operator bool() const { return m_data != nullptr; }
    char* Get() const { return m_data; }

private:
    char* m_data;
};

// Copies n bytes from the store's position to the file. Ends early when the
// store holds no more or the file refuses; returns the bytes left uncopied.
uint32_t CopyStoreToFile(CPersistentStore* store, int fd, uint32_t n, char* buffer);
// Copies n bytes from the file's position to the store. Ends early at the end of
// the file or when the store refuses; returns the bytes left uncopied.
uint32_t CopyFileToStore(int fd, CPersistentStore* store, uint32_t n, char* buffer);

// A new empty ".vsm" file, created exclusively in the user's private temporary
// folder; empty when none could be made.
std::string NewTempFile();
// Deletes the file; a file already gone is no error.
void RemoveFile(const std::string& path);

} // namespace PropertyFiles
