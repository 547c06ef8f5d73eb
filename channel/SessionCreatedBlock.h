#pragma once

#include "foundation/Id.h"

struct CVsmMsg;

// A session was created (412): the id of its studio project.
class CSessionCreatedBlock {
public:
    CSessionCreatedBlock() = default;
    explicit CSessionCreatedBlock(const CId& projectId) : m_projectId(projectId) {}

    const CId& GetProjectId() const { return m_projectId; }

    void Send() const;
    void Initialize(CVsmMsg* block);

private:
    CId m_projectId = CId::NoId();
};
