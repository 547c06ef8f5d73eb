#pragma once

#include "transactions/Request.h"

// Asks for a web address about a node of the folder view.
class CRequestUrlRequest : public CRequest {
public:
    CRequestUrlRequest(int32_t nodeId, int32_t urlType);
    void WriteMsgBody(CStreamMessage* message) override;

private:
    int32_t m_nodeId;
    int32_t m_urlType;
};
