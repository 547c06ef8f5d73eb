#pragma once

#include "commands/VsmServicesCmd.h"

// The control application asks the host to load a session (417).
class CLoadSessionRequestCmd : public CVsmServicesCmd {
public:
    CLoadSessionRequestCmd() = default;
    explicit CLoadSessionRequestCmd(int32_t request);

    int32_t Execute() override;
    const CId& GetClassId() const override;
    void Send() override;
    void Initialize(CVsmMsg* block) override;

    int32_t GetRequest() const { return m_request; }

private:
    int32_t m_request = 0;
};
