#pragma once

#include "foundation/VsmExtendedData.h"

// A record of the tempo kind: kind DATAKIND_VESMAR_TEMPO, length 76, five
// words whose meaning belongs to the host. Image offsets (little-endian):
//   64 first word (32) · 68 second · 70 third · 72 fourth · 74 fifth (16 each)
class VSM_EXPORT CVsmTempoData : public CVsmExtendedData {
public:
    static constexpr uint32_t kSize = 76;

    CVsmTempoData();
    CVsmTempoData(const CVsmTempoData& other) = default;
    CVsmTempoData& operator=(const CVsmTempoData& other) = default;

    int32_t m_tempo1 = 0;
    int16_t m_tempo2 = 0;
    int16_t m_tempo3 = 0;
    int16_t m_tempo4 = 0;
    int16_t m_tempo5 = 0;

    // The 76-byte image.
    void WriteImage(uint8_t* out) const;
    // Fills the record from an image; false (record unchanged) when the image
    // is shorter than 76 bytes or its length field says so.
    bool ReadImage(const uint8_t* image, size_t size);
};
