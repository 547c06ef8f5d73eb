#pragma once

#include "transport/Message.h"

#include <cstdint>
#include <memory>

// Cuts the byte stream from the server into messages: collects the magic (it
// may arrive split over reads), makes the message of that kind and feeds it
// the bytes of its frame. Once it reports a malformed frame the stream cannot
// be read in step any more; only Reset starts over.
class CFrameAssembler {
public:
    enum class Step {
        // Every byte offered was taken; the frame goes on in the next read.
        NeedMore,
        // A message is complete; the bytes after it are still offered.
        Complete,
        // The stream is out of step (the reason was logged).
        Malformed,
    };

    // Takes bytes from data/count up to the end of at most one frame.
    Step Next(const uint8_t*& data, uint32_t& count);
    // The message Next just completed, with the magic it came under.
    std::unique_ptr<CMessage> TakeMessage() { return std::move(m_message); }
    uint32_t GetMagic() const { return m_magic; }

    void Reset();
    void SetFrameLengthLimit(uint32_t limit) { m_lengthLimit = limit; }

private:
    bool StartMessage();

    CSplitField m_magicField;
    uint32_t m_magic = 0;
    std::unique_ptr<CMessage> m_message;
    uint32_t m_lengthLimit = kDefaultFrameLengthLimit;
    bool m_malformed = false;
};
