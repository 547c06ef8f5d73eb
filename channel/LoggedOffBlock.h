#pragma once

#include <string>

struct CVsmMsg;

// The control application logged off (402), with the reason it gives.
class CLoggedOffBlock {
public:
    CLoggedOffBlock() = default;
    explicit CLoggedOffBlock(const std::string& reason) : m_reason(reason) {}

    const std::string& GetReason() const { return m_reason; }

    void Send() const;
    void Initialize(CVsmMsg* block);

private:
    std::string m_reason;
};
