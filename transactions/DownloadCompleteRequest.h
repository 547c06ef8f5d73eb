#pragma once

#include "transactions/Request.h"
#include "transactions/TransferFile.h"

// Ends a download: which files arrived and how many bytes went through the
// cache mirror.
class CDownloadCompleteRequest : public CRequest {
public:
    // The file list stays the caller's and may be absent.
    CDownloadCompleteRequest(const TransferFileList* files, int64_t mirrorBytes,
                             int64_t mirrorUploadBytes);
    void WriteMsgBody(CStreamMessage* message) override;

private:
    const TransferFileList* m_files;
    int64_t m_mirrorBytes;
    int64_t m_mirrorUploadBytes;
};
