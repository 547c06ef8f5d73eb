/*
 * Makes, copies and serialises media-format records that exist in two shapes. A value object keeps
 * its kind data in the derived class's own fields, while a block made through NewBlock keeps them
 * right behind the object. Both reach the bytes through m_kindData and m_kindCapacity, so the
 * field accessors and the image code need not know the shape. NewFromImage and Copy let NewOfKind
 * choose class and size, then fill the block. The length states what the record claims to be, the
 * capacity what is really held, and copying and writing are bounded by both.
 */
#include "foundation/VsmMediaFormat.h"

#include "foundation/DataKinds.h"
#include "foundation/IdImage.h"
#include "foundation/LittleEndian.h"
#include "foundation/Memory.h"
#include "foundation/VsmAudioFormat.h"
#include "foundation/VsmMidiFormat.h"

#include <algorithm>
#include <cstring>
#include <new>

CVsmMediaFormat::CVsmMediaFormat()
    : CVsmExtendedData(DATAKIND_VESMAR_UNDEFINED, kFormatHeaderSize) {}

CVsmMediaFormat::CVsmMediaFormat(const CVesmarId& kind, uint32_t length, uint8_t* storage,
                                 uint32_t storageSize)
    : CVsmExtendedData(kind, length), m_kindData(storage), m_kindCapacity(storageSize) {}

// Takes kind and value but no kind data: the new object has capacity 0, so its length is 68 even
// when other is longer.
CVsmMediaFormat::CVsmMediaFormat(const CVsmMediaFormat& other)
    : CVsmExtendedData(other.GetDataKind(), kFormatHeaderSize), m_value(other.m_value) {}

CVsmMediaFormat& CVsmMediaFormat::operator=(const CVsmMediaFormat& other) {
    CopyDeclared(other, 0);
    return *this;
}

void CVsmMediaFormat::CopyDeclared(const CVsmMediaFormat& other, uint32_t fieldBytes) {
    if (this == &other)
        return;
    SetDataKind(other.GetDataKind());
    m_value = other.m_value;
    // The smallest of the three keeps the copy inside both objects. With a capacity of 0 the data
    // pointer may be null, and memcpy is then skipped.
    const uint32_t copied = std::min({fieldBytes, m_kindCapacity, other.m_kindCapacity});
    if (copied > 0)
        std::memcpy(m_kindData, other.m_kindData, copied);
    // A 72-byte MIDI value assigned from a 100-byte block gets min(100, 68 + 4) = 72, so its
    // length does not promise bytes it lacks.
    SetLength(std::min(other.GetLength(), kFormatHeaderSize + m_kindCapacity));
}

// Offsets count from the start of the kind data, so 0 here is image offset 68. The bound is the
// capacity: a 70-byte record holds 2 bytes, and a 32-bit field at 0 reads as 0.
uint32_t CVsmMediaFormat::FieldU32(uint32_t offset) const {
    return offset + 4 <= m_kindCapacity ? vsm::le::Get32(m_kindData + offset) : 0;
}

uint16_t CVsmMediaFormat::FieldU16(uint32_t offset) const {
    return offset + 2 <= m_kindCapacity ? vsm::le::Get16(m_kindData + offset) : 0;
}

void CVsmMediaFormat::SetFieldU32(uint32_t offset, uint32_t value) {
    if (offset + 4 <= m_kindCapacity)
        vsm::le::Put32(m_kindData + offset, value);
}

void CVsmMediaFormat::SetFieldU16(uint32_t offset, uint16_t value) {
    if (offset + 2 <= m_kindCapacity)
        vsm::le::Put16(m_kindData + offset, value);
}

// The object first, its kind data right after it, all in one zero-filled block.
template <class T> T* CVsmMediaFormat::NewBlock(uint32_t size, uint32_t minimum) {
    constexpr uint32_t kLimit = 0x7FFFFFFF - sizeof(T);
    // The minimum is at least 68 in every call, so the subtraction after it cannot wrap. The limit
    // keeps object plus data within the int32_t that VsmAllocate takes.
    if (size < minimum || size - kFormatHeaderSize > kLimit)
        return nullptr;
    const uint32_t dataSize = size - kFormatHeaderSize;
    void* block = VsmAllocate(static_cast<int32_t>(sizeof(T) + dataSize));
    if (!block)
        return nullptr;
    // The constructor of a derived class points m_kindData at its own m_fields and sets its fixed
    // length. Pointer, capacity and length must therefore be set after it, to refer to the tail of
    // the block.
    T* format = new (block) T();
    format->m_kindData = static_cast<uint8_t*>(block) + sizeof(T);
    format->m_kindCapacity = dataSize;
    format->SetLength(size);
    return format;
}

CVsmMediaFormat* CVsmMediaFormat::New(uint32_t size) {
    return NewBlock<CVsmMediaFormat>(size, kFormatHeaderSize);
}

CVsmAudioFormat* CVsmAudioFormat::New(uint32_t size) {
    return NewBlock<CVsmAudioFormat>(size, kSize);
}

CVsmMidiFormat* CVsmMidiFormat::New(uint32_t size) {
    return NewBlock<CVsmMidiFormat>(size, kSize);
}

