#pragma once

#include "foundation/PersistentStore.h"

// A byte store on a block of memory from malloc/realloc, grown in steps of the
// caller's increment (0: a fixed block that never grows). Message blocks travel
// between the processes in such stores.
//
// A write ends the used length at the furthest byte ever written, so a length
// patched in front of data already written keeps that data; a caller that
// reuses the store for shorter contents truncates it first.
class VSM_EXPORT CPersistentMemoryBuffer : public CPersistentStore {
public:
    explicit CPersistentMemoryBuffer(int32_t increment);
    // Takes ownership of a malloc block of size bytes, to be read from 0.
    CPersistentMemoryBuffer(void* data, uint32_t size);
    // A deep copy; without memory for it the copy has no block.
    CPersistentMemoryBuffer(const CPersistentMemoryBuffer& other);
    CPersistentMemoryBuffer& operator=(const CPersistentMemoryBuffer&) = delete;
    ~CPersistentMemoryBuffer() override;

    using CPersistentStore::Write;
    // Copies what the source still holds from its position, at most n bytes;
    // only the bytes actually copied count towards the used length.
    unsigned int Write(CPersistentStore* source, unsigned int n) override;
    unsigned int Write(const void* buffer, unsigned int size, unsigned int count) override;
    unsigned int Read(void* buffer, unsigned int size, unsigned int count) override;
    void ResetPosition() override;
    // Drops the bytes from length on (a longer length changes nothing); the
    // position moves back when it lay beyond the new end.
    void Truncate(int32_t length);
    int32_t GetSize() const override { return m_used; }
    int32_t GetPosition() const override { return m_position; }
    // Positions up to the capacity are taken; beyond it the position becomes
    // the capacity and the result is 0x84140103.
    int32_t SetPosition(int32_t position) override;
    void Close() override {}
    bool IsFailed() const override { return m_failed; }
    int64_t GetBytesRemaining() const override;
    void MarkFailed() override;

    // The block, still owned by the store.
    void* GetBuffer() const { return m_data; }
    uint32_t GetCapacity() const { return m_capacity; }
    // Frees the current block and takes ownership of the given malloc block.
    void Attach(void* data, uint32_t size);
    // Hands the block to the caller (who frees it) and leaves the store empty.
    void* Detach();

private:
    bool Reserve(uint64_t end);
    bool Grow(uint64_t end);

    uint32_t m_capacity = 0;
    int32_t m_increment = 0;
    unsigned char* m_data = nullptr;
    int32_t m_position = 0;
    int32_t m_used = 0;
    bool m_failed = false;
};
