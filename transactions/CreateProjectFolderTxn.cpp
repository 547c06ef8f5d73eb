/*
 * Runs a folder creation around one temporary view file, which is created at the start, filled by
 * the response parts, and then handed on when the transaction passes or removed when it fails or
 * is cancelled.
 */
#include "transactions/CreateProjectFolderTxn.h"

#include "foundation/ErrorCodes.h"
#include "transactions/CreateProjectFolderRequest.h"
#include "transactions/Response.h"
#include "transactions/TxnErrors.h"
#include "transport/IServerCommunication.h"

CCreateProjectFolderTxn::CCreateProjectFolderTxn(const std::string& name, int32_t parentId,
                                                 uint8_t flag, const CFileViewFilter& filter)
    : m_name(name), m_parentId(parentId), m_flag(flag), m_filter(filter) {}

// The file has to be created before OnResponse gives it the first part.
void CCreateProjectFolderTxn::DoStart() {
    m_viewFile.Create();
}

std::unique_ptr<CRequest> CCreateProjectFolderTxn::DoCreateNextRequest() {
    return OnlyPart(
        std::make_unique<CCreateProjectFolderRequest>(m_name, m_parentId, m_flag, m_filter));
}

void CCreateProjectFolderTxn::DoPassed() {
    m_viewFile.HandOn(ServerCommunication());
}

void CCreateProjectFolderTxn::DoFailed(CResponse* response) {
    m_viewFile.Remove();
    IServerCommunication* communication = ServerCommunication();
    if (!communication)
        return;
    const int32_t code = FailureCode(response);
    // The parent folder is gone: the view failed, not the creation.
    if (code == VSM_E_FILE_SYSTEM_VIEW)
        communication->FireOnFileSystemViewFailed(code, 0);
    else
        communication->FireOnCreateProjectFolderFailed(code);
}

void CCreateProjectFolderTxn::DoCancel() {
    m_viewFile.Remove();
    // A cancel uses the same call as a failed creation, so a listener can tell them apart only by
    // the code.
    if (IServerCommunication* communication = ServerCommunication())
        communication->FireOnCreateProjectFolderFailed(VSM_S_TXN_CANCELLED);
}
