/*
 * Turns a stream message into its wire frame and back, and gives typed access to its properties
 * and body. Properties sit in a name-ordered map, so building a frame writes them in wire order
 * without sorting. The body is one memory buffer whose single position serves both writing and
 * reading: writers first move it to the end, readers first move it to m_readPosition and save it
 * again afterwards. Parsing fills the same members and then rewinds, so a received body is read
 * from its start.
 */
#include "transport/StreamMessage.h"

#include "foundation/LogScope.h"
#include "foundation/StreamOperators.h"
#include "transport/WireReader.h"

#include <algorithm>

CStreamMessage::CStreamMessage() = default;
CStreamMessage::~CStreamMessage() = default;

// Expects an empty buffer, because the length is patched at a fixed offset and computed from the
// buffer's whole size.
bool CStreamMessage::BuildFrame(CPersistentMemoryBuffer& frame) const {
    frame << static_cast<uint32_t>(MSG_MAGIC_STREAM) << uint32_t{0};
    frame << m_destination << static_cast<uint32_t>(m_properties.size());
    for (const auto& [name, property] : m_properties)
        property->WriteRecord(frame);
    const uint32_t bodySize = static_cast<uint32_t>(m_body.GetSize());
    frame << bodySize;
    if (bodySize > 0 && frame.Write(m_body.GetBuffer(), 1, bodySize) != bodySize)
        return false;
    if (frame.IsFailed())
        return false;
    // The length is known only now: patch it in behind the body.
    const int32_t end = frame.GetSize();
    frame.SetPosition(kFrameLengthOffset);
    // The length leaves out the magic and itself: with no destination, properties or body, the
    // frame is 20 bytes and the length is 12.
    frame << static_cast<uint32_t>(end - kFrameHeaderSize);
    // Back to the end, so that a later write does not land on the destination.
    frame.SetPosition(end);
    return frame.GetSize() == end;
}

// On false, the destination and the properties read so far stay in the message, so the caller has
// to discard it.
bool CStreamMessage::Parse() {
    const auto& bytes = GetFrameBody();
    CWireReader reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
    uint32_t count = 0;
    if (!reader.ReadString(m_destination) || !reader.ReadU32(count)) {
        VSM_LOG(LOG_LEVEL_ERROR, "Stream message header runs past its frame");
        return false;
    }
    // The count needs no check of its own: nothing is allocated from it, and one that is too large
    // fails at the first record running past the frame.
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        uint8_t type = 0;
        if (!reader.ReadString(name) || !reader.ReadU8(type)) {
            VSM_LOG(LOG_LEVEL_ERROR, "Property record " << i << " runs past its frame");
            return false;
        }
        if (type < STREAM_PROP_BOOL || type > STREAM_PROP_STRING) {
            // The value's width is unknown: nothing after it can be read in step.
            VSM_LOG(LOG_LEVEL_ERROR,
                    "Unknown property type " << int(type) << " for property " << name);
            return false;
        }
        auto property = MessageProperty::ReadValue(name, type, reader);
        if (!property) {
            VSM_LOG(LOG_LEVEL_ERROR, "Property " << name << " runs past its frame");
            return false;
        }
        // If a name comes twice, the later record wins.
        m_properties[name] = std::move(property);
    }
    uint32_t bodySize = 0;
    // Bytes left over after the body are accepted and ignored.
    if (!reader.ReadU32(bodySize) || bodySize > reader.Remaining()) {
        VSM_LOG(LOG_LEVEL_ERROR, "Message body of " << bodySize << " bytes runs past its frame");
        return false;
    }
    if (bodySize > 0 && m_body.Write(reader.Here(), 1, bodySize) != bodySize) {
        VSM_LOG(LOG_LEVEL_ERROR, "No memory for a message body of " << bodySize << " bytes");
        return false;
    }
    RewindBody();
    return true;
}

// Replaces the whole object, so a name can change its type from one call to the next.
template <typename Property>
void CStreamMessage::SetProperty(const std::string& name, typename Property::ValueType value) {
    m_properties[name] = std::make_unique<Property>(name, std::move(value));
}

template <typename Property>
typename Property::ValueType CStreamMessage::GetPropertyValue(const std::string& name) const {
    // A missing name gives a null pointer and another type fails the cast, so both end in the
    // default. An Int32 property of 5 read as Int16 gives 0, not 5.
    if (const auto* property = dynamic_cast<const Property*>(GetProperty(name)))
        return property->GetValue();
    return typename Property::ValueType{};
}

void CStreamMessage::SetBoolProperty(const std::string& name, bool value) {
    SetProperty<BoolProperty>(name, value);
}
void CStreamMessage::SetByteProperty(const std::string& name, uint8_t value) {
    SetProperty<ByteProperty>(name, value);
}
void CStreamMessage::SetInt32Property(const std::string& name, int32_t value) {
    SetProperty<Int32Property>(name, value);
}
void CStreamMessage::SetInt16Property(const std::string& name, int16_t value) {
    SetProperty<Int16Property>(name, value);
}
void CStreamMessage::SetInt64Property(const std::string& name, int64_t value) {
    SetProperty<Int64Property>(name, value);
}
void CStreamMessage::SetStringProperty(const std::string& name, const std::string& value) {
    SetProperty<StringProperty>(name, value);
}

