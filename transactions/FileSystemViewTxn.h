#pragma once

#include "transactions/FileViewFilter.h"
#include "transactions/ServerTxn.h"

#include <string>

// Fetches the server's view of one project folder for the session browsers.
// The view's parts land in a private temporary file, whose path goes on with
// the view report; the browser that parses it owns the file from then on.
class CFileSystemViewTxn : public CServerTxn {
public:
    CFileSystemViewTxn(int32_t folderId, const CFileViewFilter& filter);
    // Removes the file unless the view was handed on: a view flushed from the
    // queue or abandoned must not leave files behind.
    ~CFileSystemViewTxn() override;

    const std::string& GetViewFilePath() const { return m_viewFile; }

protected:
    void DoStart() override {}
    std::unique_ptr<CRequest> DoCreateNextRequest() override;
    void OnResponse(CResponse* response) override;
    void DoPassed() override;
    void DoFailed(CResponse* response) override;
    void DoCancel() override;

private:
    void RemoveViewFile();

    int32_t m_folderId;
    std::string m_viewFile;
    std::string m_viewName;
    CFileViewFilter m_filter;
    bool m_secure = false;
    bool m_handedOn = false;
};
