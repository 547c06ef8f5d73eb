#pragma once

struct CVsmMsg;

// The session's studio project was deleted (413). The block is the bare 16-byte header.
class CSessionDeletedBlock {
public:
    void Send() const;
    void Initialize(CVsmMsg* block);
};
