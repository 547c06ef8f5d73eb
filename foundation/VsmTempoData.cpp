/*
 * Converts a tempo record to and from its little-endian image, the shared header first and the
 * five words at fixed offsets after it.
 */
#include "foundation/VsmTempoData.h"

#include "foundation/DataKinds.h"
#include "foundation/LittleEndian.h"

CVsmTempoData::CVsmTempoData() : CVsmExtendedData(DATAKIND_VESMAR_TEMPO, kSize) {}

void CVsmTempoData::WriteImage(uint8_t* out) const {
    WriteHeaderImage(out);
    // The unsigned casts keep the bits, so a negative word survives the round trip: -1 in 16 bits
    // is written as 0xFFFF.
    vsm::le::Put32(out + 64, static_cast<uint32_t>(m_tempo1));
    vsm::le::Put16(out + 68, static_cast<uint16_t>(m_tempo2));
    vsm::le::Put16(out + 70, static_cast<uint16_t>(m_tempo3));
    vsm::le::Put16(out + 72, static_cast<uint16_t>(m_tempo4));
    vsm::le::Put16(out + 74, static_cast<uint16_t>(m_tempo5));
}

bool CVsmTempoData::ReadImage(const uint8_t* image, size_t size) {
    // The size is tested first, because the length field can be read only from a complete header.
    if (!image || size < kSize || ReadLengthImage(image) < kSize)
        return false;
    SetDataKind(ReadKindImage(image));
    SetLength(ReadLengthImage(image));
    m_tempo1 = static_cast<int32_t>(vsm::le::Get32(image + 64));
    m_tempo2 = static_cast<int16_t>(vsm::le::Get16(image + 68));
    m_tempo3 = static_cast<int16_t>(vsm::le::Get16(image + 70));
    m_tempo4 = static_cast<int16_t>(vsm::le::Get16(image + 72));
    m_tempo5 = static_cast<int16_t>(vsm::le::Get16(image + 74));
    return true;
}
