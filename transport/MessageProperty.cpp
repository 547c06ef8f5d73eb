/*
 * Turns typed message properties into wire records and back. Writing goes through the base class,
 * which puts out the name and type code and then calls the virtual WriteValue for the value.
 * Reading covers only the value: the caller must have taken the name and type code off the reader
 * first, in that order.
 */
#include "transport/MessageProperty.h"

#include "foundation/PersistentStore.h"
#include "transport/WireReader.h"

MessageProperty::~MessageProperty() = default;

void MessageProperty::WriteRecord(CPersistentStore& store) const {
    store << m_name << static_cast<uint8_t>(m_type);
    WriteValue(store);
}

template <typename Value, MessagePropertyType Code>
void TypedMessageProperty<Value, Code>::WriteValue(CPersistentStore& store) const {
    store << m_value;
}

// WriteValue's body is visible only in this file, so a further property type needs its own line
// here or it will not link.
template class TypedMessageProperty<bool, STREAM_PROP_BOOL>;
template class TypedMessageProperty<uint8_t, STREAM_PROP_BYTE>;
template class TypedMessageProperty<int32_t, STREAM_PROP_INT32>;
template class TypedMessageProperty<int16_t, STREAM_PROP_INT16>;
template class TypedMessageProperty<int64_t, STREAM_PROP_INT64>;
template class TypedMessageProperty<std::string, STREAM_PROP_STRING>;

std::unique_ptr<MessageProperty> MessageProperty::ReadValue(const std::string& name, uint8_t type,
                                                            CWireReader& reader) {
    switch (type) {
    case STREAM_PROP_BOOL:
    case STREAM_PROP_BYTE: {
        uint8_t value = 0;
        if (!reader.ReadU8(value))
            return nullptr;
        // Any non-zero byte counts as true, so 2 reads as true.
        if (type == STREAM_PROP_BOOL)
            return std::make_unique<BoolProperty>(name, value != 0);
        return std::make_unique<ByteProperty>(name, value);
    }
    case STREAM_PROP_INT32: {
        uint32_t value = 0;
        if (!reader.ReadU32(value))
            return nullptr;
        // The cast restores the sign: 0xFFFFFFFE becomes -2.
        return std::make_unique<Int32Property>(name, static_cast<int32_t>(value));
    }
    case STREAM_PROP_INT16: {
        uint16_t value = 0;
        if (!reader.ReadU16(value))
            return nullptr;
        return std::make_unique<Int16Property>(name, static_cast<int16_t>(value));
    }
    case STREAM_PROP_INT64: {
        uint64_t value = 0;
        if (!reader.ReadU64(value))
            return nullptr;
        return std::make_unique<Int64Property>(name, static_cast<int64_t>(value));
    }
    case STREAM_PROP_STRING: {
        std::string value;
        if (!reader.ReadString(value))
            return nullptr;
        return std::make_unique<StringProperty>(name, std::move(value));
    }
    // An unknown code gives no value width, so nothing is read and the reader stays at the value.
    default:
        return nullptr;
    }
}
