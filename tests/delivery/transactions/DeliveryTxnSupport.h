#pragma once

// Recording stand-ins for what the delivery's transactions report to: the
// server communication's delivery events and the delivery controller.
#include "delivery/transactions/IDeliveryTxnHost.h"
#include "tests/transactions/RecordingServer.h"

#include <string>

namespace vsm::test {

// The server communication with the delivery's events recorded as well.
// Installed for the life of the object (after any other RecordingServer).
class DeliveryServer : public RecordingServer {
public:
    void FireOnCreateDeliveryFailed(int32_t error, const char* text, int32_t value) override {
        log.Add(Line("FireOnCreateDeliveryFailed", Hex(error), value, text));
    }
    void FireOnLogonFailed(int32_t error) override {
        log.Add(Line("FireOnLogonFailed", Hex(error)));
    }
    void PostLogoff() override { log.Add("PostLogoff"); }
    void FireOnPostStart(bool started) override { log.Add(Line("FireOnPostStart", started)); }
    void FireOnPostComplete(int32_t result, const char* text, CPostSpool*) override {
        log.Add(Line("FireOnPostComplete", Hex(result), text));
    }
    void SetPostTxnNumber(int32_t) override {}
    void IncrementPostCount() override { log.Add("IncrementPostCount"); }
};

// The delivery controller and services as the transactions see them.
class RecordingDeliveryHost : public IDeliveryTxnHost {
public:
    RecordingDeliveryHost() { SetInstance(this); }
    ~RecordingDeliveryHost() override { SetInstance(nullptr); }

    void OnDeliveryFinished(int32_t code, const std::string& text) override {
        log.Add(Line("OnDeliveryFinished", RecordingServer::Hex(code), text));
    }
    void OnPriceRefused(int32_t code, const std::string& reason) override {
        log.Add(Line("OnPriceRefused", RecordingServer::Hex(code), reason));
    }
    void OnPostComplete(int32_t code) override {
        log.Add(Line("OnPostComplete", RecordingServer::Hex(code)));
    }
    std::string GetDownloadSpoolName() override { return spoolName; }
    void OnSpoolDownloaded(const std::string& path) override {
        log.Add(Line("OnSpoolDownloaded", path));
    }
    void SetStatusBar(int32_t mode) override { bar.Add(std::to_string(mode)); }

    // The delivery the tests hand the transactions they make, as the
    // controller's hooks would.
    uint64_t deliveryId = 0x0123456789ABCDEFull;
    std::string ticket = "0123456789abcdef0123456789abcdef";
    int64_t totalSize = 0;
    std::string sourcePath;
    std::string spoolName;
    CallLog log;
    // The status bar's modes, apart from the outcomes.
    CallLog bar;
};

} // namespace vsm::test
