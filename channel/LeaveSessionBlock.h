#pragma once

struct CVsmMsg;

// The user left the session (411). The block is the bare 16-byte header.
class CLeaveSessionBlock {
public:
    void Send() const;
    void Initialize(CVsmMsg* block);
};
