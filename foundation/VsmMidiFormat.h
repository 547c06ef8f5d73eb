#pragma once

#include "foundation/VsmMediaFormat.h"

// The format of MIDI media: kind DATAKIND_VESMAR_MIDI, length 72, one 16-bit
// format value at offset 68.
class VSM_EXPORT CVsmMidiFormat : public CVsmMediaFormat {
public:
    static constexpr uint32_t kSize = 72;

    CVsmMidiFormat();
    CVsmMidiFormat(const CVsmMidiFormat& other);
    CVsmMidiFormat& operator=(const CVsmMidiFormat& other);

    // A zero-filled MIDI format of size bytes (at least 72), null otherwise or
    // when memory runs out; released with CVsmMediaFormat::Delete.
    static CVsmMidiFormat* New(uint32_t size);

    uint16_t GetMidiFormat() const { return FieldU16(0); }
    void SetMidiFormat(uint16_t value) { SetFieldU16(0, value); }

private:
    static constexpr uint32_t kFieldBytes = kSize - kFormatHeaderSize;
    uint8_t m_fields[kFieldBytes] = {};
};
