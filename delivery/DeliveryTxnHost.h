#pragma once

#include "delivery/IDeliveryTxnHost.h"

#include <cstdint>
#include <mutex>
#include <string>

// What the delivery's transactions read of the delivery and where their
// outcomes go, for the controller. The transactions run on the transaction
// thread: they read copies the controller publishes here, and their outcomes
// reach the controller and the delivery services on the user-interface thread.
class CDeliveryTxnHost final : public IDeliveryTxnHost {
public:
    // The controller's present delivery.
    void Publish(uint64_t deliveryId, const std::string& ticket, int64_t totalSize,
                 const std::string& sourcePath);
    void SetDownloadSpoolName(const std::string& path);

    uint64_t GetDeliveryId() override;
    std::string GetTicket() override;
    int64_t GetTotalSize() override;
    std::string GetSourcePath() override;
    void SetServerKeyText(const std::string& text) override;
    void OnDeliveryFinished(int32_t code, const std::string& text) override;
    void OnPriceRefused(int32_t code, const std::string& reason) override;
    void OnPostComplete(int32_t code) override;
    std::string GetDownloadSpoolName() override;
    void OnSpoolDownloaded(const std::string& path) override;
    void SetStatusBar(int32_t mode) override;

private:
    std::mutex m_mutex;
    uint64_t m_deliveryId = 0;
    std::string m_ticket;
    int64_t m_totalSize = 0;
    std::string m_sourcePath;
    std::string m_downloadSpoolName;
};
