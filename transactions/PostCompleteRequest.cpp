/*
 * Writes the commit request from the caller's file list. Completeness is judged when the body is
 * written, not when the request is built.
 */
#include "transactions/PostCompleteRequest.h"

#include "foundation/Id.h"
#include "foundation/LogScope.h"
#include "transport/StreamMessage.h"

#include <algorithm>

// Only a reference to the list is kept, so the list must outlive the request; the product id is
// stored as text.
CPostCompleteRequest::CPostCompleteRequest(const PostFileList& files, int64_t mirrorBytes,
                                           const CId& productId, bool cancelled)
    : CRequest(REQUEST_QUEUE_SESSION, MSGTYPE_POST_COMPLETE), m_files(files),
      m_mirrorBytes(mirrorBytes), m_productId(productId.ToHexString()), m_cancelled(cancelled) {}

void CPostCompleteRequest::WriteMsgBody(CStreamMessage* message) {
    message->SetInt64Property("MirrorBytes", m_mirrorBytes);
    message->SetStringProperty("ProductId", m_productId);
    // A file of 100 bytes with 60 on the server makes this false. An empty list counts as complete
    // unless the post is cancelled.
    const bool allComplete =
        !m_cancelled && std::all_of(m_files.begin(), m_files.end(),
                                    [](const CPostFileEntry& file) { return file.IsComplete(); });
    message->WriteBodyBool(allComplete);
    if (allComplete)
        VSM_LOG(LOG_LEVEL_VERBOSE, "Files uploaded succesfully, requesting server commit changes.");
    else
        VSM_LOG(LOG_LEVEL_WARNING, "File upload incomplete, telling server and waiting on reply.");
    for (const CPostFileEntry& file : m_files) {
        message->WriteBodyString(file.name);
        // Unaffected by a cancel: a whole file is still marked complete.
        message->WriteBodyBool(file.IsComplete());
    }
}
