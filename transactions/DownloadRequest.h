#pragma once

#include "transactions/DataNotificationList.h"
#include "transactions/Request.h"

// Starts a download: the whole session, listed objects or media.
class CDownloadRequest : public CRequest {
public:
    enum Kind : int32_t {
        WHOLE_SESSION = 0,
        LISTED_OBJECTS = 1,
        MEDIA = 2,
    };

    // Media, without a list.
    CDownloadRequest();
    // The list stays the caller's; the objects written for LISTED_OBJECTS are
    // taken out of it.
    CDownloadRequest(DataNotificationList* changes, int32_t kind);
    void WriteMsgBody(CStreamMessage* message) override;

private:
    DataNotificationList* m_changes;
    int32_t m_kind;
};
