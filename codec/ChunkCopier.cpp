/*
 * Walks the chunks of an AIFF or WAVE source and copies them to a destination, swapping the sound
 * chunk's header for a "QUIB" header or back. The constructor settles the container, which decides
 * the byte order of sizes. CopyLeadingChunks has to run before CopyTrailingChunks, which relies on
 * the direction and form size it recorded; in between, the caller handles the sound data and
 * positions both stores. Failed writes only set a flag, so the copy runs on and the flag must be
 * checked.
 */
#include "codec/ChunkCopier.h"

#include "codec/ChunkIo.h"
#include "foundation/BigEndian.h"
#include "foundation/LittleEndian.h"
#include "foundation/PersistentStore.h"

#include <algorithm>

using vsm::be::FourCC;
using namespace vsm::codec;

namespace {
constexpr size_t kCopyBufferSize = 64 * 1024;
// Replaced identifier, replaced size, and the AIFF offset and block-size words.
constexpr uint32_t kQuibInfoSize = 16;
} // namespace

CChunkCopier::CChunkCopier(CPersistentStore* source, CPersistentStore* destination, bool sd2)
    : m_source(source), m_destination(destination) {
    if (sd2 || !source || !destination)
        return;
    const int64_t position = source->GetPosition64();
    uint32_t formType = 0;
    // The form type stands at byte 8, behind the outer chunk's identifier and size.
    if (source->SeekTo(8) && ReadBigEndian32(*source, formType)) {
        formType = UpperFourCc(formType);
        if (formType == FourCC("AIFF"))
            m_kind = KIND_AIFF;
        else if (formType == FourCC("WAVE"))
            m_kind = KIND_WAVE;
    }
    source->SeekTo(position);
}

void CChunkCopier::Put(const void* bytes, unsigned int n) {
    if (n > 0 && m_destination->Write(bytes, 1, n) != n)
        m_writeFailed = true;
}

void CChunkCopier::PutId(uint32_t id) {
    if (!WriteBigEndian32(*m_destination, id))
        m_writeFailed = true;
}

// Sizes follow the container's byte order, while identifiers go through PutId and are big-endian
// in both.
void CChunkCopier::PutSize(uint32_t size) {
    const bool ok = m_kind == KIND_AIFF ? WriteBigEndian32(*m_destination, size)
                                        : WriteLittleEndian32(*m_destination, size);
    if (!ok)
        m_writeFailed = true;
}

// Growing replaces the buffer without keeping its contents, so bytes still needed must be taken
// out before the next Copy. For n = 0 the result may be null; Copy then never enters its loop.
unsigned char* CChunkCopier::BufferFor(uint64_t n) {
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(n, kCopyBufferSize));
    if (m_bufferSize < wanted) {
        m_buffer = std::make_unique_for_overwrite<unsigned char[]>(wanted);
        m_bufferSize = wanted;
    }
    return m_buffer.get();
}

bool CChunkCopier::Copy(uint64_t n) {
    unsigned char* buffer = BufferFor(n);
    while (n > 0) {
        // The piece is bounded by the buffer's present size, which an earlier copy may have made
        // larger than this one needs. With a 65,536-byte buffer, 150,000 bytes go as 65,536,
        // 65,536 and 18,928.
        const unsigned int piece = static_cast<unsigned int>(std::min<uint64_t>(n, m_bufferSize));
        const unsigned int got = m_source->Read(buffer, 1, piece);
        Put(buffer, got);
        if (got != piece) {
            m_readFailed = true;
            return false;
        }
        n -= piece;
    }
    return true;
}

bool CChunkCopier::CopyWithPad(uint64_t n) {
    if (!Copy(n))
        return false;
    unsigned char pad = 0;
    // Padding goes by the position, not by n. A 5-byte chunk at byte 12 ends at 25, so its pad
    // byte is carried over as it is and the next chunk starts at 26. If the source ends at 25, the
    // destination still gets a zero.
    if ((m_source->GetPosition64() & 1) && BytesLeft(*m_source) > 0)
        m_source->Read(&pad, 1, 1);
    if (m_destination->GetPosition64() & 1)
        Put(&pad, 1);
    return true;
}

