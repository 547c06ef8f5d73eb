/*
 * Writes one of three body layouts, chosen by the kind: a lone tag for the whole session, or a
 * tag, a count and that many id strings for listed objects and for media. Listed objects are
 * filtered by record type first, while a media list is sent whole and left unchanged.
 */
#include "transactions/DownloadRequest.h"

#include "foundation/BigEndian.h"
#include "foundation/LogScope.h"
#include "transactions/DeliveryTicket.h"
#include "transport/StreamMessage.h"

#include <algorithm>

namespace {

constexpr int32_t kWholeSessionTag = static_cast<int32_t>(vsm::be::FourCC("DSES"));
constexpr int32_t kObjectsTag = static_cast<int32_t>(vsm::be::FourCC("DOBJ"));
constexpr int32_t kMediaTag = static_cast<int32_t>(vsm::be::FourCC("DMED"));

// Media and deletions are not fetched as objects.
bool IsFetchedObject(const CDataNotificationRecord& record) {
    return record.m_type != DATA_SPOOL_MEDIA_FILE && record.m_type != DATA_DELETE;
}

} // namespace

CDownloadRequest::CDownloadRequest() : CDownloadRequest(nullptr, MEDIA) {}

CDownloadRequest::CDownloadRequest(DataNotificationList* changes, int32_t kind)
    : CRequest(REQUEST_QUEUE_SESSION, MSGTYPE_DOWNLOAD), m_changes(changes), m_kind(kind) {}

void CDownloadRequest::WriteMsgBody(CStreamMessage* message) {
    WriteDeliveryTicket(message);
    switch (m_kind) {
    case WHOLE_SESSION: {
        CLogScope scope(LOG_SOURCE_SCOM, "CDownloadObjectsRequest::WriteMsgBody");
        message->WriteBodyInt32(kWholeSessionTag);
        break;
    }
    case LISTED_OBJECTS: {
        message->WriteBodyInt32(kObjectsTag);
        if (!m_changes) {
            message->WriteBodyInt32(0);
            break;
        }
        // The count goes out before the ids, so the list is walked twice with the same test to
        // keep both in step: two objects, a deletion and a media file give a count of 2 and two
        // ids.
        const auto count = std::count_if(m_changes->begin(), m_changes->end(), IsFetchedObject);
        message->WriteBodyInt32(static_cast<int32_t>(count));
        for (const CDataNotificationRecord& record : *m_changes) {
            if (IsFetchedObject(record))
                message->WriteBodyString(record.m_objectId.ToString());
        }
        // Deletions and media entries stay behind. Writing again from the same list would send a
        // count of 0, so it must be filled anew before each request.
        std::erase_if(*m_changes, IsFetchedObject);
        break;
    }
    case MEDIA:
        message->WriteBodyInt32(kMediaTag);
        message->WriteBodyInt32(m_changes ? static_cast<int32_t>(m_changes->size()) : 0);
        if (m_changes) {
            for (const CDataNotificationRecord& record : *m_changes)
                message->WriteBodyString(record.m_objectId.ToString());
        }
        break;
    // Any other kind writes no body, not even a tag.
    default:
        break;
    }
}
