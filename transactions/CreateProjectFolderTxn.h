#pragma once

#include "transactions/FileViewFilter.h"
#include "transactions/ServerTxn.h"

#include <string>

// Creates a project folder. The server answers with the parent's folder view,
// in one or more parts, which lands in a temporary file handed on with the
// view report.
class CCreateProjectFolderTxn : public CServerTxn {
public:
    CCreateProjectFolderTxn(const std::string& name, int32_t parentId, uint8_t flag,
                            const CFileViewFilter& filter);
    // Removes the temporary file unless the view was handed on.
    ~CCreateProjectFolderTxn() override;

    const std::string& GetViewFilePath() const { return m_viewFile; }

protected:
    void DoStart() override;
    std::unique_ptr<CRequest> DoCreateNextRequest() override;
    void DoFailed(CResponse* response) override;
    void DoPassed() override;
    void DoCancel() override;
    void OnResponse(CResponse* response) override;

private:
    void RemoveViewFile();

    std::string m_name;
    int32_t m_parentId;
    uint8_t m_flag;
    std::string m_viewFile;
    std::string m_viewName;
    CFileViewFilter m_filter;
    bool m_secure = false;
    bool m_handedOn = false;
};
