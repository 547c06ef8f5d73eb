#pragma once

#include <cstdint>
#include <string>

struct CVsmMsg;

// Loading a session failed (416), with the error and its text.
class CLoadSessionFailedBlock {
public:
    CLoadSessionFailedBlock() = default;
    CLoadSessionFailedBlock(int32_t error, const std::string& text)
        : m_error(error), m_text(text) {}

    int32_t GetError() const { return m_error; }
    const std::string& GetText() const { return m_text; }

    void Send() const;
    void Initialize(CVsmMsg* block);

private:
    int32_t m_error = 0;
    std::string m_text;
};
