/*
 * Connects the facade and the post notifications to the transaction handler while the object
 * lives.
 */
#include "transactions/TransactionHooks.h"

#include "transactions/DownloadTxn.h"
#include "transactions/PostNotificationMsg.h"
#include "transactions/TxnHandler.h"

CTransactionHooks::CTransactionHooks() {
    SetFacadeHooks(this);
    // The lambda captures nothing and looks the handler up on each call, so it holds no pointer to
    // a destroyed one; without a handler the changes start no download.
    CPostNotificationMsg::SetDownloadHook([](DataNotificationList changes) {
        if (CTxnHandler* handler = GetTxnHandler())
            handler->QueueTxn(new CDownloadTxn(changes));
    });
}

CTransactionHooks::~CTransactionHooks() {
    // Both hooks are taken out again, or the facade would keep a pointer to a destroyed object.
    CPostNotificationMsg::SetDownloadHook(nullptr);
    SetFacadeHooks(nullptr);
}

CServerTxn* CTransactionHooks::CreateSessionDownloadTxn() {
    return new CDownloadTxn();
}

bool CTransactionHooks::QueueMediaDownload(CTxnHandler& handler, const CId& asset,
                                           const CId& rendering, const CId& media,
                                           int32_t renderClass, const std::string& localPath,
                                           const std::string& mirrorName, bool encrypted,
                                           bool useCacheMirror) {
    // The handler adds the file to a waiting download that still takes objects, or else queues a
    // new one.
    handler.QueueDownload({asset, rendering, media, renderClass, localPath, mirrorName}, encrypted,
                          useCacheMirror);
    return true;
}