CVsmMediaFormat* CVsmMediaFormat::NewOfKind(const CVesmarId& kind, uint32_t size) {
    // The class follows the kind even for a record too short for the class's
    // fields (those then read as 0), so a caller may always cast by kind.
    CVsmMediaFormat* format = nullptr;
    if (kind == DATAKIND_VESMAR_AUDIO)
        format = NewBlock<CVsmAudioFormat>(size, kFormatHeaderSize);
    else if (kind == DATAKIND_VESMAR_MIDI)
        format = NewBlock<CVsmMidiFormat>(size, kFormatHeaderSize);
    else
        format = New(size);
    // The constructors set their class's own kind, undefined for the plain format, so the
    // requested kind is put in last.
    if (format)
        format->SetDataKind(kind);
    return format;
}

CVsmMediaFormat* CVsmMediaFormat::Copy(const CVsmMediaFormat* source) {
    if (!source)
        return nullptr;
    CVsmMediaFormat* copy = NewOfKind(source->GetDataKind(), source->GetLength());
    if (!copy)
        return nullptr;
    copy->m_value = source->m_value;
    // The length may exceed what the source holds; bytes past its capacity stay zero in the new
    // block.
    const uint32_t bytes = std::min(source->GetKindDataSize(), source->m_kindCapacity);
    if (bytes > 0)
        std::memcpy(copy->m_kindData, source->m_kindData, bytes);
    return copy;
}

// Takes blocks only, not value objects: the object lies at the start of its block, so its address
// is the one to release.
void CVsmMediaFormat::Delete(CVsmMediaFormat*& format) {
    if (!format)
        return;
    // The derived classes add nothing to destroy; the kind is all there is.
    format->~CVsmMediaFormat();
    VsmDeallocate(format);
    format = nullptr;
}

bool CVsmMediaFormat::WriteImage(uint8_t* out, size_t size) const {
    const uint32_t length = GetLength();
    if (size < length || length < kFormatHeaderSize)
        return false;
    WriteHeaderImage(out);
    // The cast keeps the bits, so an unset value of -1 is written as 0xFFFFFFFF and NewFromImage
    // turns it back into -1.
    vsm::le::Put32(out + 64, static_cast<uint32_t>(m_value));
    const uint32_t dataSize = length - kFormatHeaderSize;
    // The image always has the stated length: with length 100 and 4 bytes held, 4 are copied and
    // 28 zeros follow.
    const uint32_t held = std::min(dataSize, m_kindCapacity);
    if (held > 0)
        std::memcpy(out + kFormatHeaderSize, m_kindData, held);
    std::memset(out + kFormatHeaderSize + held, 0, dataSize - held);
    return true;
}

CVsmMediaFormat* CVsmMediaFormat::NewFromImage(const uint8_t* image, size_t size) {
    if (!image || size < kFormatHeaderSize)
        return nullptr;
    // Bytes after the stated length are ignored: an 80-byte buffer with length 72 yields a 72-byte
    // format. The new block's capacity is length - 68, exactly what is copied below.
    const uint32_t length = ReadLengthImage(image);
    if (length < kFormatHeaderSize || length > size)
        return nullptr;
    CVsmMediaFormat* format = NewOfKind(ReadKindImage(image), length);
    if (!format)
        return nullptr;
    format->m_value = static_cast<int32_t>(vsm::le::Get32(image + 64));
    if (length > kFormatHeaderSize)
        std::memcpy(format->m_kindData, image + kFormatHeaderSize, length - kFormatHeaderSize);
    return format;
}

CVsmAudioFormat::CVsmAudioFormat()
    : CVsmMediaFormat(DATAKIND_VESMAR_AUDIO, kSize, m_fields, kFieldBytes) {}

// Builds the base over this object's m_fields instead of copying it, which would leave no kind
// data attached. The copy waits for the body because m_fields is initialised, to zeros, only after
// the base.
CVsmAudioFormat::CVsmAudioFormat(const CVsmAudioFormat& other)
    : CVsmMediaFormat(DATAKIND_VESMAR_AUDIO, kSize, m_fields, kFieldBytes) {
    CopyDeclared(other, kFieldBytes);
}

CVsmAudioFormat& CVsmAudioFormat::operator=(const CVsmAudioFormat& other) {
    CopyDeclared(other, kFieldBytes);
    return *this;
}

CVsmMidiFormat::CVsmMidiFormat()
    : CVsmMediaFormat(DATAKIND_VESMAR_MIDI, kSize, m_fields, kFieldBytes) {}

// Follows the audio copy constructor: storage is attached first, and the fields are copied once
// m_fields exists.
CVsmMidiFormat::CVsmMidiFormat(const CVsmMidiFormat& other)
    : CVsmMediaFormat(DATAKIND_VESMAR_MIDI, kSize, m_fields, kFieldBytes) {
    CopyDeclared(other, kFieldBytes);
}

CVsmMidiFormat& CVsmMidiFormat::operator=(const CVsmMidiFormat& other) {
    CopyDeclared(other, kFieldBytes);
    return *this;
}
