/*
 * Carries the id of a new studio project from the block to Execute.
 */
#pragma once

#include "channel/SessionCreatedBlock.h"
#include "commands/VsmServicesCmd.h"

// A session was created (412): the id of its studio project.
class CSessionCreatedCmd : public CVsmServicesCmd {
public:
    CSessionCreatedCmd() = default;
    explicit CSessionCreatedCmd(const CId& projectId) : m_block(projectId) {}

    int32_t Execute() override;
    const CId& GetClassId() const override;
    void Send() override { m_block.Send(); }
    void Initialize(CVsmMsg* block) override { m_block.Initialize(block); }
    // Execute replaces the studio project id, so this command must not overtake a whole-project
    // load that is still waiting.
    bool ChangesWhereLoadsLand() const override { return true; }

    const CId& GetProjectId() const { return m_block.GetProjectId(); }

private:
    CSessionCreatedBlock m_block;
};
