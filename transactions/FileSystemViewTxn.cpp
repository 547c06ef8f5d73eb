#include "transactions/FileSystemViewTxn.h"

#include "foundation/ErrorCodes.h"
#include "transactions/FileSystemViewRequest.h"
#include "transactions/Response.h"
#include "transactions/TxnErrors.h"
#include "transport/IServerCommunication.h"

CFileSystemViewTxn::CFileSystemViewTxn(int32_t folderId, const CFileViewFilter& filter)
    : m_folderId(folderId), m_filter(filter) {
    m_viewFile.Create();
}

std::unique_ptr<CRequest> CFileSystemViewTxn::DoCreateNextRequest() {
    return OnlyPart(std::make_unique<CFileSystemViewRequest>(m_folderId, m_filter));
}

void CFileSystemViewTxn::DoFailed(CResponse* response) {
    m_viewFile.Remove();
    // Without a failing answer (a time-out, a lost link, a part that could not
    // be written) there is no server code to pass on.
    const int32_t code = FailureCode(response);
    if (IServerCommunication* communication = ServerCommunication())
        communication->FireOnFileSystemViewFailed(code, m_folderId);
}

void CFileSystemViewTxn::DoCancel() {
    m_viewFile.Remove();
    if (IServerCommunication* communication = ServerCommunication())
        communication->FireOnFileSystemViewFailed(VSM_S_TXN_CANCELLED, m_folderId);
}

void CFileSystemViewTxn::OnExecuteFailed() {
    // Later parts find the view ended and are dropped.
    SetState(COMPLETE);
    DoFailed(nullptr);
}
