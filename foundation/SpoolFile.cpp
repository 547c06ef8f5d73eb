/*
 * Keeps a file of tagged records behind a header whose length and count are known only at the end.
 * WriteHeader puts zeros in those two fields, records follow, and Close calls PatchHeader to fill
 * them in before dropping the stream. The mode and m_validHeader decide whether Close patches at
 * all, so the Reopen methods close first and change the mode afterwards. ReadHeader checks the
 * tags and leaves the position at the first record.
 */
#include "foundation/SpoolFile.h"

#include "foundation/ErrorCodes.h"
#include "foundation/LogScope.h"

#include <cstdio>
#include <limits>

namespace {

constexpr uint32_t kTagForm = 0x464F524D; // "FORM"
constexpr uint32_t kTagVxsf = 0x56585346; // "VXSF"
constexpr uint32_t kTagMeta = 0x4D455441; // "META"
constexpr int64_t kLengthOffset = 4;
constexpr int64_t kCountOffset = 20;

} // namespace

CSpoolFile::CSpoolFile(bool writeHeader) : m_patchCount(writeHeader) {
    if (writeHeader)
        WriteHeader();
}

CSpoolFile::CSpoolFile(const std::string& name, int32_t mode)
    : CPersistentFile(name, mode == MODE_WRITE), m_mode(mode),
      m_patchCount(mode == MODE_WRITE || mode == MODE_UPDATE) {
    switch (mode) {
    case MODE_WRITE:
        WriteHeader();
        break;
    case MODE_UPDATE:
        // A new file, or one too short to hold a header, gets a fresh one from the start;
        // otherwise the existing header is checked.
        if (OpenReadWrite(true) && GetSize64() < kHeaderSize) {
            SeekTo(0);
            WriteHeader();
        } else {
            ReadHeader();
        }
        break;
    case MODE_READ:
        Open();
        ReadHeader();
        break;
    default:
        Open();
        break;
    }
}

CSpoolFile::~CSpoolFile() {
    // Closing comes before the removal below. In a destructor this call runs this class's Close,
    // so the header is still patched.
    Close();
    if (m_mode == MODE_READ && !m_keep && !GetFilename().empty())
        std::remove(GetFilename().c_str());
}

void CSpoolFile::WriteHeader() {
    *this << kTagForm << uint32_t(0) << kTagVxsf << kTagMeta << uint32_t(4) << uint32_t(0);
}

bool CSpoolFile::ReadHeader() {
    m_validHeader = false;
    uint32_t tag = 0, length = 0, formType = 0;
    if (SetPosition(0) == 0) {
        *this >> tag >> length >> formType;
        // The first three fields end at byte 12; the jump to 20 skips "META" and its length, and
        // reading the count leaves the position at 24.
        if (!IsFailed() && tag == kTagForm && formType == kTagVxsf &&
            SetPosition(kCountOffset) == 0) {
            *this >> m_recordCount;
            m_validHeader = !IsFailed();
        }
    }
    if (!m_validHeader) {
        // Not a spool: it yields no records until it is reopened.
        CPersistentFile::Close();
    }
    return m_validHeader;
}

void CSpoolFile::PatchHeader() {
    // A spool only written to failed at a write: it stays failed, so that
    // its writer learns it is not whole. (Other modes read too, and a read
    // at the end of the file fails harmlessly.)
    const bool writeFailed = m_mode == MODE_WRITE && IsFailed();
    // The seeks and writes below need a working store; the earlier failure is remembered in
    // writeFailed and put back after the flush.
    ClearFailure();
    const int64_t size = GetSize64();
    if (size < kHeaderSize) {
        CLogScope scope(LOG_SOURCE_UTIL, "CSpoolFile::Close");
        VSM_LOG(LOG_LEVEL_ERROR, "The header of " << GetFilename() << " was never written");
        MarkFailed();
        return;
    }
    // The field excludes the first 8 bytes: a spool without records has 24 bytes and stores 16.
    const bool lengthFits = static_cast<uint64_t>(size - 8) <= std::numeric_limits<uint32_t>::max();
    if (lengthFits) {
        SeekTo(kLengthOffset);
        *this << static_cast<uint32_t>(size - 8);
    }
    if (m_patchCount) {
        SeekTo(kCountOffset);
        *this << m_recordCount;
    }
    const bool flushed = Flush();
    if (writeFailed || !flushed)
        MarkFailed();
    if (!lengthFits || !flushed) {
        CLogScope scope(LOG_SOURCE_UTIL, "CSpoolFile::Close");
        if (!lengthFits) {
            // The length field cannot hold it; a wrapped value would be worse.
            VSM_LOG(LOG_LEVEL_ERROR, "Spool file too large for its header: " << GetFilename());
            MarkFailed();
        } else {
            VSM_LOG(LOG_LEVEL_ERROR, "Couldn't write the header of " << GetFilename());
        }
    }
}

void CSpoolFile::Close() {
    if (HasStream() && m_validHeader && (m_mode == MODE_WRITE || m_mode == MODE_UPDATE))
        PatchHeader();
    DropStream();
}

int32_t CSpoolFile::SetPosition(int32_t position) {
    Open();
    if (!IsOpen())
        return VSM_E_UNKNOWN;
    ClearFailure();
    return SeekTo(position) ? 0 : VSM_E_UNKNOWN;
}

CSpoolFile& CSpoolFile::ReopenForReading() {
    // Closes under the old mode, so a spool just written gets its header patched before it is
    // read.
    Close();
    AllowReopen();
    m_mode = MODE_READ;
    ReadHeader();
    return *this;
}

CSpoolFile& CSpoolFile::ReopenForAppend() {
    Close();
    AllowReopen();
    m_validHeader = true;
    m_mode = MODE_WRITE;
    m_patchCount = true;
    // The header is not read again here, so the record count held in memory is what the next Close
    // writes.
    SeekTo(GetSize64());
    return *this;
}

CSpoolFile& CSpoolFile::ReopenForUpdate() {
    Close();
    AllowReopen();
    m_mode = MODE_UPDATE;
    m_patchCount = true;
    ReadHeader();
    return *this;
}

int32_t CSpoolFile::SkipRecords(int32_t n) {
    ReopenForUpdate();
    if (n <= 0) {
        SetPosition(0);
        return 1;
    }
    // ReadHeader left the position at record 1. With n = 3 the loop passes two records and returns
    // 3 at the start of the third.
    int32_t record = 1;
    while (record < n && IsOpen()) {
        const int64_t start = GetPosition64();
        uint32_t tag = 0, length = 0;
        if (!CheckRemaining(8)) {
            break;
        }
        *this >> tag >> length;
        if (!CheckRemaining(length)) {
            // A record cut short: the position marks where it starts.
            ClearFailure();
            SeekTo(start);
            break;
        }
        SeekTo(GetPosition64() + length);
        ++record;
    }
    // Running out of records is a normal end here, so the store is left usable for appending.
    if (IsFailed())
        ClearFailure();
    return record;
}
