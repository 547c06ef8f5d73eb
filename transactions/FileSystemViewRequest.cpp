/*
 * Keeps the folder id and its own copy of the filter from construction, and writes both as message
 * properties when the body is built.
 */
#include "transactions/FileSystemViewRequest.h"

#include "transactions/FilterProperties.h"
#include "transport/StreamMessage.h"

CFileSystemViewRequest::CFileSystemViewRequest(int32_t parentId, const CFileViewFilter& filter)
    : CRequest(REQUEST_QUEUE_SYSTEM, MSGTYPE_FILE_SYSTEM_VIEW_REQUEST), m_parentId(parentId),
      m_filter(filter) {}

void CFileSystemViewRequest::WriteMsgBody(CStreamMessage* message) {
    message->SetInt32Property("ParentId", m_parentId);
    WriteFilterProperties(message, m_filter);
}
