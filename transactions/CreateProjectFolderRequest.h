#pragma once

#include "transactions/FileViewFilter.h"
#include "transactions/Request.h"

#include <string>

// Creates a project folder; the server answers with the parent's folder view.
class CCreateProjectFolderRequest : public CRequest {
public:
    // The flag is kept but not sent.
    CCreateProjectFolderRequest(const std::string& name, int32_t parentId, int32_t flag,
                                const CFileViewFilter& filter);
    void WriteMsgBody(CStreamMessage* message) override;

private:
    std::string m_name;
    int32_t m_parentId;
    [[maybe_unused]] int32_t m_flag;
    CFileViewFilter m_filter;
};
