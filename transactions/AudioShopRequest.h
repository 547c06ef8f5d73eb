#pragma once

#include "transactions/Request.h"

#include <string>

// A text for the session's shop; no transaction sends it.
class CAudioShopRequest : public CRequest {
public:
    explicit CAudioShopRequest(const std::string& text);
    void WriteMsgBody(CStreamMessage* message) override;

private:
    std::string m_text;
};
