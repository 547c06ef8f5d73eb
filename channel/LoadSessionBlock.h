#pragma once

#include "foundation/Id.h"
#include "foundation/VsmSessionInfo.h"

#include <memory>

struct CVsmMsg;

// A session was loaded (415): its description, the project id and whether the
// server is a Kova studio centre. The description travels as the 816-byte
// session record, its custom information as the payload.
class CLoadSessionBlock {
public:
    // An empty description of the block's own, filled by Initialize.
    CLoadSessionBlock();
    // The description stays with the caller.
    CLoadSessionBlock(CVsmSessionInfo* sessionInfo, const CId& projectId, bool kova)
        : m_sessionInfo(sessionInfo), m_projectId(projectId), m_kova(kova) {}

    CVsmSessionInfo* GetSessionInfo() const { return m_sessionInfo; }
    // Hands the block's own description over; null when the description is
    // the caller's or was handed over before.
    std::unique_ptr<CVsmSessionInfo> TakeSessionInfo();
    const CId& GetProjectId() const { return m_projectId; }
    bool IsKova() const { return m_kova; }

    void Send() const;
    // Refuses, besides a malformed block, a custom-information size that is not
    // the payload's.
    void Initialize(CVsmMsg* block);

private:
    std::unique_ptr<CVsmSessionInfo> m_ownedSessionInfo;
    CVsmSessionInfo* m_sessionInfo = nullptr;
    CId m_projectId = CId::NoId();
    bool m_kova = false;
};
