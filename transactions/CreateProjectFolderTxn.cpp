#include "transactions/CreateProjectFolderTxn.h"

#include "foundation/ErrorCodes.h"
#include "foundation/PersistentFile.h"
#include "transactions/CreateProjectFolderRequest.h"
#include "transactions/FileSystemViewResponse.h"
#include "transactions/TxnErrors.h"
#include "transport/IServerCommunication.h"

#include <unistd.h>

CCreateProjectFolderTxn::CCreateProjectFolderTxn(const std::string& name, int32_t parentId,
                                                 uint8_t flag, const CFileViewFilter& filter)
    : m_name(name), m_parentId(parentId), m_flag(flag), m_filter(filter) {}

CCreateProjectFolderTxn::~CCreateProjectFolderTxn() {
    if (!m_handedOn)
        RemoveViewFile();
}

void CCreateProjectFolderTxn::DoStart() {
    // The file is made empty and private at once; a failure leaves no file,
    // and the view's parts then fail to be written.
    m_viewFile = CPersistentFile::GetUniqueTempFileLocator(".vsm").GetPath();
}

void CCreateProjectFolderTxn::RemoveViewFile() {
    if (!m_viewFile.empty())
        unlink(m_viewFile.c_str());
}

std::unique_ptr<CRequest> CCreateProjectFolderTxn::DoCreateNextRequest() {
    return OnlyPart(
        std::make_unique<CCreateProjectFolderRequest>(m_name, m_parentId, m_flag, m_filter));
}

void CCreateProjectFolderTxn::OnResponse(CResponse* response) {
    auto* view = dynamic_cast<CFileSystemViewResponse*>(response);
    if (!view)
        return;
    view->SetFileLocator(m_viewFile);
    if (view->GetMsgNum() == 1) {
        m_viewName = view->GetViewName();
        m_secure = view->IsSecureMode();
    }
}

void CCreateProjectFolderTxn::DoPassed() {
    m_handedOn = true;
    if (IServerCommunication* communication = ServerCommunication())
        communication->FireOnFileSystemView(m_viewFile.c_str(), m_viewName.c_str(), m_secure);
}

void CCreateProjectFolderTxn::DoFailed(CResponse* response) {
    RemoveViewFile();
    IServerCommunication* communication = ServerCommunication();
    if (!communication)
        return;
    const int32_t code = response ? response->GetErrorCode() : VSM_E_UNKNOWN;
    // The parent folder is gone: the view failed, not the creation.
    if (code == VSM_E_FILE_SYSTEM_VIEW)
        communication->FireOnFileSystemViewFailed(code, 0);
    else
        communication->FireOnCreateProjectFolderFailed(code);
}

void CCreateProjectFolderTxn::DoCancel() {
    RemoveViewFile();
    if (IServerCommunication* communication = ServerCommunication())
        communication->FireOnCreateProjectFolderFailed(VSM_S_TXN_CANCELLED);
}
