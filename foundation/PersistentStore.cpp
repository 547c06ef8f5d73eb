/*
 * Turns numbers and strings into bytes and back on top of the virtual Read and Write of a concrete
 * store. Writers pass a value on as an unsigned number of the same width, which is laid out
 * big-endian and written in one call. Readers go through ReadExactly, which marks the store failed
 * when bytes are missing. Strings combine both: a 32-bit length, checked against what remains, and
 * then the bytes.
 */
#include "foundation/PersistentStore.h"

#include "foundation/BigEndian.h"

#include <cstring>
#include <limits>

namespace {

// The width of U picks the branch at compile time, and widths other than 1, 2 and 4 take the
// 64-bit one. The bytes 01 02 read as 16 bits give 258, whatever the byte order of the machine.
template <typename U> U FromBigEndian(const unsigned char* bytes) {
    if constexpr (sizeof(U) == 1)
        return bytes[0];
    else if constexpr (sizeof(U) == 2)
        return vsm::be::Get16(bytes);
    else if constexpr (sizeof(U) == 4)
        return vsm::be::Get32(bytes);
    else
        return vsm::be::Get64(bytes);
}

template <typename U> void ToBigEndian(U value, unsigned char* bytes) {
    if constexpr (sizeof(U) == 1)
        bytes[0] = value;
    else if constexpr (sizeof(U) == 2)
        vsm::be::Put16(bytes, value);
    else if constexpr (sizeof(U) == 4)
        vsm::be::Put32(bytes, value);
    else
        vsm::be::Put64(bytes, value);
}

// The number goes out in a single Write, so a store that takes a write whole or not at all, as the
// memory buffer does, never holds half of it.
template <typename U> CPersistentStore& WriteUnsigned(CPersistentStore& store, U value) {
    unsigned char bytes[sizeof(U)];
    ToBigEndian(value, bytes);
    store.Write(bytes, 1, sizeof bytes);
    return store;
}

// Converts only when every byte arrived.
template <typename U> bool ReadUnsigned(CPersistentStore& store, U& value) {
    // Read into a local array, so that a partial read cannot disturb the caller's value.
    unsigned char bytes[sizeof(U)];
    if (!store.ReadExactly(bytes, sizeof bytes))
        return false;
    value = FromBigEndian<U>(bytes);
    return true;
}

} // namespace

CPersistentStore::~CPersistentStore() = default;

int64_t CPersistentStore::GetSize64() const {
    return GetSize();
}

int64_t CPersistentStore::GetPosition64() const {
    return GetPosition();
}

// The range is tested before the cast: 4294967296 would otherwise narrow to 0 and seek to the
// start. Out of range, SetPosition is not called and the position stays where it was.
bool CPersistentStore::SeekTo(int64_t position) {
    return position >= 0 && position <= std::numeric_limits<int32_t>::max() &&
           SetPosition(static_cast<int32_t>(position)) == 0;
}

// Swaps the byte order whatever the machine's own: 0x0102030405060708 becomes 0x0807060504030201.
uint64_t ReverseBytes64(uint64_t value) {
    return __builtin_bswap64(value);
}

// Zero bytes succeed even on a failed store and do not touch the buffer. After a short read the
// buffer may hold the bytes that did arrive, so callers use it only on true.
bool CPersistentStore::ReadExactly(void* buffer, uint32_t n) {
    if (n == 0)
        return true;
    if (Read(buffer, 1, n) == n)
        return true;
    MarkFailed();
    return false;
}

bool CPersistentStore::CheckRemaining(uint64_t n) {
    // Zero passes even when the store has failed, so an empty string needs nothing after its
    // length.
    if (n == 0 || (!IsFailed() && static_cast<uint64_t>(GetBytesRemaining()) >= n))
        return true;
    MarkFailed();
    return false;
}

CPersistentStore& CPersistentStore::operator<<(bool value) {
    const unsigned char byte = value ? 1 : 0;
    Write(&byte, 1, 1);
    return *this;
}

CPersistentStore& CPersistentStore::operator<<(char value) {
    Write(&value, 1, 1);
    return *this;
}

