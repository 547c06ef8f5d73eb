/*
 * Turns a record's kind and length into its fixed header image and back, without checking what it
 * reads.
 */
#include "foundation/VsmExtendedData.h"

#include "foundation/DataKinds.h"
#include "foundation/IdImage.h"
#include "foundation/LittleEndian.h"

CVsmExtendedData::CVsmExtendedData()
    : m_dataKind(DATAKIND_VESMAR_UNDEFINED), m_length(kHeaderSize) {}

CVsmExtendedData& CVsmExtendedData::operator=(const CVsmExtendedData& other) {
    if (this != &other) {
        m_dataKind = other.m_dataKind;
        m_length = other.m_length;
    }
    return *this;
}

void CVsmExtendedData::WriteHeaderImage(uint8_t* out) const {
    vsm::idimage::Write(out, m_dataKind);
    // The length fills bytes 60 to 63, lowest byte first: a bare header's 64 is stored as 40 00 00
    // 00 in hexadecimal.
    vsm::le::Put32(out + 60, m_length);
}

CVesmarId CVsmExtendedData::ReadKindImage(const uint8_t* image) {
    return vsm::idimage::Read(image);
}

uint32_t CVsmExtendedData::ReadLengthImage(const uint8_t* image) {
    return vsm::le::Get32(image + 60);
}
