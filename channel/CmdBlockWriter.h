#pragma once

#include "channel/VsmMsg.h"
#include "foundation/Id.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// A command block being filled by a sender: a zero-filled image of the code's
// fixed size (padding goes out as zeros), numbers in little-endian order at the
// layout's offsets, texts cut to fit their fields. A block with payload words
// carries its own copy of the payload until it is freed.
class CCmdBlockWriter {
public:
    // A block without payload words. Throws std::bad_alloc when memory is refused.
    CCmdBlockWriter(int32_t code, int32_t size);
    // A block with payload words and a copy of length bytes of data (none when
    // data is null or length is not positive).
    CCmdBlockWriter(int32_t code, int32_t size, const void* data, int32_t length);

    void PutLong(int32_t offset, int32_t value);
    void PutBool(int32_t offset, bool value);
    // The four words d1 to d4.
    void PutId(int32_t offset, const CId& id);
    // At most width - 1 bytes, cut at a UTF-8 boundary, then the NUL.
    void PutText(int32_t offset, int32_t width, const std::string& text);
    // The whole text and its NUL, for a text a cut would give another meaning
    // (a cut path names another file); false, leaving the field empty, when it
    // does not fit or holds a NUL.
    bool PutWholeText(int32_t offset, int32_t width, const std::string& text);
    uint8_t* Bytes(int32_t offset);

    // Sends the block to the library's services handler without waiting.
    void Send();
    // Posts the block to this process's own services handler: it is handled
    // later, from the loop of the thread that made the messenger.
    void PostToOwnServices();
    // Sends the block to the handler of the peer's window: the receiver's
    // result when waiting, else 0.
    int32_t Send(int32_t handlerId, bool wait);
    // Sends it in the same way and tells whether a peer took it: nothing when
    // there is no peer window or it did not answer.
    std::optional<int32_t> SendToPeer(int32_t handlerId, bool wait);

    const CVsmMsg* Block() const { return m_block.get(); }
    // Hands the block over to a receiver in this process; the writer holds
    // nothing afterwards.
    CVsmMsg* Release() { return m_block.release(); }

private:
    struct Free {
        void operator()(CVsmMsg* block) const { CVsmMsg::Free(block); }
    };
    std::unique_ptr<CVsmMsg, Free> m_block;
};
