/*
 * Addresses the system request queue and carries the node and the kind of address wanted as two
 * integer message properties.
 */
#include "transactions/RequestUrlRequest.h"

#include "transport/StreamMessage.h"

CRequestUrlRequest::CRequestUrlRequest(int32_t nodeId, int32_t urlType)
    : CRequest(REQUEST_QUEUE_SYSTEM, MSGTYPE_REQUEST_URL_REQUEST), m_nodeId(nodeId),
      m_urlType(urlType) {}

void CRequestUrlRequest::WriteMsgBody(CStreamMessage* message) {
    message->SetInt32Property("NodeId", m_nodeId);
    message->SetInt32Property("UrlType", m_urlType);
}
