/*
 * Fills in the message for a folder creation: the parent's id, the new name and the view filter,
 * which goes along because the answer is the parent's folder view.
 */
#include "transactions/CreateProjectFolderRequest.h"

#include "transactions/FilterProperties.h"
#include "transport/StreamMessage.h"

CCreateProjectFolderRequest::CCreateProjectFolderRequest(const std::string& name, int32_t parentId,
                                                         int32_t flag,
                                                         const CFileViewFilter& filter)
    : CRequest(REQUEST_QUEUE_SYSTEM, MSGTYPE_CREATE_PROJECT_FOLDER_REQUEST), m_name(name),
      m_parentId(parentId), m_flag(flag), m_filter(filter) {}

// The name is the request's own copy, so the caller's string may be gone by now.
void CCreateProjectFolderRequest::WriteMsgBody(CStreamMessage* message) {
    message->SetInt32Property("ParentId", m_parentId);
    message->SetStringProperty("Name", m_name);
    WriteFilterProperties(message, m_filter);
}
