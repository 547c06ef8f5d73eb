#pragma once

#include "channel/VsmMsg.h"

#include <cstdint>
#include <memory>
#include <string>

// A request of the library to the services events stub (codes 300 to 306),
// checked against its code's layout (channel/SessionRequestMsg.h) and
// freed, payload first, when the reader goes, whatever happens in between.
class CRequestBlock {
public:
    // Takes the block over. Logs the reason and throws the 32-bit code
    // 0x88140102, the block freed, when it is null, carries another code, or its
    // size or payload flag is not its code's.
    CRequestBlock(CVsmMsg* block, int32_t code, const char* context);

    int32_t GetLong(int32_t offset) const;
    // The text of a field of width bytes, up to its NUL; refused as above when
    // the field holds no NUL.
    std::string GetText(int32_t offset, int32_t width) const;
    // The payload as it was transported; null and 0 when there is none.
    const void* Payload() const;
    int32_t PayloadSize() const;

    // The fixed size of a request code's block; 0 for other codes.
    static int32_t SizeOf(int32_t code);

private:
    [[noreturn]] void Refuse(const char* reason) const;
    const uint8_t* Bytes(int32_t offset) const;

    struct Free {
        void operator()(CVsmMsg* block) const { CVsmMsg::Free(block); }
    };
    std::unique_ptr<CVsmMsg, Free> m_block;
    const char* m_context;
};
