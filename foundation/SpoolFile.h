#pragma once

#include "foundation/PersistentFile.h"

// A file store that carries a sequence of records, behind a 24-byte header:
// "FORM", the length of everything after the first 8 bytes, "VXSF", "META", 4
// and the record count, all big-endian. Writing modes patch the length (and,
// with counting on, the record count) when the spool is closed; a spool in
// reading mode deletes its file when destroyed unless it is kept.
class VSM_EXPORT CSpoolFile : public CPersistentFile {
public:
    enum Mode : int32_t { MODE_READ = 0, MODE_WRITE = 1, MODE_UPDATE = 2 };

    static constexpr int32_t kHeaderSize = 24;

    // A spool on a new temporary file, in writing mode, counting records;
    // writes the header when asked.
    explicit CSpoolFile(bool writeHeader);
    // Mode 0 opens the named spool and checks its header; mode 1 creates or
    // empties the file and writes the header; mode 2 opens an existing spool
    // for appending (created with a new header when missing or shorter than a
    // header) and checks its header.
    CSpoolFile(const std::string& name, int32_t mode);
    ~CSpoolFile() override;

    void WriteHeader();
    // Reads the header from the start of the file and leaves the position at the
    // first record. A file that is not a spool is dropped: it yields no records
    // and stays closed until the spool is reopened.
    bool ReadHeader();

    // Patches the header in writing modes, then closes the file; the next
    // access opens it again from the start.
    void Close() override;
    // Clears a failed read (such as the end of the file) before moving.
    int32_t SetPosition(int32_t position) override;

    CSpoolFile& ReopenForReading();
    CSpoolFile& ReopenForAppend();
    CSpoolFile& ReopenForUpdate();
    // Reopens for update and steps over the records before record n (each a
    // 32-bit tag, a 32-bit length and that many bytes). Returns the number of
    // the record the position stands at: n, or the first record that is missing
    // or cut short, whose start the position then marks. n = 0 moves to the
    // start of the file and returns 1.
    int32_t SkipRecords(int32_t n);

    int32_t GetRecordCount() const { return m_recordCount; }
    void SetRecordCount(int32_t count) { m_recordCount = count; }
    void IncrementRecordCount() { ++m_recordCount; }
    int32_t GetMode() const { return m_mode; }
    // The file began with a spool's header when it was last opened.
    bool HasValidHeader() const { return m_validHeader; }
    void SetKeep(bool keep) { m_keep = keep; }

private:
    void PatchHeader();

    int32_t m_mode = MODE_WRITE;
    int32_t m_recordCount = 0;
    bool m_patchCount = false;
    bool m_keep = false;
    bool m_validHeader = true;
};
