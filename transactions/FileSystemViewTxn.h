#pragma once

#include "transactions/FileViewFilter.h"
#include "transactions/FolderViewFile.h"
#include "transactions/ServerMsgType.h"
#include "transactions/ServerTxn.h"

#include <string>

// Fetches the server's view of one project folder for the session browsers.
// The view's parts land in a private temporary file, made at once, whose path
// goes on with the view report. A view that fails, is cancelled, or is
// dropped unrun from the queue takes its file with it.
class CFileSystemViewTxn : public CServerTxn {
public:
    CFileSystemViewTxn(int32_t folderId, const CFileViewFilter& filter);

    const std::string& GetViewFilePath() const { return m_viewFile.GetPath(); }

protected:
    int32_t MostUnansweredAsks() const override { return 2; }
    int32_t AnswerType() const override { return MSGTYPE_FILE_SYSTEM_VIEW_RESPONSE; }
    void DoStart() override {}
    std::unique_ptr<CRequest> DoCreateNextRequest() override;
    void OnResponse(CResponse* response) override { m_viewFile.Take(response); }
    void DoPassed() override { m_viewFile.HandOn(ServerCommunication()); }
    void DoFailed(CResponse* response) override;
    void DoCancel() override;
    // A part that cannot be written fails the view: a cancel would report
    // what the user did not ask for, and a last part would report nothing.
    void OnExecuteFailed() override;

private:
    int32_t m_folderId;
    CFileViewFilter m_filter;
    CFolderViewFile m_viewFile;
};