bool CStreamMessage::GetBoolProperty(const std::string& name) const {
    return GetPropertyValue<BoolProperty>(name);
}
uint8_t CStreamMessage::GetByteProperty(const std::string& name) const {
    return GetPropertyValue<ByteProperty>(name);
}
int32_t CStreamMessage::GetInt32Property(const std::string& name) const {
    return GetPropertyValue<Int32Property>(name);
}
int16_t CStreamMessage::GetInt16Property(const std::string& name) const {
    return GetPropertyValue<Int16Property>(name);
}
int64_t CStreamMessage::GetInt64Property(const std::string& name) const {
    return GetPropertyValue<Int64Property>(name);
}
std::string CStreamMessage::GetStringProperty(const std::string& name) const {
    return GetPropertyValue<StringProperty>(name);
}

// The pointer lasts only until the same name is set again or the message is destroyed.
MessageProperty* CStreamMessage::GetProperty(const std::string& name) const {
    auto it = m_properties.find(name);
    return it == m_properties.end() ? nullptr : it->second.get();
}

void CStreamMessage::WriteBodyBool(bool value) {
    WriteBodyByte(value ? 1 : 0);
}

// Moves to the end first because a read may have left the shared position in the middle, where the
// write would overwrite the body.
template <typename Value> void CStreamMessage::AppendValue(const Value& value) {
    m_body.SetPosition(m_body.GetSize());
    m_body << value;
}

void CStreamMessage::WriteBodyByte(uint8_t value) {
    AppendValue(value);
}

void CStreamMessage::WriteBodyInt16(int16_t value) {
    AppendValue(value);
}

void CStreamMessage::WriteBodyInt32(int32_t value) {
    AppendValue(value);
}

void CStreamMessage::WriteBodyInt64(int64_t value) {
    AppendValue(value);
}

void CStreamMessage::WriteBodyString(const std::string& value) {
    AppendValue(value);
}

void CStreamMessage::WriteBodyTime(const std::tm& value) {
    AppendValue(value);
}

void CStreamMessage::WriteBodyBytes(const void* bytes, uint32_t count) {
    if (count == 0)
        return;
    m_body.SetPosition(m_body.GetSize());
    m_body.Write(bytes, 1, count);
}

uint32_t CStreamMessage::WriteBodyFromStore(CPersistentStore* source, uint32_t count) {
    if (!source || count == 0)
        return 0;
    m_body.SetPosition(m_body.GetSize());
    return m_body.Write(source, count);
}

// Throws before moving anything, so the caller's read position survives. With 10 bytes in the body
// and the position at 7, a request for 4 fails because 3 are left. The first test keeps the
// subtraction from going negative and turning into a huge unsigned number.
void CStreamMessage::PrepareRead(uint32_t n) {
    if (m_readPosition > m_body.GetSize() ||
        static_cast<uint32_t>(m_body.GetSize() - m_readPosition) < n)
        throw StreamUnderflow();
    m_body.SetPosition(m_readPosition);
}

// The width must equal the bytes the stream operator takes for the type on the wire, not sizeof: a
// std::tm takes 8.
template <typename Value> Value CStreamMessage::ReadFixed(uint32_t width) {
    PrepareRead(width);
    Value value{};
    m_body >> value;
    m_readPosition = m_body.GetPosition();
    return value;
}

bool CStreamMessage::ReadBodyBool() {
    return ReadBodyByte() != 0;
}

uint8_t CStreamMessage::ReadBodyByte() {
    return ReadFixed<uint8_t>(1);
}

int16_t CStreamMessage::ReadBodyInt16() {
    return ReadFixed<int16_t>(2);
}

int32_t CStreamMessage::ReadBodyInt32() {
    return ReadFixed<int32_t>(4);
}

int64_t CStreamMessage::ReadBodyInt64() {
    return ReadFixed<int64_t>(8);
}

std::tm CStreamMessage::ReadBodyTime() {
    // The date word and the time word.
    return ReadFixed<std::tm>(8);
}

// Asks for one byte only, so an exhausted body throws, while a damaged string is handled below
// without an exception.
std::string CStreamMessage::ReadBodyString() {
    PrepareRead(1);
    std::string value;
    m_body >> value;
    m_readPosition = m_body.GetPosition();
    if (m_body.IsFailed()) {
        // The length promised more than the body holds: nothing after it can
        // be read in step, and the store is made readable again for a rewind.
        m_readPosition = m_body.GetSize();
        m_body.ResetPosition();
    }
    return value;
}

// Does not throw at the end of the body: it returns 0, or fewer bytes than asked for.
uint32_t CStreamMessage::ReadBodyBytes(void* out, uint32_t count) {
    if (m_readPosition >= m_body.GetSize() || count == 0)
        return 0;
    m_body.SetPosition(m_readPosition);
    const uint32_t copied = m_body.Read(out, 1, count);
    m_readPosition = m_body.GetPosition();
    return copied;
}

uint32_t CStreamMessage::ReadBodyToStore(CPersistentStore* target, int32_t count) {
    if (!target || m_readPosition >= m_body.GetSize())
        return 0;
    const uint32_t left = static_cast<uint32_t>(m_body.GetSize() - m_readPosition);
    // With 10 bytes left, a count of 4 copies 4, while 50 or -1 copies 10. The sign is tested
    // before the cast, which would make a negative count huge.
    const uint32_t wanted = count < 0 ? left : std::min(left, static_cast<uint32_t>(count));
    if (wanted == 0)
        return 0;
    m_body.SetPosition(m_readPosition);
    // The store reads from the body's own position, which then shows how far the copy got.
    const uint32_t copied = target->Write(&m_body, wanted);
    m_readPosition = m_body.GetPosition();
    return copied;
}

// Resets both the buffer's position and the saved one, since readers start from the saved one.
void CStreamMessage::RewindBody() {
    m_body.ResetPosition();
    m_readPosition = 0;
}
