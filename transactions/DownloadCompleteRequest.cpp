/*
 * Writes the report that ends a download: mirror byte counts as properties, then a body of one
 * overall flag followed by a name and a flag per file.
 */
#include "transactions/DownloadCompleteRequest.h"

#include "foundation/LogScope.h"
#include "transactions/DeliveryTicket.h"
#include "transport/StreamMessage.h"

#include <algorithm>

// Only the pointer is kept, so the list must outlive the writing of the body.
CDownloadCompleteRequest::CDownloadCompleteRequest(const TransferFileList* files,
                                                   int64_t mirrorBytes, int64_t mirrorUploadBytes)
    : CRequest(REQUEST_QUEUE_SESSION, MSGTYPE_DOWNLOAD_COMPLETE), m_files(files),
      m_mirrorBytes(mirrorBytes), m_mirrorUploadBytes(mirrorUploadBytes) {}

void CDownloadCompleteRequest::WriteMsgBody(CStreamMessage* message) {
    WriteDeliveryTicket(message);
    message->SetInt64Property("MirrorBytes", m_mirrorBytes);
    message->SetInt64Property("MirrorUploadBytes", m_mirrorUploadBytes);
    // An absent or empty list counts as all done, since all_of is true for no elements.
    const bool allDone =
        !m_files || std::all_of(m_files->begin(), m_files->end(),
                                [](const CTransferFile& file) { return file.done; });
    message->WriteBodyBool(allDone);
    if (allDone)
        VSM_LOG(LOG_LEVEL_VERBOSE,
                "Files downloaded succesfully, telling server and waiting on reply.");
    else
        VSM_LOG(LOG_LEVEL_WARNING,
                "Files downloaded incomplete, telling server and waiting on reply.");
    if (!m_files)
        return;
    // No count precedes the entries: with "a" done and "b" not, the body reads false, "a", true,
    // "b", false.
    for (const CTransferFile& file : *m_files) {
        message->WriteBodyString(file.name);
        message->WriteBodyBool(file.done);
    }
}
