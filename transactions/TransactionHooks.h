#pragma once

#include "transport/FacadeHooks.h"

// The facade's way to the transactions of this folder, and the download a post
// notification starts. Made once by the control application and installed for
// as long as it lives; the facade alone knows nothing of them.
class CTransactionHooks : public IFacadeHooks {
public:
    CTransactionHooks();
    ~CTransactionHooks() override;
    CTransactionHooks(const CTransactionHooks&) = delete;
    CTransactionHooks& operator=(const CTransactionHooks&) = delete;

    CServerTxn* CreateSessionDownloadTxn() override;
    bool QueueMediaDownload(CTxnHandler& handler, const CId& asset, const CId& rendering,
                            const CId& media, int32_t renderClass, const std::string& localPath,
                            const std::string& mirrorName, bool encrypted,
                            bool useCacheMirror) override;
};
