#pragma once

#include "commands/VsmServicesCmd.h"

// A session was created (412): the id of its studio project.
class CSessionCreatedCmd : public CVsmServicesCmd {
public:
    CSessionCreatedCmd() = default;
    explicit CSessionCreatedCmd(const CId& projectId);

    int32_t Execute() override;
    const CId& GetClassId() const override;
    void Send() override;
    void Initialize(CVsmMsg* block) override;

    const CId& GetProjectId() const { return m_projectId; }

private:
    CId m_projectId = CId::NoId();
};
