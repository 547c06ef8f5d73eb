#pragma once

#include "tests/transactions/WireFrame.h"
#include "transport/StreamMessage.h"

#include <memory>
#include <stdexcept>

namespace vsm::test {

// A stream message received from the bytes of a whole frame, as the message
// manager hands it to a listener.
inline std::unique_ptr<CStreamMessage> Receive(const Bytes& frame) {
    auto message = std::make_unique<CStreamMessage>();
    const uint8_t* data = frame.data() + 4;
    uint32_t count = static_cast<uint32_t>(frame.size() - 4);
    if (!message->AppendData(data, count) || !message->IsComplete())
        throw std::runtime_error("frame did not parse");
    return message;
}

// The bytes a message writes as its frame.
inline Bytes FrameOf(const CMessage& message) {
    CPersistentMemoryBuffer frame(kMessageStoreGrowth);
    if (!message.BuildFrame(frame))
        throw std::runtime_error("frame not built");
    const auto* bytes = static_cast<const uint8_t*>(frame.GetBuffer());
    return Bytes(bytes, bytes + frame.GetSize());
}

} // namespace vsm::test
