#pragma once

#include "channel/LoadSessionBlock.h"
#include "commands/VsmServicesCmd.h"

#include <memory>

// A session was loaded (415): its description, the project id and whether the
// server is a Kova studio centre.
class CLoadSessionCmd : public CVsmServicesCmd {
public:
    // An empty description of the command's own, filled by Initialize.
    CLoadSessionCmd() = default;
    // The description stays with the caller.
    CLoadSessionCmd(CVsmSessionInfo* sessionInfo, const CId& projectId, bool kova)
        : m_block(sessionInfo, projectId, kova) {}

    int32_t Execute() override;
    const CId& GetClassId() const override;
    void Send() override { m_block.Send(); }
    // Refuses, besides a malformed block, a custom-information size that is not
    // the payload's.
    void Initialize(CVsmMsg* block) override { m_block.Initialize(block); }
    bool ChangesWhereLoadsLand() const override { return true; }

    CVsmSessionInfo* GetSessionInfo() const { return m_block.GetSessionInfo(); }
    // Hands the command's own description over (to the facade); null when the
    // description is the caller's or was handed over before.
    std::unique_ptr<CVsmSessionInfo> TakeSessionInfo() { return m_block.TakeSessionInfo(); }
    const CId& GetProjectId() const { return m_block.GetProjectId(); }
    bool IsKova() const { return m_block.IsKova(); }

private:
    CLoadSessionBlock m_block;
};
