#pragma once

#include "channel/VsmMsg.h"
#include "foundation/Id.h"

#include <cstdint>
#include <memory>
#include <string>

// The one reader of a received message block: the block is checked against
// the layout of its code on arrival, every field is read in little-endian
// order at its offset within the block's size, and the block is freed
// (payload first) when the reader goes, whatever happens in between.
class CCmdBlockReader {
public:
    // What the layout says of the payload words at 16 and 20.
    enum class PayloadWords {
        None,    // no payload words: the payload flag is 0
        Present, // payload words, the flag 0 or 1
        Flagged, // payload words and the flag 1
    };
    // How a block that does not hold is refused. A command of the library's
    // queue fails with the fatal exception 0x8414010C; a request the control
    // application receives is answered with 0x88140102, kept as the reader's
    // result (ResultKept): the first refusal is kept, later reads give zeros
    // and empty texts, and the receiver returns Result(), which the messenger
    // hands back to the sender, once it has read what it needs.
    enum class Refusal { FatalCommand, ResultKept };

    // Takes the block over. Refuses it, having freed it, when it is null,
    // carries another code or another size, or its payload flag is not what
    // the layout allows.
    CCmdBlockReader(CVsmMsg* block, int32_t code, int32_t size, PayloadWords words,
                    const char* context, Refusal refusal = Refusal::FatalCommand);

    // Fields outside the block are refused as the block would be.
    int32_t GetLong(int32_t offset) const;
    bool GetBool(int32_t offset) const;
    // The four words d1 to d4.
    CId GetId(int32_t offset) const;
    // The field's text up to its NUL, or its first width - 1 bytes without one.
    std::string GetText(int32_t offset, int32_t width) const;
    // The field's text up to its NUL; refused when the field holds none.
    std::string GetWholeText(int32_t offset, int32_t width) const;
    // Whether the field holds its NUL: a text without one was cut.
    bool IsTextWhole(int32_t offset, int32_t width) const;
    // The count bytes at offset, as they lie in the block; null once refused.
    const uint8_t* Bytes(int32_t offset, int32_t count) const;

    // The payload's bytes and size; null and 0 without payload.
    const uint8_t* Payload() const;
    int32_t PayloadSize() const;

    // Refuses the block as the constructor does, naming the reason in the log.
    // Returns only when the refusal is kept.
    void Refuse(const char* reason) const;

    // The kept refusal's code, 0 while the block holds.
    int32_t Result() const { return m_result; }
    bool IsRefused() const { return m_result != 0; }

private:
    struct Free {
        void operator()(CVsmMsg* block) const { CVsmMsg::Free(block); }
    };
    std::unique_ptr<CVsmMsg, Free> m_block;
    const char* m_context;
    Refusal m_refusal;
    mutable int32_t m_result = 0;
};