CPersistentStore& CPersistentStore::operator<<(unsigned char value) {
    Write(&value, 1, 1);
    return *this;
}

// The cast to unsigned keeps the bit pattern, so -2 is stored as FF FE; the reader casts back.
CPersistentStore& CPersistentStore::operator<<(int16_t value) {
    return WriteUnsigned(*this, static_cast<uint16_t>(value));
}

CPersistentStore& CPersistentStore::operator<<(uint16_t value) {
    return WriteUnsigned(*this, value);
}

CPersistentStore& CPersistentStore::operator<<(int32_t value) {
    return WriteUnsigned(*this, static_cast<uint32_t>(value));
}

CPersistentStore& CPersistentStore::operator<<(uint32_t value) {
    return WriteUnsigned(*this, value);
}

CPersistentStore& CPersistentStore::operator<<(int64_t value) {
    return WriteUnsigned(*this, static_cast<uint64_t>(value));
}

// The bits are copied with memcpy, since reading a float through an integer pointer breaks the
// aliasing rules. 1.0 is stored as 3F 80 00 00.
CPersistentStore& CPersistentStore::operator<<(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return WriteUnsigned(*this, bits);
}

// "ab" becomes 00 00 00 02 61 62, and an empty string just four zero bytes. The size is tested
// first because the cast to 32 bits would cut it short.
CPersistentStore& CPersistentStore::operator<<(const std::string& value) {
    if (value.size() > std::numeric_limits<uint32_t>::max())
        return *this;
    *this << static_cast<uint32_t>(value.size());
    if (!value.empty())
        Write(value.data(), 1, static_cast<unsigned int>(value.size()));
    return *this;
}

CPersistentStore& CPersistentStore::operator>>(bool& value) {
    // Goes through a byte because a bool may hold only 0 or 1; here every nonzero byte reads as
    // true.
    unsigned char byte;
    if (ReadExactly(&byte, 1))
        value = byte != 0;
    return *this;
}

CPersistentStore& CPersistentStore::operator>>(char& value) {
    ReadExactly(&value, 1);
    return *this;
}

CPersistentStore& CPersistentStore::operator>>(unsigned char& value) {
    ReadExactly(&value, 1);
    return *this;
}

CPersistentStore& CPersistentStore::operator>>(int16_t& value) {
    uint16_t raw;
    if (ReadUnsigned(*this, raw))
        value = static_cast<int16_t>(raw);
    return *this;
}

CPersistentStore& CPersistentStore::operator>>(uint16_t& value) {
    ReadUnsigned(*this, value);
    return *this;
}

CPersistentStore& CPersistentStore::operator>>(int32_t& value) {
    uint32_t raw;
    if (ReadUnsigned(*this, raw))
        value = static_cast<int32_t>(raw);
    return *this;
}

CPersistentStore& CPersistentStore::operator>>(uint32_t& value) {
    ReadUnsigned(*this, value);
    return *this;
}

CPersistentStore& CPersistentStore::operator>>(int64_t& value) {
    uint64_t raw;
    if (ReadUnsigned(*this, raw))
        value = static_cast<int64_t>(raw);
    return *this;
}

CPersistentStore& CPersistentStore::operator>>(float& value) {
    // A short read leaves 0, as callers of the float reader expect.
    uint32_t bits = 0;
    // The result can be ignored: the store is already marked failed, and the untouched zero bits
    // decode to 0.0.
    ReadUnsigned(*this, bits);
    std::memcpy(&value, &bits, sizeof value);
    return *this;
}

CPersistentStore& CPersistentStore::operator>>(std::string& value) {
    uint32_t length = 0;
    // The order matters: the length is checked before the string is sized, so a length of FFFFFFFF
    // with 10 bytes left fails without a 4 GiB allocation.
    if (!ReadUnsigned(*this, length) || !CheckRemaining(length)) {
        value.clear();
        return *this;
    }
    value.assign(length, '\0');
    // A store may still deliver less than it reported as remaining; the text is then emptied
    // rather than left half filled with zeros.
    if (length > 0 && !ReadExactly(value.data(), length))
        value.clear();
    return *this;
}
