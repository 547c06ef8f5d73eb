#pragma once

#include "channel/VsmMsg.h"
#include "foundation/Id.h"

#include <cstdint>
#include <memory>
#include <string>

// A received command block, checked against the layout of the command that
// reads it, and freed (payload first) when the reader goes, whatever happens
// in between.
class CCmdBlockReader {
public:
    enum class PayloadWords { None, Present };

    // Takes the block over. Throws the fatal exception 0x8414010C, having freed
    // the block, when it is null, carries another code or another size, or
    // claims a payload though its layout has no payload words.
    CCmdBlockReader(CVsmMsg* block, int32_t code, int32_t size, PayloadWords words,
                    const char* context);

    int32_t GetLong(int32_t offset) const;
    bool GetBool(int32_t offset) const;
    CId GetId(int32_t offset) const;
    // The field's text up to its NUL, or its first width - 1 bytes without one.
    std::string GetText(int32_t offset, int32_t width) const;
    // Whether the field holds its NUL: a text without one was cut.
    bool IsTextWhole(int32_t offset, int32_t width) const;
    const uint8_t* Bytes(int32_t offset) const;

    // The payload's bytes and size; null and 0 without payload.
    const uint8_t* Payload() const;
    int32_t PayloadSize() const;

    // Throws as the constructor does, naming the reason in the log.
    [[noreturn]] void Refuse(const char* reason) const;

private:
    struct Free {
        void operator()(CVsmMsg* block) const { CVsmMsg::Free(block); }
    };
    std::unique_ptr<CVsmMsg, Free> m_block;
    const char* m_context;
};
