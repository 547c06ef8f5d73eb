#pragma once

#include "commands/VsmServicesCmd.h"

#include <string>

// Loading a session failed (416), with the error and its text.
class CLoadSessionFailedCmd : public CVsmServicesCmd {
public:
    CLoadSessionFailedCmd() = default;
    CLoadSessionFailedCmd(int32_t error, const std::string& text);

    int32_t Execute() override;
    const CId& GetClassId() const override;
    void Send() override;
    void Initialize(CVsmMsg* block) override;

    int32_t GetError() const { return m_error; }
    const std::string& GetText() const { return m_text; }

private:
    int32_t m_error = 0;
    std::string m_text;
};
