#include "transactions/FileSystemViewTxn.h"

#include "foundation/ErrorCodes.h"
#include "foundation/PersistentFile.h"
#include "transactions/FileSystemViewRequest.h"
#include "transactions/FileSystemViewResponse.h"
#include "transactions/TxnErrors.h"
#include "transport/IServerCommunication.h"

#include <unistd.h>

CFileSystemViewTxn::CFileSystemViewTxn(int32_t folderId, const CFileViewFilter& filter)
    : m_folderId(folderId),
      // Made empty and private at once; should that fail there is no file and
      // the first part fails to be written.
      m_viewFile(CPersistentFile::GetUniqueTempFileLocator(".vsm").GetPath()), m_filter(filter) {}

CFileSystemViewTxn::~CFileSystemViewTxn() {
    if (!m_handedOn)
        RemoveViewFile();
}

void CFileSystemViewTxn::RemoveViewFile() {
    if (!m_viewFile.empty())
        unlink(m_viewFile.c_str());
}

std::unique_ptr<CRequest> CFileSystemViewTxn::DoCreateNextRequest() {
    return OnlyPart(std::make_unique<CFileSystemViewRequest>(m_folderId, m_filter));
}

void CFileSystemViewTxn::OnResponse(CResponse* response) {
    auto* view = dynamic_cast<CFileSystemViewResponse*>(response);
    if (!view)
        return;
    view->SetFileLocator(m_viewFile);
    if (view->GetMsgNum() == 1) {
        m_viewName = view->GetViewName();
        m_secure = view->IsSecureMode();
    }
}

void CFileSystemViewTxn::DoPassed() {
    m_handedOn = true;
    if (IServerCommunication* communication = ServerCommunication())
        communication->FireOnFileSystemView(m_viewFile.c_str(), m_viewName.c_str(), m_secure);
}

void CFileSystemViewTxn::DoFailed(CResponse* response) {
    RemoveViewFile();
    // Without an answer (a time-out, a lost link) there is no server code to
    // pass on.
    const int32_t code = response ? response->GetErrorCode() : VSM_E_UNKNOWN;
    if (IServerCommunication* communication = ServerCommunication())
        communication->FireOnFileSystemViewFailed(code, m_folderId);
}

void CFileSystemViewTxn::DoCancel() {
    RemoveViewFile();
    if (IServerCommunication* communication = ServerCommunication())
        communication->FireOnFileSystemViewFailed(VSM_S_TXN_CANCELLED, m_folderId);
}
