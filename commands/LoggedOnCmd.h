#pragma once

#include "commands/VsmServicesCmd.h"

#include <string>

// The user logged on (401). The block also carries the sender's identifier
// seeds, which the receiver installs so both processes make identifiers from
// the same seeds.
class CLoggedOnCmd : public CVsmServicesCmd {
public:
    CLoggedOnCmd() = default;
    CLoggedOnCmd(const std::string& userName, int32_t userId, bool kova);

    int32_t Execute() override;
    const CId& GetClassId() const override;
    void Send() override;
    void Initialize(CVsmMsg* block) override;

    const std::string& GetUserName() const { return m_userName; }
    int32_t GetUserId() const { return m_userId; }
    bool IsKova() const { return m_kova; }

private:
    std::string m_userName;
    int32_t m_userId = 0;
    bool m_kova = false;
};
