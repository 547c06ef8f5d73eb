#pragma once

#include "platform/Export.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

// What the control application is doing; each value is its four characters read
// as a big-endian number.
enum AppMode : uint32_t {
    APP_MODE_NONE = 0,
    APP_MODE_COLLABORATION = 0x434F4C20,    // 'COL '
    APP_MODE_SEND_DELIVERY = 0x444C5620,    // 'DLV '
    APP_MODE_RECEIVE_DELIVERY = 0x52435620, // 'RCV '
};

#ifdef VSM_CONTROL_BUILD

// The control application's process-wide record of who is logged on, which
// session is joined, what the application does and the current delivery's names
// and folders. Worker threads read it while the user-interface thread writes it,
// so every field is guarded and texts are handed out as copies.
//
// It also brackets modal sections: the first BeginModal pauses the delivery, the
// last EndModal restores the pause state it found and runs the actions deferred
// meanwhile. The delivery is reached through a hook the delivery controller
// installs, so this record does not depend on it.
class VSM_EXPORT CStatus {
public:
    // The delivery controller's pause state, as the modal bracket needs it.
    struct DeliveryHook {
        std::function<bool()> isPaused;
        std::function<void(bool)> setPaused;
    };
    using DeferredAction = void (*)();

    static CStatus* GetStatus();
    static void Delete();
    // Installs (or, with an empty hook, removes) the delivery's pause hook.
    static void SetDeliveryHook(DeliveryHook hook);

    virtual ~CStatus();

    void BeginModal();
    // The remaining depth; unchanged when no section was open.
    int32_t EndModal();
    bool IsModal() const;
    // While a modal section is open: the pause state its end restores, which
    // the user's Pause or Resume pressed meanwhile sets. Nothing (and false)
    // while none is open: then the delivery itself is paused or resumed.
    std::optional<bool> PauseAfterModal() const;
    bool SetPauseAfterModal(bool paused);
    // Returns the number of queued actions.
    int32_t QueueDeferredAction(DeferredAction action);

    int32_t GetSessionId() const;
    void SetSessionId(int32_t id);
    std::string GetSessionName() const;
    void SetSessionName(const std::string& name);
    int32_t GetProjectId() const;
    void SetProjectId(int32_t id);
    std::string GetProjectName() const;
    void SetProjectName(const std::string& name);
    std::string GetCreatorName() const;
    void SetCreatorName(const std::string& name);
    std::string GetProjectCreatorName() const;
    void SetProjectCreatorName(const std::string& name);
    // Sending: the path of what is sent; receiving: where the delivery goes.
    std::string GetDeliveryLocation() const;
    void SetDeliveryLocation(const std::string& location);
    std::string GetDownloadFolder() const;
    void SetDownloadFolder(const std::string& folder);
    std::string GetDeliveryName() const;
    void SetDeliveryName(const std::string& name);
    std::string GetSenderName() const;
    void SetSenderName(const std::string& name);
    std::string GetOwnerName() const;
    void SetOwnerName(const std::string& name);
    int32_t GetUserId() const;
    void SetUserId(int32_t id);
    // The logged-on user's name; while receiving, the recipient part of the key.
    std::string GetUserName() const;
    void SetUserName(const std::string& name);
    bool GetSorvane() const;
    void SetSorvane(bool sorvane);
    AppMode GetMode() const;
    void SetMode(AppMode mode);

private:
    CStatus() = default;
    bool DeliveryPaused();
    void PauseDelivery(bool paused);

    mutable std::mutex m_mutex;
    int32_t m_sessionId = 0;
    std::string m_sessionName;
    int32_t m_projectId = 0;
    std::string m_projectName;
    std::string m_creatorName;
    std::string m_projectCreatorName;
    std::string m_deliveryLocation;
    std::string m_downloadFolder;
    std::string m_deliveryName;
    std::string m_senderName;
    std::string m_ownerName;
    int32_t m_userId = 0;
    std::string m_userName;
    bool m_sorvane = false;
    AppMode m_mode = APP_MODE_NONE;
    bool m_rememberedPause = false;
    int32_t m_modalDepth = 0;
    std::deque<DeferredAction> m_deferred;
};

#endif
