#pragma once

#include "transport/MessageTypes.h"

#include <cstdint>
#include <memory>
#include <string>

class CPersistentStore;
class CWireReader;

// One named, typed header value of a stream message. On the wire a property
// record is the name (32-bit length and bytes), the type code (one byte) and
// the value in the width of its type, big-endian.
class MessageProperty {
public:
    virtual ~MessageProperty();
    MessageProperty(const MessageProperty&) = delete;
    MessageProperty& operator=(const MessageProperty&) = delete;

    const std::string& GetName() const { return m_name; }
    MessagePropertyType GetType() const { return m_type; }

    // The whole record: name, type code and value.
    void WriteRecord(CPersistentStore& store) const;
    // A new property of the given type code with its value read from the
    // reader; null for a code outside 1 to 6 or a value cut short.
    static std::unique_ptr<MessageProperty> ReadValue(const std::string& name, uint8_t type,
                                                      CWireReader& reader);

protected:
    MessageProperty(std::string name, MessagePropertyType type)
        : m_name(std::move(name)), m_type(type) {}
    virtual void WriteValue(CPersistentStore& store) const = 0;

private:
    std::string m_name;
    MessagePropertyType m_type;
};

// The six property classes differ only in their value's type and wire width.
template <typename Value, MessagePropertyType Code>
class TypedMessageProperty : public MessageProperty {
public:
    using ValueType = Value;
    static constexpr MessagePropertyType kType = Code;

    TypedMessageProperty(std::string name, Value value)
        : MessageProperty(std::move(name), Code), m_value(std::move(value)) {}

    const Value& GetValue() const { return m_value; }

protected:
    void WriteValue(CPersistentStore& store) const override;

private:
    Value m_value;
};

using BoolProperty = TypedMessageProperty<bool, STREAM_PROP_BOOL>;
using ByteProperty = TypedMessageProperty<uint8_t, STREAM_PROP_BYTE>;
using Int32Property = TypedMessageProperty<int32_t, STREAM_PROP_INT32>;
using Int16Property = TypedMessageProperty<int16_t, STREAM_PROP_INT16>;
using Int64Property = TypedMessageProperty<int64_t, STREAM_PROP_INT64>;
using StringProperty = TypedMessageProperty<std::string, STREAM_PROP_STRING>;
