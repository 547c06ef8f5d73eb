#pragma once

#include "foundation/Id.h"
#include "transactions/DataNotificationList.h"
#include "transactions/ServerMessage.h"

#include <functional>

// The objects another user has just posted to the session, with the session's
// new version. Execute records the version and has the objects downloaded.
//
// Body: count, then per entry the change kind (1 byte: 'C', 'U', 'D' or 'M';
// any other is taken as 'I'), the object, parent and class ids as texts, and,
// for objects of the custom class, the custom data type id's text.
class CPostNotificationMsg : public CServerMessage {
public:
    // What fetches the listed objects in place of the download transaction
    // queued on the process's handler; tests watch the list through it.
    using DownloadHook = std::function<void(DataNotificationList changes)>;
    static void SetDownloadHook(DownloadHook hook);

    CPostNotificationMsg();
    void Initialize(CMessage* message) override;
    void Execute() override;
    const CId& GetClassId() const override;

    int32_t GetSessionVersion() const { return m_sessionVersion; }

private:
    CId m_poster = CId::NoId();
    int32_t m_sessionVersion = 0;
    DataNotificationList m_changes;
};
