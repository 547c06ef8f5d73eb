#pragma once

#include "transactions/Response.h"

#include <string>

// The outcome of writing permissions, with a text to show the user.
class CSetPermissionsResponse : public CResponse {
public:
    void ReadSuccessBody(CStreamMessage* message) override;
    void Execute() override;
    const CId& GetClassId() const override;

private:
    std::string m_informUser;
};
