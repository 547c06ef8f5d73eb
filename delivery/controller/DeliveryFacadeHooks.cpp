/*
 * Turns the server communication's requests for work into transaction objects for the controller's
 * present delivery. Id, size and ticket are read from the controller at the moment a hook is
 * called and handed to the constructor, so the controller must have set them before it asks. The
 * controller owns this object and uninstalls it in its destructor, which keeps the reference to it
 * valid while hooks can be called. Downloads of the other mode are forwarded unchanged to the
 * built-in hooks.
 */
#include "delivery/controller/DeliveryFacadeHooks.h"

#include "delivery/controller/DeliveryGluey.h"
#include "delivery/controller/DeliveryServices.h"
#include "delivery/packing/DeliveryScript.h"
#include "delivery/transactions/CreateDeliveryTxn.h"
#include "delivery/transactions/DelivDownloadTxn.h"
#include "delivery/transactions/DelivGetSpoolTxn.h"
#include "delivery/transactions/DelivPostTxn.h"
#include "delivery/transactions/DeliveryCompleteTxn.h"
#include "delivery/transactions/FinishDeliveryTxn.h"
#include "delivery/transactions/IDeliveryTxnHost.h"
#include "delivery/transactions/PriceDeliveryTxn.h"
#include "delivery/transactions/ReceiveDeliveryTxn.h"
#include "persistence/Status.h"

CServerTxn* CDeliveryFacadeHooks::CreateSessionDownloadTxn() {
    return BuiltInFacadeHooks().CreateSessionDownloadTxn();
}

bool CDeliveryFacadeHooks::QueueMediaDownload(CTxnHandler& handler, const CId& asset,
                                              const CId& rendering, const CId& media,
                                              int32_t renderClass, const std::string& localPath,
                                              const std::string& mirrorName, bool encrypted,
                                              bool useCacheMirror) {
    return BuiltInFacadeHooks().QueueMediaDownload(handler, asset, rendering, media, renderClass,
                                                   localPath, mirrorName, encrypted,
                                                   useCacheMirror);
}

CServerTxn* CDeliveryFacadeHooks::CreateDelivPostTxn(void* script) {
    // No script means no transaction, so the caller has to expect null here.
    if (!script)
        return nullptr;
    // The cast is unchecked: the pointer must really be a CDeliveryScript made with new. From here
    // the transaction owns it, and the caller must not delete it.
    return new CDelivPostTxn(
        std::unique_ptr<CDeliveryScript>(static_cast<CDeliveryScript*>(script)),
        m_delivery.GetDeliveryId(), CStatus::GetStatus()->GetDeliveryLocation());
}

CServerTxn* CDeliveryFacadeHooks::CreateDelivGetSpoolTxn() {
    return new CDelivGetSpoolTxn(m_delivery.GetDeliveryId(), m_delivery.GetTotalSize());
}

CServerTxn* CDeliveryFacadeHooks::CreateDelivDownloadTxn(void* script, int32_t reserved) {
    if (!script)
        return nullptr;
    return new CDelivDownloadTxn(
        std::unique_ptr<CDeliveryScript>(static_cast<CDeliveryScript*>(script)),
        m_delivery.GetDeliveryId(), m_delivery.GetTotalSize(), reserved);
}

CServerTxn* CDeliveryFacadeHooks::CreateReceiveDeliveryTxn(const std::string& recipientPart) {
    return new CReceiveDeliveryTxn(recipientPart);
}

CServerTxn* CDeliveryFacadeHooks::CreatePriceDeliveryTxn(int64_t size, int32_t recipients) {
    return new CPriceDeliveryTxn(size, recipients);
}

CServerTxn* CDeliveryFacadeHooks::CreateCreateDeliveryTxn(int64_t size, int32_t recipients,
                                                          int32_t cost, const std::string& message,
                                                          const std::string& deliveryName) {
    // The ticket exists only once a price has arrived; until then the controller holds a row of
    // question marks, so pricing comes before creating.
    return new CCreateDeliveryTxn(size, recipients, cost, message, deliveryName,
                                  m_delivery.GetTicket());
}

CServerTxn* CDeliveryFacadeHooks::CreateFinishDeliveryTxn(bool success, bool keyInMail,
                                                          const DeliveryRecipientMap& recipients,
                                                          int64_t size) {
    return new CFinishDeliveryTxn(success, keyInMail, recipients, size, m_delivery.GetDeliveryId());
}

CServerTxn* CDeliveryFacadeHooks::CreateDeliveryCompleteTxn(const std::string& recipientPart) {
    const CDeliveryServices* services = CDeliveryServices::GetInstance();
    // When the services are gone, the transaction gets an empty list of files that were not
    // restored.
    return new CDeliveryCompleteTxn(recipientPart, services ? services->GetNotRestored()
                                                            : std::vector<std::string>());
}

void CDeliveryFacadeHooks::SetDeliveryKeyText(const std::string& key) {
    // The key text goes to the installed transaction host, since the controller is held here as
    // const. Without a host the key is dropped.
    if (IDeliveryTxnHost* host = IDeliveryTxnHost::GetInstance())
        host->SetServerKeyText(key);
}
