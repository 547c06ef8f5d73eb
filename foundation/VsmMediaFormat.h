#pragma once

#include "foundation/VsmExtendedData.h"

// The format of media held by assets and renderings: the extended-data header,
// one 32-bit value, then the kind's own data. Image layout (little-endian):
//   0   64  header (kind, total length)
//   64   4  value, -1 when not set
//   68  ..  kind data, length - 68 bytes, kept as they lie
//
// Whole formats are blocks: made with New (or the derived classes' New) at their
// full length, duplicated with Copy and released with Delete; every block comes
// from VsmAllocate, so Delete releases all of them. A format copied by value
// carries only what its class declares, and its length says no more than that.
class VSM_EXPORT CVsmMediaFormat : public CVsmExtendedData {
public:
    static constexpr uint32_t kFormatHeaderSize = 68;

    // Kind DATAKIND_VESMAR_UNDEFINED, length 68, value -1.
    CVsmMediaFormat();
    CVsmMediaFormat(const CVsmMediaFormat& other);
    CVsmMediaFormat& operator=(const CVsmMediaFormat& other);

    int32_t GetValue() const { return m_value; }
    void SetValue(int32_t value) { m_value = value; }

    // The bytes after the 68-byte header: GetLength() - 68 of them.
    uint8_t* GetKindData() { return m_kindData; }
    const uint8_t* GetKindData() const { return m_kindData; }
    uint32_t GetKindDataSize() const { return GetLength() - kFormatHeaderSize; }

    // A default format in a zero-filled block of size bytes (length = size);
    // null for a size below 68 or when memory runs out.
    static CVsmMediaFormat* New(uint32_t size);
    // A block of size bytes of the class the kind names (audio, MIDI, else the
    // plain media format) with that kind; null as for New. The readers of
    // stored and received formats use it. A format made here, by Copy or by
    // NewFromImage may be cast to the class its kind names; fields beyond a
    // short record read as 0 and are not written.
    static CVsmMediaFormat* NewOfKind(const CVesmarId& kind, uint32_t size);
    // A new block equal byte for byte to source, of the class its kind names;
    // null for a null source or when memory runs out.
    static CVsmMediaFormat* Copy(const CVsmMediaFormat* source);
    // Releases a block of New, NewOfKind, Copy or a derived New and clears the
    // pointer; null does nothing.
    static void Delete(CVsmMediaFormat*& format);

    // Writes the whole image (GetLength() bytes); false when size is smaller.
    bool WriteImage(uint8_t* out, size_t size) const;
    // A new block from an image; null when the image is shorter than its
    // length field says or that field is below 68.
    static CVsmMediaFormat* NewFromImage(const uint8_t* image, size_t size);

protected:
    CVsmMediaFormat(const CVesmarId& kind, uint32_t length, uint8_t* storage, uint32_t storageSize);
    // Copies the header and the first fieldBytes of kind data from other; the
    // length is kept within what this object can hold.
    void CopyDeclared(const CVsmMediaFormat& other, uint32_t fieldBytes);
    uint32_t FieldU32(uint32_t offset) const;
    uint16_t FieldU16(uint32_t offset) const;
    void SetFieldU32(uint32_t offset, uint32_t value);
    void SetFieldU16(uint32_t offset, uint16_t value);

    template <class T> static T* NewBlock(uint32_t size, uint32_t minimum);

private:
    int32_t m_value = -1;
    // Where the kind data lies: the derived class's own fields for a value,
    // the rest of the block for a block. Never copied from another object.
    uint8_t* m_kindData = nullptr;
    uint32_t m_kindCapacity = 0;
};
