#pragma once

#include "transactions/FileViewFilter.h"
#include "transactions/Request.h"

// Asks for the view of one folder: its projects and sessions.
class CFileSystemViewRequest : public CRequest {
public:
    CFileSystemViewRequest(int32_t parentId, const CFileViewFilter& filter);
    void WriteMsgBody(CStreamMessage* message) override;

private:
    int32_t m_parentId;
    CFileViewFilter m_filter;
};
