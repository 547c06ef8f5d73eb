/*
 * Builds an identical one-part request on each call, so asking again after a time-out repeats the
 * question.
 */
#include "transactions/RequestUrlTxn.h"

#include "transactions/RequestUrlRequest.h"

CRequestUrlTxn::CRequestUrlTxn(int32_t nodeId, int32_t urlType)
    : m_nodeId(nodeId), m_urlType(urlType) {}

std::unique_ptr<CRequest> CRequestUrlTxn::DoCreateNextRequest() {
    return OnlyPart(std::make_unique<CRequestUrlRequest>(m_nodeId, m_urlType));
}
