#pragma once

#include "commands/VsmServicesCmd.h"

// The block shared by the commands that carry one long at 16 (414, 417, 422):
// only the code tells them apart.
class CSingleLongCmd : public CVsmServicesCmd {
public:
    void Send() override;
    void Initialize(CVsmMsg* block) override;

protected:
    // code is the command's message code, className its class's name for the
    // log (a literal).
    CSingleLongCmd(int32_t code, const char* className, int32_t value)
        : m_code(code), m_className(className), m_value(value) {}

    int32_t Value() const { return m_value; }

private:
    int32_t m_code;
    const char* m_className;
    int32_t m_value;
};
