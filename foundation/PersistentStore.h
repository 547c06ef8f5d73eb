#pragma once

#include "platform/Export.h"

#include <cstdint>
#include <string>

// The abstract byte store under everything the system keeps on disk or sends
// between its processes. The stream operators write every number big-endian;
// the widths are those of the stored format (32-bit "long"), so callers pass
// int32_t/uint32_t, never a 64-bit long.
//
// Reading never throws. A value is changed only when all of its bytes arrived.
// A read that comes up short, or a length read from the store that is larger
// than what the store still holds, marks the store failed (IsFailed); nothing is
// allocated for such a length.
class VSM_EXPORT CPersistentStore {
public:
    CPersistentStore() = default;
    virtual ~CPersistentStore();
    CPersistentStore(const CPersistentStore&) = default;
    CPersistentStore& operator=(const CPersistentStore&) = default;

    // Copies n bytes from another store; returns the bytes copied.
    virtual unsigned int Write(CPersistentStore* source, unsigned int n) = 0;
    // Writes size x count bytes; returns the bytes written (0 on failure).
    virtual unsigned int Write(const void* buffer, unsigned int size, unsigned int count) = 0;
    // Reads up to size x count bytes; returns the bytes read.
    virtual unsigned int Read(void* buffer, unsigned int size, unsigned int count) = 0;
    virtual void ResetPosition() = 0;
    virtual int32_t GetSize() const = 0;
    virtual int32_t GetPosition() const = 0;
    // 0, or 0x84140103 when the store is not open or the position was refused.
    virtual int32_t SetPosition(int32_t position) = 0;
    // The same in 64 bits, for stores whose data can pass 2 GiB (audio files
    // and their compressed forms), where the 32-bit size and position read -1.
    // By default the 32-bit ones.
    virtual int64_t GetSize64() const;
    virtual int64_t GetPosition64() const;
    // True when the position was taken (a position past the end is the end).
    virtual bool SeekTo(int64_t position);
    virtual void Close() = 0;

    // True after a failed read or write (see above).
    virtual bool IsFailed() const = 0;
    // Bytes between the position and the end of the data; 0 when failed.
    virtual int64_t GetBytesRemaining() const = 0;

    CPersistentStore& operator<<(bool value);
    CPersistentStore& operator<<(char value);
    CPersistentStore& operator<<(unsigned char value);
    CPersistentStore& operator<<(int16_t value);
    CPersistentStore& operator<<(uint16_t value);
    CPersistentStore& operator<<(int32_t value);
    CPersistentStore& operator<<(uint32_t value);
    CPersistentStore& operator<<(int64_t value);
    CPersistentStore& operator<<(float value);
    // A 32-bit length, then the bytes without terminator; fails (writes
    // nothing) for texts of 4 GiB and more.
    CPersistentStore& operator<<(const std::string& value);

    CPersistentStore& operator>>(bool& value);
    CPersistentStore& operator>>(char& value);
    CPersistentStore& operator>>(unsigned char& value);
    CPersistentStore& operator>>(int16_t& value);
    CPersistentStore& operator>>(uint16_t& value);
    CPersistentStore& operator>>(int32_t& value);
    CPersistentStore& operator>>(uint32_t& value);
    CPersistentStore& operator>>(int64_t& value);
    CPersistentStore& operator>>(float& value);
    // The text is emptied when the length cannot be read or is larger than the
    // bytes that remain; the store is then failed.
    CPersistentStore& operator>>(std::string& value);

    // Reads exactly n bytes or marks the store failed; true when all arrived.
    bool ReadExactly(void* buffer, uint32_t n);
    // Marks the store failed when n bytes do not remain; true when they do.
    // Readers call it before allocating for a length they read.
    bool CheckRemaining(uint64_t n);
    // Puts the store in its failed state; readers call it when what they read
    // cannot be right.
    virtual void MarkFailed() = 0;
};

// Helpers of the big-endian encodings.
VSM_EXPORT uint64_t ReverseBytes64(uint64_t value);
