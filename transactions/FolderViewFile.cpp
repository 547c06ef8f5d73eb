/*
 * Keeps one temporary file's path from its creation, through the view parts pointed at it, to its
 * report or removal; Create comes before Take, which passes on the path as it stands.
 */
#include "transactions/FolderViewFile.h"

#include "foundation/PersistentFile.h"
#include "transactions/FileSystemViewResponse.h"
#include "transport/IServerCommunication.h"

#include <unistd.h>

CFolderViewFile::~CFolderViewFile() {
    if (!m_handedOn)
        Remove();
}

void CFolderViewFile::Create() {
    m_path = CPersistentFile::GetUniqueTempFileLocator(".vsm").GetPath();
}

void CFolderViewFile::Take(CResponse* response) {
    auto* view = dynamic_cast<CFileSystemViewResponse*>(response);
    if (!view)
        return;
    view->SetFileLocator(m_path);
    if (view->GetMsgNum() == 1) {
        m_viewName = view->GetViewName();
        m_secure = view->IsSecureMode();
    }
}

void CFolderViewFile::HandOn(IServerCommunication* communication) {
    // Set before the report, so the destructor leaves the file whatever the report sets off.
    m_handedOn = true;
    if (communication)
        communication->FireOnFileSystemView(m_path.c_str(), m_viewName.c_str(), m_secure);
}

void CFolderViewFile::Remove() {
    // The path stays set, so the destructor may unlink again after an explicit removal; that
    // failure is ignored.
    if (!m_path.empty())
        unlink(m_path.c_str());
}
