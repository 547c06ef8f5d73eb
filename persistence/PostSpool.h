#pragma once

#include "persistence/SpoolObject.h"

#include <cstdint>
#include <memory>
#include <string>

class CSpoolFile;

// The two spool files of a post: the change spool holds every record, the
// media spool the media-in-a-file records again, so that the control
// application finds the files to upload without reading the whole post.
//
// The library writes a new pair, keeps and closes it and names both files in
// the post message; the control application opens them by name, rewinds them
// to send the change spool whole and to read the media records; after the
// post the library reads the record heads once more and lets the files go.
class CPostSpool {
public:
    enum Mode : int32_t { MODE_WRITING = 0, MODE_REWOUND = 1, MODE_READING = 2 };

    // A new pair on unique temporary files, headers written, ready to write.
    CPostSpool();
    // The pair on the named files, their headers checked; a file without a
    // valid header reads as empty.
    CPostSpool(const std::string& changeSpoolPath, const std::string& mediaSpoolPath);
    // Closes both spools and, unless kept, deletes both files.
    ~CPostSpool();
    CPostSpool(const CPostSpool&) = delete;
    CPostSpool& operator=(const CPostSpool&) = delete;

    // Writes a record to the change spool, and a media-in-a-file record to the
    // media spool first. VSM_E_UNKNOWN unless writing; otherwise the result of
    // the writes, and a record is in both spools or in neither.
    int32_t WriteRecord(const CSpoolObject& record);

    void BeginReadRecords();
    // The head of the next record of the change spool: 0; VSM_S_END_OF_LIST
    // after the last (the record untouched); the reader's failure for a
    // truncated or corrupt record, after which no more records are read.
    int32_t ReadRecord(CSpoolObject& out);
    bool HasMoreRecords() const;

    // Readies the change spool to be sent whole from its first byte and the
    // media spool to be read from its first record.
    void Rewind();
    // Neither this object nor the spool files delete the files.
    void Keep();
    // Closes both spools: VSM_E_MEDIA_WRITE when either could not be written
    // whole (a write or the flush of the last buffered bytes failed), else 0.
    int32_t Close();

    CSpoolFile* GetChangeSpool() const { return m_changeSpool.get(); }
    CSpoolFile* GetMediaSpool() const { return m_mediaSpool.get(); }
    std::string GetChangeSpoolPath() const;
    std::string GetMediaSpoolPath() const;

private:
    std::unique_ptr<CSpoolFile> m_changeSpool;
    std::unique_ptr<CSpoolFile> m_mediaSpool;
    int32_t m_recordCounter = 0;
    bool m_keep = false;
    int32_t m_mode = MODE_WRITING;
};

// The same class under the name other parts of the system use.
using CPostSnapshot = CPostSpool;
