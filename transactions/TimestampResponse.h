#pragma once

#include "transactions/Response.h"

#include <string>

// The timestamp the login's password digest is made with.
class CTimestampResponse : public CResponse {
public:
    void ReadSuccessBody(CStreamMessage* message) override;
    void Execute() override {}
    const CId& GetClassId() const override;

    const std::string& GetTimestamp() const { return m_timestamp; }

private:
    std::string m_timestamp;
};
