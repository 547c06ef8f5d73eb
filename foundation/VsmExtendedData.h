#pragma once

#include "foundation/VesmarId.h"
#include "platform/Export.h"

#include <cstddef>
#include <cstdint>

// The header every typed record of the public interface begins with: the kind
// of data (a DATAKIND_ constant) and the record's total length in bytes.
//
// Records cross processes and files as byte images at fixed offsets, written
// and read by the image functions here, never as a copy of the object:
//   0   60  data kind (identifier image, see IdImage.h)
//   60   4  total length, little-endian
class VSM_EXPORT CVsmExtendedData {
public:
    static constexpr uint32_t kHeaderSize = 64;

    // Kind DATAKIND_VESMAR_UNDEFINED, length 64.
    CVsmExtendedData();
    CVsmExtendedData(const CVsmExtendedData& other) = default;
    CVsmExtendedData& operator=(const CVsmExtendedData& other);

    const CVesmarId& GetDataKind() const { return m_dataKind; }
    void SetDataKind(const CVesmarId& kind) { m_dataKind = kind; }
    uint32_t GetLength() const { return m_length; }

    // The 64-byte header image.
    void WriteHeaderImage(uint8_t* out) const;
    // Kind and length from a header image (at least 64 bytes).
    static CVesmarId ReadKindImage(const uint8_t* image);
    static uint32_t ReadLengthImage(const uint8_t* image);

protected:
    CVsmExtendedData(const CVesmarId& kind, uint32_t length) : m_dataKind(kind), m_length(length) {}
    void SetLength(uint32_t length) { m_length = length; }

private:
    CVesmarId m_dataKind;
    uint32_t m_length;
};
