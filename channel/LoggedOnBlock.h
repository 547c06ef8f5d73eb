#pragma once

#include <cstdint>
#include <string>

struct CVsmMsg;

// The user logged on (401). The block also carries the sender's identifier
// seeds, which the receiver installs so both processes make identifiers from
// the same seeds.
class CLoggedOnBlock {
public:
    CLoggedOnBlock() = default;
    CLoggedOnBlock(const std::string& userName, int32_t userId, bool kova)
        : m_userName(userName), m_userId(userId), m_kova(kova) {}

    const std::string& GetUserName() const { return m_userName; }
    int32_t GetUserId() const { return m_userId; }
    bool IsKova() const { return m_kova; }

    void Send() const;
    void Initialize(CVsmMsg* block);

private:
    std::string m_userName;
    int32_t m_userId = 0;
    bool m_kova = false;
};
