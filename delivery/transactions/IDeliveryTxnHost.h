#pragma once

#include <cstdint>
#include <string>

// Where the delivery's server transactions report, implemented for the
// delivery controller and the delivery services: the outcomes, the received
// spool's place, the status bar. Installed before any delivery transaction
// runs; tests install a recording one. Without one the transactions report
// nowhere. What names and keys the delivery comes with each transaction.
class IDeliveryTxnHost {
public:
    virtual ~IDeliveryTxnHost() = default;

    // The server's key text from the join answer of a received delivery.
    virtual void SetServerKeyText(const std::string& /*text*/) {}

    // The send or the receive ended: 0 with a text for the user, or a failure.
    virtual void OnDeliveryFinished(int32_t code, const std::string& text) = 0;
    // The server refused the price request with the code and its reason.
    virtual void OnPriceRefused(int32_t /*code*/, const std::string& /*reason*/) {}
    // The upload passed (code 0): the finish request goes next.
    virtual void OnPostComplete(int32_t /*code*/) {}
    // The finish request went to the server, on the transaction thread before
    // its answer is awaited.
    virtual void OnFinishAsked() {}
    // The server answered the finish request with code, on the transaction
    // thread before the outcome is reported.
    virtual void OnFinishAnswered(int32_t /*code*/) {}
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
