#pragma once

#include "transactions/FileViewFilter.h"
#include "transactions/FolderViewFile.h"
#include "transactions/ServerMsgType.h"
#include "transactions/ServerTxn.h"

#include <string>

// Creates a project folder. The server answers with the parent's folder view,
// in one or more parts, which lands in a temporary file handed on with the
// view report.
class CCreateProjectFolderTxn : public CServerTxn {
public:
    CCreateProjectFolderTxn(const std::string& name, int32_t parentId, uint8_t flag,
                            const CFileViewFilter& filter);

    const std::string& GetViewFilePath() const { return m_viewFile.GetPath(); }

    // Flushed from the queue (after a failover, a log-off): the caller hears
    // of it like a cancel.
    void Abandon() override { AbandonAsCancelled(); }

protected:
    // Never asked twice: a second ask could create a second one.
    int32_t MostUnansweredAsks() const override { return 1; }
    int32_t AnswerType() const override { return MSGTYPE_FILE_SYSTEM_VIEW_RESPONSE; }
    void DoStart() override;
    std::unique_ptr<CRequest> DoCreateNextRequest() override;
    void DoFailed(CResponse* response) override;
    void DoPassed() override;
    void DoCancel() override;
    void OnResponse(CResponse* response) override { m_viewFile.Take(response); }

private:
    std::string m_name;
    int32_t m_parentId;
    uint8_t m_flag;
    CFileViewFilter m_filter;
    // Removed with the transaction unless the view was handed on.
    CFolderViewFile m_viewFile;
};
