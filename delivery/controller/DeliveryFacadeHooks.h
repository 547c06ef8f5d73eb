#pragma once

#include "server/FacadeHooks.h"

class CDeliveryGluey;

// The delivery's work as the server communication asks for it: each hook
// makes the delivery transaction it names, handing it the controller's
// present delivery id, ticket, size and source. The delivery controller
// installs one (SetFacadeHooks) for as long as it lives; the downloads of the
// collaboration mode stay those of the built-in set. The hooks run where the
// controller asks the server communication for the work: on the
// user-interface thread, which owns the controller's state.
class CDeliveryFacadeHooks : public IFacadeHooks {
public:
    explicit CDeliveryFacadeHooks(const CDeliveryGluey& delivery) : m_delivery(delivery) {}

    CServerTxn* CreateSessionDownloadTxn() override;
    bool QueueMediaDownload(CTxnHandler& handler, const CId& asset, const CId& rendering,
                            const CId& media, int32_t renderClass, const std::string& localPath,
                            const std::string& mirrorName, bool encrypted,
                            bool useCacheMirror) override;

    // The script is the delivery's CDeliveryScript; the transaction takes it.
    CServerTxn* CreateDelivPostTxn(void* script) override;
    CServerTxn* CreateDelivGetSpoolTxn() override;
    CServerTxn* CreateDelivDownloadTxn(void* script, int32_t reserved) override;
    CServerTxn* CreateReceiveDeliveryTxn(const std::string& recipientPart) override;
    CServerTxn* CreatePriceDeliveryTxn(int64_t size, int32_t recipients) override;
    CServerTxn* CreateCreateDeliveryTxn(int64_t size, int32_t recipients, int32_t cost,
                                        const std::string& message,
                                        const std::string& deliveryName) override;
    CServerTxn* CreateFinishDeliveryTxn(bool success, bool keyInMail,
                                        const DeliveryRecipientMap& recipients,
                                        int64_t size) override;
    CServerTxn* CreateDeliveryCompleteTxn(const std::string& recipientPart) override;
    void SetDeliveryKeyText(const std::string& key) override;

private:
    const CDeliveryGluey& m_delivery;
};
