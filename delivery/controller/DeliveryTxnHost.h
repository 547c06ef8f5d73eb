#pragma once

#include "delivery/transactions/IDeliveryTxnHost.h"

#include <cstdint>
#include <mutex>
#include <string>

// Where the delivery's transactions report, for the controller. The
// transactions run on the transaction thread; their outcomes reach the
// controller and the delivery services on the user-interface thread.
class CDeliveryTxnHost final : public IDeliveryTxnHost {
public:
    void SetDownloadSpoolName(const std::string& path);

    void SetServerKeyText(const std::string& text) override;
    void OnDeliveryFinished(int32_t code, const std::string& text) override;
    void OnPriceRefused(int32_t code, const std::string& reason) override;
    void OnPostComplete(int32_t code) override;
    void OnFinishAsked() override;
    void OnFinishAnswered(int32_t code) override;
    std::string GetDownloadSpoolName() override;
    void OnSpoolDownloaded(const std::string& path) override;
    void SetStatusBar(int32_t mode) override;

private:
    std::mutex m_mutex;
    std::string m_downloadSpoolName;
};
