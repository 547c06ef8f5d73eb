#include "codec/RestorableSource.h"

#include "codec/ChunkIo.h"
#include "foundation/BigEndian.h"
#include "foundation/PersistentStore.h"

using vsm::be::FourCC;

namespace vsm::codec {

namespace {

// The form size in the container's byte order (AIFF big-endian, WAVE little)
// and whether the container is AIFF; false when the header cannot be read.
bool ReadFormHeader(CPersistentStore& file, uint32_t* formSize, bool* aiff) {
    uint32_t id = 0, size = 0, formType = 0;
    if (!file.SeekTo(0) || !ReadBigEndian32(file, id) || !ReadBigEndian32(file, size) ||
        !ReadBigEndian32(file, formType))
        return false;
    *aiff = UpperFourCc(formType) == FourCC("AIFF");
    *formSize = *aiff ? size : __builtin_bswap32(size);
    return true;
}

// What follows odd-sized sound data comes back only when it is nothing, or a
// zero pad byte with a chunk after it.
bool OddSoundEndComesBack(CPersistentStore& file, int64_t soundEnd) {
    const int64_t after = file.GetSize64() - soundEnd;
    if (after <= 0)
        return true;
    if (after == 1)
        return false;
    uint8_t pad = 1;
    return file.SeekTo(soundEnd) && file.Read(&pad, 1, 1) == 1 && pad == 0;
}

} // namespace

bool ComesBackWhole(CPersistentStore& file, const AudioFileFormat& format, uint32_t soundSize) {
    if (!IsCodablePcm(format) || soundSize % FrameSize(format) != 0)
        return false;
    const int64_t soundStart = file.GetPosition64();
    uint32_t formSize = 0;
    bool aiff = false;
    const bool whole = ReadFormHeader(file, &formSize, &aiff) &&
                       DescribesSoundData(format, soundSize, aiff) &&
                       int64_t{formSize} + 8 == file.GetSize64() &&
                       (!(soundSize & 1) || OddSoundEndComesBack(file, soundStart + soundSize));
    return file.SeekTo(soundStart) && whole;
}

} // namespace vsm::codec
