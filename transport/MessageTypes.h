#pragma once

#include <cstdint>

// The codes of the framing layer of the collaboration server's protocol.

// The first four bytes of every frame: the kind of message that follows.
enum MessageMagic : uint32_t {
    MSG_MAGIC_CONTROL = 0xACDC6660,
    MSG_MAGIC_STREAM = 0xBAB1F00D,
    MSG_MAGIC_PING = 0xFAB00000,
    MSG_MAGIC_SERVER_PING = 0xFEEDBABE,
};

// What a control request asks of the server.
enum ControlMessageType : uint8_t {
    CONTROL_ADD_CONSUMERS = 2,
    CONTROL_DELETE_CONSUMERS = 3,
};

// The type code of a property record in a stream message.
enum MessagePropertyType : uint8_t {
    STREAM_PROP_BOOL = 1,
    STREAM_PROP_BYTE = 2,
    STREAM_PROP_INT32 = 3,
    STREAM_PROP_INT16 = 4,
    STREAM_PROP_INT64 = 5,
    STREAM_PROP_STRING = 6,
};

// Every frame but the client's ping: the magic, then the 32-bit length of what
// follows the length field.
constexpr uint32_t kFrameHeaderSize = 8;
constexpr uint32_t kFrameLengthOffset = 4;

// The longest frame accepted from the server. Nothing the protocol carries comes
// near it; a longer announced length means the stream is out of step.
constexpr uint32_t kDefaultFrameLengthLimit = 64u << 20;

// Byte stores of messages grow in steps of this size.
constexpr int32_t kMessageStoreGrowth = 8192;
