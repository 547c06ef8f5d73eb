#pragma once

#include "foundation/Id.h"
#include "transport/DeliveryRecipients.h"

#include <cstdint>
#include <string>

class CServerTxn;
class CTxnHandler;

// What the server communication needs of work that lives elsewhere: the
// downloads, the delivery's transactions and services. The built-in set makes
// the downloads; the delivery's owner installs an implementation, and until
// then its hooks answer "absent" (null, false) and the facade logs the request
// and queues nothing. Hooks that make a transaction hand it over unqueued.
class IFacadeHooks {
public:
    virtual ~IFacadeHooks() = default;

    // Downloading a session's changes and media.
    virtual CServerTxn* CreateSessionDownloadTxn() { return nullptr; }
    // Queues a media download record (the payload of a media request, read in
    // store order) on the handler; false when absent.
    virtual bool QueueMediaDownload(CTxnHandler& /*handler*/, const CId& /*asset*/,
                                    const CId& /*rendering*/, const CId& /*media*/,
                                    int32_t /*renderClass*/, const std::string& /*localPath*/,
                                    const std::string& /*mirrorName*/, bool /*encrypted*/,
                                    bool /*useCacheMirror*/) {
        return false;
    }

    // The delivery's work.
    // The recipient part of the delivery key opens a received delivery.
    virtual CServerTxn* CreateReceiveDeliveryTxn(const std::string& /*recipientPart*/) {
        return nullptr;
    }
    virtual CServerTxn* CreateDelivGetSpoolTxn() { return nullptr; }
    // The script is the delivery's CDeliveryScript, kept before the upload.
    virtual CServerTxn* CreateDelivPostTxn(void* /*script*/) { return nullptr; }
    virtual CServerTxn* CreateDelivDownloadTxn(void* /*script*/, int32_t /*value*/) {
        return nullptr;
    }
    virtual CServerTxn* CreatePriceDeliveryTxn(int64_t /*size*/, int32_t /*recipients*/) {
        return nullptr;
    }
    virtual CServerTxn* CreateCreateDeliveryTxn(int64_t /*size*/, int32_t /*recipients*/,
                                                int32_t /*cost*/, const std::string& /*message*/,
                                                const std::string& /*deliveryName*/) {
        return nullptr;
    }
    // The recipients stay the caller's and must outlive the transaction.
    virtual CServerTxn* CreateFinishDeliveryTxn(bool /*success*/, bool /*keyInMail*/,
                                                const DeliveryRecipientMap& /*recipients*/,
                                                int64_t /*size*/) {
        return nullptr;
    }
    virtual CServerTxn* CreateDeliveryCompleteTxn(const std::string& /*recipientPart*/) {
        return nullptr;
    }
    // The join's key text, for a delivery being received.
    virtual void SetDeliveryKeyText(const std::string& /*key*/) {}
};

// The installed hooks, or the built-in set (downloads made, the rest absent).
IFacadeHooks& FacadeHooks();
// The built-in set, which installed hooks hand the downloads to.
IFacadeHooks& BuiltInFacadeHooks();
// Installs hooks (null restores the absent set); the caller keeps ownership.
void SetFacadeHooks(IFacadeHooks* hooks);
