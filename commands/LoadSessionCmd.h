#pragma once

#include "commands/VsmServicesCmd.h"
#include "foundation/VsmSessionInfo.h"

#include <memory>

// A session was loaded (415): its description, the project id and whether the
// server is a Kova studio centre. The description travels as the 816-byte
// session record, its custom information as the payload.
class CLoadSessionCmd : public CVsmServicesCmd {
public:
    // An empty description of the command's own, filled by Initialize.
    CLoadSessionCmd();
    // The description stays with the caller.
    CLoadSessionCmd(CVsmSessionInfo* sessionInfo, const CId& projectId, bool kova);

    int32_t Execute() override;
    const CId& GetClassId() const override;
    void Send() override;
    // Refuses, besides a malformed block, a custom-information size that is not
    // the payload's.
    void Initialize(CVsmMsg* block) override;

    CVsmSessionInfo* GetSessionInfo() const { return m_sessionInfo; }
    // Hands the command's own description over (to the facade); null when the
    // description is the caller's or was handed over before.
    std::unique_ptr<CVsmSessionInfo> TakeSessionInfo();
    const CId& GetProjectId() const { return m_projectId; }
    bool IsKova() const { return m_kova; }

private:
    std::unique_ptr<CVsmSessionInfo> m_ownedSessionInfo;
    CVsmSessionInfo* m_sessionInfo = nullptr;
    CId m_projectId = CId::NoId();
    bool m_kova = false;
};
