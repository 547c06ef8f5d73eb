#pragma once

#include "foundation/VsmMediaFormat.h"

// The format of audio media: the fields of a WAVE file's PCM format chunk,
// kind DATAKIND_VESMAR_AUDIO, length 92. Offsets in the image:
//   68 channels (16) · 72 sample rate (32) · 76 bits per sample (16)
//   80 reserved (32) · 84 bytes per second (32) · 88 block align (16)
class VSM_EXPORT CVsmAudioFormat : public CVsmMediaFormat {
public:
    static constexpr uint32_t kSize = 92;

    CVsmAudioFormat();
    CVsmAudioFormat(const CVsmAudioFormat& other);
    CVsmAudioFormat& operator=(const CVsmAudioFormat& other);

    // A zero-filled audio format of size bytes (at least 92), null otherwise or
    // when memory runs out; released with CVsmMediaFormat::Delete.
    static CVsmAudioFormat* New(uint32_t size);

    uint16_t GetChannels() const { return FieldU16(0); }
    void SetChannels(uint16_t value) { SetFieldU16(0, value); }
    uint32_t GetSampleRate() const { return FieldU32(4); }
    void SetSampleRate(uint32_t value) { SetFieldU32(4, value); }
    uint16_t GetBitsPerSample() const { return FieldU16(8); }
    void SetBitsPerSample(uint16_t value) { SetFieldU16(8, value); }
    uint32_t GetReserved() const { return FieldU32(12); }
    void SetReserved(uint32_t value) { SetFieldU32(12, value); }
    uint32_t GetBytesPerSecond() const { return FieldU32(16); }
    void SetBytesPerSecond(uint32_t value) { SetFieldU32(16, value); }
    uint16_t GetBlockAlign() const { return FieldU16(20); }
    void SetBlockAlign(uint16_t value) { SetFieldU16(20, value); }

private:
    static constexpr uint32_t kFieldBytes = kSize - kFormatHeaderSize;
    uint8_t m_fields[kFieldBytes] = {};
};
