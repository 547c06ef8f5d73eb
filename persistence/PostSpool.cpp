/*
 * Writes, reads and finally removes the pair of spool files that make up one post. Records go
 * through a CSpoolObjAdaptor built for each call, while the mode and record counter kept here
 * decide whether a call may write and how far reading has come. Writing ends with the first read
 * or rewind, because no method sets the mode back to writing.
 */
#include "persistence/PostSpool.h"

#include "foundation/ErrorCodes.h"
#include "foundation/SpoolFile.h"
#include "persistence/SpoolObjAdaptor.h"

#include <cstdio>

CPostSpool::CPostSpool()
    : m_changeSpool(std::make_unique<CSpoolFile>(true)),
      m_mediaSpool(std::make_unique<CSpoolFile>(true)) {}

CPostSpool::CPostSpool(const std::string& changeSpoolPath, const std::string& mediaSpoolPath)
    : m_changeSpool(std::make_unique<CSpoolFile>(changeSpoolPath, CSpoolFile::MODE_READ)),
      m_mediaSpool(std::make_unique<CSpoolFile>(mediaSpoolPath, CSpoolFile::MODE_READ)) {}

// Closing comes before removal because some platforms will not delete an open file.
CPostSpool::~CPostSpool() {
    m_mediaSpool->Close();
    m_changeSpool->Close();
    if (!m_keep) {
        std::remove(m_mediaSpool->GetFilename().c_str());
        std::remove(m_changeSpool->GetFilename().c_str());
    }
}

std::string CPostSpool::GetChangeSpoolPath() const {
    return m_changeSpool->GetFilename();
}

std::string CPostSpool::GetMediaSpoolPath() const {
    return m_mediaSpool->GetFilename();
}

int32_t CPostSpool::WriteRecord(const CSpoolObject& record) {
    if (m_mode != MODE_WRITING)
        return VSM_E_UNKNOWN;
    const bool media = record.m_type == DATA_SPOOL_MEDIA_FILE;
    // Taken before the write so that a media record can be undone if its change record fails: with
    // 2 media records on file, the failure path sets the count back to 2 along with the old
    // position.
    const int32_t mediaStart = m_mediaSpool->GetPosition();
    const int32_t mediaCount = m_mediaSpool->GetRecordCount();
    if (media) {
        if (const int32_t result = CSpoolObjAdaptor(m_mediaSpool.get()).WriteObject(record))
            return result;
    }
    const int32_t result = CSpoolObjAdaptor(m_changeSpool.get()).WriteObject(record);
    if (result != 0 && media) {
        // Without its change record the media record must not be uploaded.
        m_mediaSpool->SetPosition(mediaStart);
        m_mediaSpool->SetRecordCount(mediaCount);
    }
    return result;
}

void CPostSpool::BeginReadRecords() {
    m_mode = MODE_READING;
    m_recordCounter = 0;
    m_changeSpool->ReopenForReading();
}

int32_t CPostSpool::ReadRecord(CSpoolObject& out) {
    // Reading starts by itself on the first call, and starts over after Rewind, which leaves a
    // mode other than MODE_READING.
    if (m_mode != MODE_READING)
        BeginReadRecords();
    if (m_recordCounter >= m_changeSpool->GetRecordCount())
        return VSM_S_END_OF_LIST;
    const int32_t result = CSpoolObjAdaptor(m_changeSpool.get()).ReadRecordHeader(out);
    if (result != 0) {
        // Past a bad record the rest of the spool cannot be found.
        m_recordCounter = m_changeSpool->GetRecordCount();
        return result;
    }
    ++m_recordCounter;
    return 0;
}

// False until reading has begun, so a loop that tests this first must call BeginReadRecords before
// it.
bool CPostSpool::HasMoreRecords() const {
    return m_mode == MODE_READING && m_recordCounter < m_changeSpool->GetRecordCount();
}

void CPostSpool::Rewind() {
    m_mode = MODE_REWOUND;
    m_recordCounter = 0;
    m_changeSpool->ReopenForReading();
    m_changeSpool->SetPosition(0);
    m_mediaSpool->ReopenForReading();
}

void CPostSpool::Keep() {
    m_keep = true;
    m_changeSpool->SetKeep(true);
    m_mediaSpool->SetKeep(true);
}

// Both spools are closed before either is checked, so a failure in one does not leave the other
// open.
int32_t CPostSpool::Close() {
    m_changeSpool->Close();
    m_mediaSpool->Close();
    // A failure stays on the store after it closes; a small spool meets a
    // full disk only here, when its buffered bytes are flushed.
    return m_changeSpool->IsFailed() || m_mediaSpool->IsFailed() ? VSM_E_MEDIA_WRITE : VSM_OK;
}
