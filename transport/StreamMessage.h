#pragma once

#include "foundation/PersistentMemoryBuffer.h"
#include "transport/Message.h"
#include "transport/MessageProperty.h"

#include <ctime>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

// Thrown by the body readers of CStreamMessage when the body holds fewer bytes
// than the value needs; its text is "underflow". A plain exception, not a
// CVsmException: the one reader that expects it ends a list with it.
class StreamUnderflow : public std::runtime_error {
public:
    StreamUnderflow() : std::runtime_error("underflow") {}
};

// The envelope of every request, response and push message: a destination,
// typed header properties and a body.
//
//   offset 0   magic 0xBAB1F00D
//          4   length of the rest
//          8   destination (string)
//              number of properties p
//              p property records, ascending by name (unsigned bytes, a
//              prefix before the longer name)
//              body length b
//              b body bytes
//
// The property table holds one property per name; a setter replaces whatever
// the name held and a getter never converts between types. Body writers append
// at the end of the body; readers read from a read position of their own.
class CStreamMessage : public CMessage {
public:
    CStreamMessage();
    ~CStreamMessage() override;

    bool BuildFrame(CPersistentMemoryBuffer& frame) const override;
    bool Parse() override;

    const std::string& GetDestination() const { return m_destination; }
    void SetDestination(const std::string& destination) { m_destination = destination; }

    void SetBoolProperty(const std::string& name, bool value);
    void SetByteProperty(const std::string& name, uint8_t value);
    void SetInt32Property(const std::string& name, int32_t value);
    void SetInt16Property(const std::string& name, int16_t value);
    void SetInt64Property(const std::string& name, int64_t value);
    void SetStringProperty(const std::string& name, const std::string& value);

    // The value when the name holds a property of the getter's type, else the
    // type's default (false, 0, empty).
    bool GetBoolProperty(const std::string& name) const;
    uint8_t GetByteProperty(const std::string& name) const;
    int32_t GetInt32Property(const std::string& name) const;
    int16_t GetInt16Property(const std::string& name) const;
    int64_t GetInt64Property(const std::string& name) const;
    std::string GetStringProperty(const std::string& name) const;
    // The property itself, still owned by the message; null when there is none.
    MessageProperty* GetProperty(const std::string& name) const;
    size_t GetPropertyCount() const { return m_properties.size(); }

    void WriteBodyBool(bool value);
    void WriteBodyByte(uint8_t value);
    void WriteBodyInt16(int16_t value);
    void WriteBodyInt32(int32_t value);
    void WriteBodyInt64(int64_t value);
    void WriteBodyString(const std::string& value);
    // The date word (year field << 16 | month field << 8 | day), then the time
    // word (hours << 16 | minutes << 8 | seconds), fields as they stand.
    void WriteBodyTime(const std::tm& value);
    void WriteBodyBytes(const void* bytes, uint32_t count);
    // Copies count bytes from the source's position; returns the bytes copied.
    uint32_t WriteBodyFromStore(CPersistentStore* source, uint32_t count);

    // Each throws StreamUnderflow, leaving the read position as it was, when
    // fewer bytes are left than the value needs.
    bool ReadBodyBool();
    uint8_t ReadBodyByte();
    int16_t ReadBodyInt16();
    int32_t ReadBodyInt32();
    int64_t ReadBodyInt64();
    // Every field but the six of the two words is 0.
    std::tm ReadBodyTime();
    // Throws only when no byte at all is left; a length the body cannot hold
    // gives the empty text and leaves nothing more to read.
    std::string ReadBodyString();
    // Copies up to count bytes, cut to what is left; returns the count copied.
    uint32_t ReadBodyBytes(void* out, uint32_t count);
    // Copies count bytes into the store; -1, or more than is left, copies all
    // that is left. Returns the count copied.
    uint32_t ReadBodyToStore(CPersistentStore* target, int32_t count);

    int32_t GetBodySize() const { return m_body.GetSize(); }
    // Bytes between the read position and the end of the body; readers of
    // counts check them before they allocate.
    int32_t GetBodyBytesLeft() const {
        return m_readPosition < m_body.GetSize() ? m_body.GetSize() - m_readPosition : 0;
    }
    void RewindBody();
    // The body's bytes; null while it is empty.
    const void* GetBodyBytes() const { return m_body.GetBuffer(); }

private:
    template <typename Property>
    void SetProperty(const std::string& name, typename Property::ValueType value);
    template <typename Property>
    typename Property::ValueType GetPropertyValue(const std::string& name) const;
    // Positions the body for a reader needing n bytes; throws when they are
    // not there.
    void PrepareRead(uint32_t n);
    template <typename Value> Value ReadFixed(uint32_t width);
    template <typename Value> void AppendValue(const Value& value);

    // std::string orders by unsigned bytes, a prefix first: the wire order.
    std::map<std::string, std::unique_ptr<MessageProperty>> m_properties;
    CPersistentMemoryBuffer m_body{kMessageStoreGrowth};
    int32_t m_readPosition = 0;
    std::string m_destination;
};
