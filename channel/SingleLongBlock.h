#pragma once

#include <cstdint>

struct CVsmMsg;

// The block shared by the commands that carry one long at 16 (414, 417, 422):
// only the code tells them apart.
class CSingleLongBlock {
public:
    int32_t GetValue() const { return m_value; }

    // Writes the value into a block of the code and sends it without waiting.
    void Send() const;
    // Takes the value from a block of the code and frees the block; throws,
    // with the block freed, when the block is not one of the code's.
    void Initialize(CVsmMsg* block);

protected:
    // code is the command's message code, className its class's name for the
    // log (a literal).
    CSingleLongBlock(int32_t code, const char* className, int32_t value)
        : m_code(code), m_className(className), m_value(value) {}

private:
    int32_t m_code;
    const char* m_className;
    int32_t m_value;
};
