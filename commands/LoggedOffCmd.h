#pragma once

#include "commands/VsmServicesCmd.h"

#include <string>

// The control application logged off (402), with the reason it gives.
class CLoggedOffCmd : public CVsmServicesCmd {
public:
    CLoggedOffCmd() = default;
    explicit CLoggedOffCmd(const std::string& reason);

    int32_t Execute() override;
    const CId& GetClassId() const override;
    void Send() override;
    void Initialize(CVsmMsg* block) override;

    const std::string& GetReason() const { return m_reason; }

private:
    std::string m_reason;
};
