#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class CPersistentStore;

// Moves the chunks around the sound chunk between an audio file and its
// compressed form. The compressed form keeps every chunk in place and puts a
// "QUIB" chunk where the sound chunk was; its 16 info bytes hold the replaced
// chunk's identifier and size (container byte order) and the AIFF offset and
// block-size words (zero in WAVE).
class CChunkCopier {
public:
    // Container kinds (not the AudioFileType numbering).
    enum Kind : int32_t { KIND_NONE = 0, KIND_AIFF = 1, KIND_WAVE = 2 };

    // Classifies the source by its form type; the source position is kept.
    // Sound Designer II files (sd2) have no container and are KIND_NONE.
    CChunkCopier(CPersistentStore* source, CPersistentStore* destination, bool sd2 = false);
    CChunkCopier(const CChunkCopier&) = delete;
    CChunkCopier& operator=(const CChunkCopier&) = delete;

    Kind GetKind() const { return m_kind; }

    // Copies the form header and every chunk up to the sound chunk, then the
    // sound chunk's header in its new form; leaves the source at the sound
    // data (encoding) or the coded stream (decoding). Sets *length to the bytes
    // to process and, when decoding, *restoreSize to the sound bytes to write
    // back. False for a container of no kind, a chunk reaching past the end of
    // the source, no sound chunk, or (decoding) a sound chunk that is not
    // "QUIB", a replaced chunk that was not "data"/"SSND" (any case) or WAVE
    // info words that are not zero, (encoding) a sound chunk that is "QUIB".
    bool CopyLeadingChunks(bool decoding, uint32_t* length, uint32_t* restoreSize);
    // The source's form size, as its header says; 0 before the header is read.
    uint32_t GetFormSize() const { return m_formSize; }
    // The restored "SSND" offset word (AIFF, decoding); 0 otherwise.
    uint32_t GetSoundOffset() const { return m_soundOffset; }

    // Where the "QUIB" chunk's size word was written when encoding: it holds a
    // placeholder until the coded stream's length is known. -1 before.
    int64_t GetQuibSizeField() const { return m_quibSizeField; }

    // Copies from the source position to its end; returns the destination
    // position minus 8 (the form size, which may be too large for its word),
    // 0 for KIND_NONE. When decoding, a source whose length is not its form
    // size plus 8 has been cut or grown (compression writes that size, and
    // refuses a source that does not hold to it): nothing is copied and
    // ReadFailed is set.
    int64_t CopyTrailingChunks();

    // Whether a write to the destination came up short.
    bool WriteFailed() const { return m_writeFailed; }
    // Whether a read of the source came up short (the copy is incomplete).
    bool ReadFailed() const { return m_readFailed; }

private:
    bool Copy(uint64_t n);
    bool CopyWithPad(uint64_t n);
    unsigned char* BufferFor(uint64_t n);
    void Put(const void* bytes, unsigned int n);
    void PutId(uint32_t id);
    void PutSize(uint32_t size);

    CPersistentStore* m_source;
    CPersistentStore* m_destination;
    Kind m_kind = KIND_NONE;
    int64_t m_quibSizeField = -1;
    // The source's form size, read when its header is copied.
    uint32_t m_formSize = 0;
    bool m_decoding = false;
    uint32_t m_soundOffset = 0;
    // Grown to the largest piece copied so far and never zero-filled: most
    // copies are a few header bytes, and a restored file's time is short
    // enough that touching 64 KiB of fresh pages for them shows.
    std::unique_ptr<unsigned char[]> m_buffer;
    size_t m_bufferSize = 0;
    bool m_writeFailed = false;
    bool m_readFailed = false;
};