bool CChunkCopier::CopyLeadingChunks(bool decoding, uint32_t* length, uint32_t* restoreSize) {
    *length = 0;
    *restoreSize = 0;
    m_decoding = decoding;
    if (m_kind == KIND_NONE || !m_source->SeekTo(0) || !Copy(12))
        return false;
    const bool aiff = m_kind == KIND_AIFF;
    // The 12 header bytes are still in the buffer; the next Copy overwrites them.
    m_formSize = aiff ? vsm::be::Get32(m_buffer.get() + 4) : vsm::le::Get32(m_buffer.get() + 4);
    const uint32_t soundId = aiff ? FourCC("SSND") : FourCC("DATA");
    while (m_source->GetPosition64() + 1 < m_source->GetSize64()) {
        uint32_t id, size;
        if (!ReadBigEndian32(*m_source, id) ||
            !(aiff ? ReadBigEndian32(*m_source, size) : ReadLittleEndian32(*m_source, size)))
            return false;
        const uint32_t upper = UpperFourCc(id);
        // Checked before anything of the chunk is copied, so a damaged size cannot start a long
        // copy that is bound to come up short.
        if (size > BytesLeft(*m_source))
            return false;
        if (upper != soundId && upper != FourCC("QUIB")) {
            // Steps back over the header so that it is copied unchanged with the body. The sum
            // below is widened first, as a size near 4 GiB plus 8 would wrap in 32 bits.
            m_source->SeekTo(m_source->GetPosition64() - 8);
            if (!CopyWithPad(static_cast<uint64_t>(size) + 8))
                return false;
            continue;
        }
        if (decoding != (upper == FourCC("QUIB")))
            return false;

        if (!decoding) {
            PutId(FourCC("QUIB"));
            m_quibSizeField = m_destination->GetPosition64();
            PutSize(kQuibInfoSize);
            PutId(id);
            PutSize(size);
            // The stored size still counts the two AIFF words, but the length does not: an "SSND"
            // size of 1,008 leaves 1,000 bytes to code, and decoding subtracts the same 8 again.
            if (aiff) {
                if (size < 8 || !Copy(8))
                    return false;
                *length = size - 8;
            } else {
                const unsigned char zeros[8] = {};
                Put(zeros, sizeof zeros);
                *length = size;
            }
            return !m_writeFailed;
        }

        uint32_t storedId, storedSize;
        if (size < kQuibInfoSize || !ReadBigEndian32(*m_source, storedId) ||
            !(aiff ? ReadBigEndian32(*m_source, storedSize)
                   : ReadLittleEndian32(*m_source, storedSize)))
            return false;
        // The restored chunk must be the sound chunk again; its case is kept.
        if (UpperFourCc(storedId) != soundId)
            return false;
        PutId(storedId);
        PutSize(storedSize);
        if (aiff) {
            uint32_t blockSize;
            if (storedSize < 8 || !ReadBigEndian32(*m_source, m_soundOffset) ||
                !ReadBigEndian32(*m_source, blockSize))
                return false;
            // Both words were read as big-endian, and PutSize writes big-endian for AIFF, so they
            // come back unchanged.
            PutSize(m_soundOffset);
            PutSize(blockSize);
            *restoreSize = storedSize - 8;
        } else {
            // Written as zeros; anything else is damage.
            uint32_t unused[2] = {1, 1};
            if (!ReadBigEndian32(*m_source, unused[0]) || !ReadBigEndian32(*m_source, unused[1]) ||
                unused[0] != 0 || unused[1] != 0)
                return false;
            *restoreSize = storedSize;
        }
        *length = size - kQuibInfoSize;
        return !m_writeFailed;
    }
    return false;
}

int64_t CChunkCopier::CopyTrailingChunks() {
    if (m_kind == KIND_NONE)
        return 0;
    // The form size leaves out the 8 bytes of the outer identifier and size: 1,036 belongs to a
    // file of 1,044 bytes.
    if (m_decoding && m_source->GetSize64() != int64_t{m_formSize} + 8) {
        m_readFailed = true;
        return 0;
    }
    if (const int64_t left = BytesLeft(*m_source); left > 0)
        Copy(static_cast<uint64_t>(left));
    // This is the form size only if the destination stands at its end, so a caller that went back
    // to patch a size must seek forward again first.
    return m_destination->GetPosition64() - 8;
}
