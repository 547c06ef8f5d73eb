/*
 * Carries one user's number and name: a sender passes them to the constructor and calls Send,
 * while a receiver starts from an empty object and calls Initialize to fill it.
 */
#pragma once

#include <cstdint>
#include <string>

struct CVsmMsg;

// A user joined the session (421): the user's number and name.
class CAddUserBlock {
public:
    CAddUserBlock() = default;
    CAddUserBlock(int32_t userNumber, const std::string& userName)
        : m_userNumber(userNumber), m_userName(userName) {}

    int32_t GetUserNumber() const { return m_userNumber; }
    const std::string& GetUserName() const { return m_userName; }

    void Send() const;
    void Initialize(CVsmMsg* block);

private:
    int32_t m_userNumber = 0;
    std::string m_userName;
};
