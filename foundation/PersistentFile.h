#pragma once

#include "foundation/PersistentStore.h"
#include "foundation/VsmFileLocator.h"

#include <memory>
#include <string>
#include <vector>

namespace vsm {
class BufferedFile;
}

// A byte store on a binary file. A store made without opening opens on its first
// access: for reading and writing, else for reading only. A failed read (the end
// of the file) or write leaves the store failed for as long as it keeps that
// file open: reads and writes return 0 and size and position read -1.
class VSM_EXPORT CPersistentFile : public CPersistentStore {
public:
    // A store on a new, exclusively created temporary file (".vsm") in the
    // user's private temporary folder, open for writing; the caller deletes the
    // file when done. Closed when no such file could be made.
    CPersistentFile();
    // With create true the file is created or emptied and opened for writing
    // only; with false nothing is opened until the first access.
    CPersistentFile(const std::string& name, bool create);
    // The modes of the constructor below, as the system numbers them.
    // An existing file for reading only, opened at once (a failure is logged).
    static constexpr int32_t kOpenForReading = 0;
    // An existing file opened at once for reading and writing, else for reading only.
    static constexpr int32_t kOpenForReadingAndWriting = 1;
    // The file created or emptied and opened for writing only.
    static constexpr int32_t kCreateForWriting = 2;
    CPersistentFile(const std::string& name, int32_t mode);
    // Takes over a file the caller opened, for opens the modes above cannot
    // express (without blocking, exclusively); read only when the file cannot be
    // written.
    CPersistentFile(const std::string& name, std::unique_ptr<vsm::BufferedFile> file);
    CPersistentFile(const CPersistentFile&) = delete;
    CPersistentFile& operator=(const CPersistentFile&) = delete;
    // The new store takes over the open file; the old one is left closed.
    CPersistentFile(CPersistentFile&& other) noexcept;
    CPersistentFile& operator=(CPersistentFile&& other) noexcept;
    ~CPersistentFile() override;

    using CPersistentStore::Write;
    // From a memory store: its bytes from offset 0, at most its used length,
    // after which its position moves on by the bytes written. From another
    // store: n bytes read from its position in chunks. Returns the bytes copied.
    unsigned int Write(CPersistentStore* source, unsigned int n) override;
    unsigned int Write(const void* buffer, unsigned int size, unsigned int count) override;
    // size x count, or 0 (and the store failed) when they did not all arrive.
    unsigned int Read(void* buffer, unsigned int size, unsigned int count) override;
    void ResetPosition() override;
    int32_t GetSize() const override;
    int32_t GetPosition() const override;
    // A position past the end of the file is taken as the end.
    int32_t SetPosition(int32_t position) override;
    // -1 when failed; 0 when not open.
    int64_t GetSize64() const override;
    int64_t GetPosition64() const override;
    bool SeekTo(int64_t position) override;
    // Closes the file for good: the store does not open it again.
    void Close() override;
    bool IsFailed() const override { return m_failed; }
    int64_t GetBytesRemaining() const override;
    void MarkFailed() override { m_failed = true; }

    // errno of the first write or flush that failed; 0 when none did.
    int GetWriteError() const { return m_writeError; }

    bool IsOpen() const { return m_open; }
    bool IsReadOnly() const { return m_readOnly; }
    // Writes buffered bytes to the file; false (and the store failed) on error.
    bool Flush();

    std::string GetFilename() const { return m_name; }
    std::string GetFileName() const { return m_name; }
    // The name after its last separator ("/" or "\").
    std::string GetFilenameNoPath() const;

    // Length of the named file; 0 when it cannot be opened, is not a file, or
    // is 4 GiB or more (its length does not fit).
    static uint32_t GetFileSize(const std::string& name);
    // True when something exists at the path.
    static bool FileExists(const CVsmFileLocator& path);
    static bool FileExists(const std::string& path);
    // Creates a new empty file exclusively in the user's private temporary
    // folder, named by this process's number and at random, with the given
    // extension; returns its path, or an empty text when none could be made.
    static std::string CreateUniqueTempFile(const std::string& extension = ".vsm");
    // The same as a locator: the file exists, empty and private, so its name
    // cannot be taken by anyone else. An empty locator when none could be made.
    static CVsmFileLocator GetUniqueTempFileLocator(const std::string& extension = ".vsm");
    // Removes the temporary files (above) whose making process has ended: the
    // spools a killed program left, except the files kept names (those someone
    // here still owns). Returns how many went.
    static int32_t RemoveTempFilesOfEndedProcesses(const std::vector<std::string>& kept = {});

protected:
    // The lazy open: reading and writing, else reading only.
    void Open();
    // Drops the file without closing the store for good (spool files).
    void DropStream();
    void ClearFailure() { m_failed = false; }
    // Lets a store closed for good open its file again on the next access.
    void AllowReopen() { m_closedForGood = false; }
    // Opens for reading and writing at once, creating the file when asked.
    bool OpenReadWrite(bool createMissing);
    bool HasStream() const { return m_stream != nullptr; }

private:
    bool OpenNew(int flags, bool writeOnly);
    // Fails the store after a write that the system refused, keeping why.
    void FailWrite();

    std::string m_name;
    std::unique_ptr<vsm::BufferedFile> m_stream;
    bool m_open = false;
    bool m_readOnly = false;
    bool m_closedForGood = false;
    bool m_failed = false;
    int m_writeError = 0;
};
