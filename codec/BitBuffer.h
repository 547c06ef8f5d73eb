#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// The bit stream shared by every channel coder of one stream. Bits run most
// significant first within bytes.
//
// Writing side: encoders append bits, and after each block the whole bytes are
// taken out; the 0 to 7 bits of a partial byte stay for the next block, which
// may belong to another channel.
//
// Reading side: coded bytes are appended as they arrive; decoders read from the
// read cursor. A block that runs out of bits is retried from its mark after the
// next append, so the bits from the mark on must stay in the buffer.
class CBitBuffer {
public:
    // The capacity is in bits; the coders need at most one coded block pending
    // plus one append.
    explicit CBitBuffer(size_t capacityBits);
    CBitBuffer(const CBitBuffer&) = delete;
    CBitBuffer& operator=(const CBitBuffer&) = delete;

    bool HasStorage() const { return !m_bytes.empty(); }
    size_t CapacityBits() const { return m_capacityBytes * 8; }

    // ---- writing ----
    // A write cursor kept in registers while a block is coded; hand it back
    // with EndWriting before anything else touches the buffer.
    class Writer {
    public:
        // Appends the low `count` bits of `bits` (count 1 to 32).
        void Put(uint32_t bits, unsigned count) {
            m_acc |= static_cast<uint64_t>(bits) << (64 - m_fill - count);
            m_fill += count;
            // Without a branch: the top word is stored every time and kept
            // only once it is whole (the buffer has room for the extra store).
            const uint32_t word = __builtin_bswap32(static_cast<uint32_t>(m_acc >> 32));
            std::memcpy(m_out, &word, sizeof word);
            const unsigned whole = m_fill >> 5; // 0 or 1
            m_out += whole * 4;
            m_acc <<= whole * 32;
            m_fill -= whole * 32;
        }
        void PutZeros(uint32_t count) {
            for (; count > 32; count -= 32)
                Put(0, 32);
            if (count > 0)
                Put(0, count);
        }

    private:
        friend class CBitBuffer;
        Writer(uint64_t acc, unsigned fill, uint8_t* out) : m_acc(acc), m_fill(fill), m_out(out) {}
        uint64_t m_acc;  // pending bits, left-aligned
        unsigned m_fill; // bits in m_acc, below 32 between calls
        uint8_t* m_out;
    };
    Writer BeginWriting() { return Writer(m_acc, m_fill, m_bytes.data() + m_staged); }
    void EndWriting(const Writer& writer) {
        m_acc = writer.m_acc;
        m_fill = writer.m_fill;
        m_staged = static_cast<size_t>(writer.m_out - m_bytes.data());
    }
    void Put(uint32_t bits, unsigned count) {
        Writer writer = BeginWriting();
        writer.Put(bits, count);
        EndWriting(writer);
    }
    void PutZeros(uint32_t count) {
        Writer writer = BeginWriting();
        writer.PutZeros(count);
        EndWriting(writer);
    }
    // Moves every whole byte written so far to `out`; returns their count.
    int32_t TakeBytes(uint8_t* out);
    // Pads pending bits with 0 to a byte and moves it to `out`; 0 when nothing
    // is pending.
    int32_t FlushBytes(uint8_t* out);
    // Bits written but not yet taken out.
    size_t PendingBits() const { return m_staged * 8 + m_fill; }

    // ---- reading ----
    // Appends coded bytes. Bits already read by finished blocks are dropped to
    // make room; false when the unfinished bits and `size` do not fit, which
    // only a corrupt stream causes.
    bool Append(const void* data, size_t size);
    // The same in two steps, so that a reader can fill the buffer itself with
    // no copy between: room for `size` bytes after the appended ones (null
    // when they do not fit, as for Append), then Appended with the count
    // written there.
    uint8_t* AppendSpace(size_t size);
    void Appended(size_t size) { m_end += size; }
    size_t ReadCursor() const { return m_read; }
    size_t EndBit() const { return m_end * 8; }
    // Bits appended and not yet read by a finished block.
    size_t UnreadBits() const { return m_end * 8 - m_read; }
    // Whether the unread bits up to the next whole byte are 0.
    bool RestOfByteIsZero() const {
        return (m_read & 7) == 0 || static_cast<uint8_t>(m_bytes[m_read >> 3] << (m_read & 7)) == 0;
    }
    const uint8_t* Data() const { return m_bytes.data(); }
    // Commits a decoded block: the reader moves on to `bit`.
    void SetReadCursor(size_t bit) { m_read = bit; }
    // Gives up on the block that started at the read cursor: its bits move to
    // the front of the buffer, everything before it is dropped.
    void Compact();

    // The next 64 bits from `bit` on, most significant first. At least 57 of
    // them are stream bits (bits past the end are undefined but readable).
    static uint64_t Peek(const uint8_t* data, size_t bit) {
        uint64_t word;
        std::memcpy(&word, data + (bit >> 3), sizeof word);
        return __builtin_bswap64(word) << (bit & 7);
    }

private:
    size_t m_capacityBytes;
    // Slack after the capacity so that Peek and the writer's word stores never
    // leave the allocation; a decoder checks the end of the appended bits only
    // every few entries, so it may peek up to 40 bytes beyond them.
    std::vector<uint8_t> m_bytes;

    uint64_t m_acc = 0;  // pending bits, left-aligned
    unsigned m_fill = 0; // bits in m_acc, below 32 between calls
    size_t m_staged = 0; // whole bytes written to m_bytes since the last take

    size_t m_read = 0; // read cursor in bits
    size_t m_end = 0;  // end of the appended bytes
};
