#pragma once

#include "transactions/Response.h"

#include <string>

// A web address the client asked for; Execute hands it on.
class CRequestUrlResponse : public CResponse {
public:
    void ReadSuccessBody(CStreamMessage* message) override;
    void Execute() override;
    const CId& GetClassId() const override;

private:
    std::string m_url;
};
