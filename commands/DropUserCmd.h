#pragma once

#include "commands/VsmServicesCmd.h"

// A user left the session (422): the objects the user held are released.
class CDropUserCmd : public CVsmServicesCmd {
public:
    CDropUserCmd() = default;
    explicit CDropUserCmd(int32_t userNumber);

    int32_t Execute() override;
    const CId& GetClassId() const override;
    void Send() override;
    void Initialize(CVsmMsg* block) override;

    int32_t GetUserNumber() const { return m_userNumber; }

private:
    int32_t m_userNumber = 0;
};
