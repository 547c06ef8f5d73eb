#pragma once

#include "transport/IVqsControlServicesEvents.h"

// The server communication's events in the delivery modes. Holds nothing:
// what a delivery cares about goes to the controller, its window side or the
// delivery services, always on the user-interface thread (the events arrive
// on the transaction, receive and reconnect threads); everything else is
// ignored.
class CDeliveryEvents final : public IVqsControlServicesEvents {
public:
    CDeliveryEvents() = default;
    virtual ~CDeliveryEvents() = default;

    int32_t OnConnectionLost(int32_t error) override;
    int32_t OnServerMessage(const char* text, const char* url, bool okCancel) override;
    void OnStatusText(const char* text, bool busy) override;
    void OnUrlReceived(const char* url) override;
    int32_t OnConnectionState(int32_t stage) override;
    int32_t OnLogonFailed(int32_t error) override;
    void OnLoggedOn(const char* userName, int32_t userId, bool kova) override;
    void OnPostComplete(int32_t result, const std::string& text, CPostSnapshot* snapshot) override;
    void OnDataDownloaded(const char* spoolPath, bool wholeSession) override;
    void OnDownloadFailed(int32_t error) override;
    bool OnSessionKeyNeeded(const std::string& keyCheckValue) override;
    void OnSessionLoaded(IVsmSessionInfo* info, const CId& projectId, bool kova) override;
    void OnLoadSessionFailed(int32_t error, const std::string& reason,
                             int32_t sessionNumber) override;
    void OnLoadSessionRequest(int32_t sessionNumber) override;
    int32_t OnReconnectFailed(int32_t delaySeconds) override;
    int32_t OnReconnecting() override;
    void OnResetProgress() override;
    void OnDeliveryPrice(int32_t cost, const char* text) override;
    void OnCreateDeliveryFailed(int32_t error, const char* text, int32_t value) override;
    void OnRemoteLogoff(const char* reason) override;
};

struct DeliveryDescription;
// The delivery's description from a joined session's information: its
// custom information read with its length and cut at the first NUL.
DeliveryDescription DescribeDelivery(IVsmSessionInfo& info);
