#pragma once

#include <cstdint>
#include <string>

// What the delivery's server transactions need of the delivery controller and
// the delivery services, which implement it: the delivery's id and ticket,
// its total size, and where the outcomes go. Installed before any delivery
// transaction runs; tests install a recording one. Without one the
// transactions report nowhere and key nothing.
class IDeliveryTxnHost {
public:
    virtual ~IDeliveryTxnHost() = default;

    // The delivery's 64-bit id: it keys the cipher of the delivered files and
    // its key text is the delivery part of every key.
    virtual uint64_t GetDeliveryId() = 0;
    // The digest text of the delivery part, which names the delivery to the
    // server.
    virtual std::string GetTicket() = 0;
    // The delivery's total size in bytes, 0 when unknown.
    virtual int64_t GetTotalSize() { return 0; }
    // The file or folder the user chose to send.
    virtual std::string GetSourcePath() { return std::string(); }
    // The server's key text from the join answer of a received delivery.
    virtual void SetServerKeyText(const std::string& /*text*/) {}

    // The send or the receive ended: 0 with a text for the user, or a failure.
    virtual void OnDeliveryFinished(int32_t code, const std::string& text) = 0;
    // The server refused the price request with the code and its reason.
    virtual void OnPriceRefused(int32_t /*code*/, const std::string& /*reason*/) {}
    // The upload passed (code 0): the finish request goes next.
    virtual void OnPostComplete(int32_t /*code*/) {}
    // The local path the received spool is downloaded to.
    virtual std::string GetDownloadSpoolName() { return std::string(); }
    // The spool arrived at path: the worker reads it next.
    virtual void OnSpoolDownloaded(const std::string& /*path*/) {}
    // The status window's bar, if one is up: -1 moving stripes while no
    // share of the work can be measured, -2 percentages once a transfer runs.
    virtual void SetStatusBar(int32_t /*mode*/) {}

    static IDeliveryTxnHost* GetInstance();
    static void SetInstance(IDeliveryTxnHost* host);
};
