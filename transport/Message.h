#pragma once

#include "transport/MessageTypes.h"
#include "transport/SplitField.h"

#include <cstdint>
#include <vector>

class CPersistentMemoryBuffer;
class IConnection;

// The base of every message on the server link. A received message is fed the
// bytes of its frame after the magic (which the caller consumed to choose the
// class): the 32-bit length, then the body, kept until the frame is whole and
// then parsed. A message to send builds its whole frame in memory first, so
// that its bytes never interleave with another sender's.
class CMessage {
public:
    virtual ~CMessage();
    CMessage(const CMessage&) = delete;
    CMessage& operator=(const CMessage&) = delete;

    // Builds the frame and hands it to the connection in one QueueSend, then
    // flushes. Returns the first failure of the two, or 0; a message that is
    // only ever received sends nothing and returns 0.
    virtual int32_t Write(IConnection* connection);
    // Decodes the frame body of a received message; false when it is
    // malformed. Called once the frame is whole, never for an empty body.
    virtual bool Parse();

    // Takes from data/count the bytes that belong to this frame, advancing
    // both; never more than the announced length, so the next frame's bytes
    // stay with the caller. False when the frame cannot be right: a length over
    // the limit (nothing is reserved for it) or a body Parse refused.
    bool AppendData(const uint8_t*& data, uint32_t& count);
    // All four length bytes arrived and the body holds the announced length.
    bool IsComplete() const;

    // The announced length of the frame body, once its four bytes arrived.
    uint32_t GetFrameLength() const { return m_length; }
    // Frames announcing a longer body are refused (at most 2^31 - 1).
    void SetFrameLengthLimit(uint32_t limit);

    // The whole frame as Write sends it; false for a message that is only
    // ever received or a frame that cannot be built.
    virtual bool BuildFrame(CPersistentMemoryBuffer& frame) const;

protected:
    CMessage() = default;

    const std::vector<uint8_t>& GetFrameBody() const { return m_body; }

private:
    bool TakeLength(const uint8_t*& data, uint32_t& count);

    CSplitField m_lengthField;
    uint32_t m_length = 0;
    // Grows with what arrived, at most doubling, never towards the announced
    // length: a large claim costs nothing until its bytes come.
    std::vector<uint8_t> m_body;
    uint32_t m_lengthLimit = kDefaultFrameLengthLimit;
    bool m_finished = false;
};
