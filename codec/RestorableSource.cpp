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

// What follows odd-sized sound data: its pad byte, and whether that ends the
// file. False when it cannot be read.
bool ReadPad(CPersistentStore& file, int64_t soundEnd, SourceEnding* ending) {
    const int64_t after = file.GetSize64() - soundEnd;
    if (after <= 0)
        return true;
    ending->padEndsFile = after == 1;
    return file.SeekTo(soundEnd) && file.Read(&ending->pad, 1, 1) == 1;
}

const char* Refusal(CPersistentStore& file, const AudioFileFormat& format, uint32_t soundSize,
                    SourceCheck* check) {
    if (!IsCodablePcm(format))
        return "its samples are not 8-, 16- or 24-bit integer PCM";
    const int64_t soundStart = file.GetPosition64();
    bool aiff = false;
    if (!ReadFormHeader(file, &check->ending.formSize, &aiff))
        return "its form header cannot be read";
    if (!DescribesSoundData(format, soundSize, aiff))
        return aiff ? "its frame count does not match its sound data"
                    : "its block align is not one frame";
    if (!aiff && soundSize % FrameSize(format) != 0)
        return "its sound data is not a whole number of frames";
    // Its compressed form and the restored file must be described by 32-bit
    // sizes too.
    if (file.GetSize64() - 8 > kMaxFormSize)
        return "it is too long for the 32-bit sizes of its container";
    if ((soundSize & 1) && !ReadPad(file, soundStart + soundSize, &check->ending))
        return "the byte after its sound data cannot be read";
    check->endingRecorded = int64_t{check->ending.formSize} + 8 != file.GetSize64() ||
                            check->ending.padEndsFile || check->ending.pad != 0;
    return nullptr;
}

} // namespace

SourceCheck CheckSource(CPersistentStore& file, const AudioFileFormat& format, uint32_t soundSize) {
    SourceCheck check;
    const int64_t soundStart = file.GetPosition64();
    check.refusal = Refusal(file, format, soundSize, &check);
    if (!file.SeekTo(soundStart) && !check.refusal)
        check.refusal = "it cannot be read";
    return check;
}

bool ComesBackWhole(CPersistentStore& file, const AudioFileFormat& format, uint32_t soundSize) {
    const SourceCheck check = CheckSource(file, format, soundSize);
    return !check.refusal && !check.endingRecorded && soundSize % FrameSize(format) == 0 &&
           format.bytesPerSecond ==
               static_cast<uint32_t>(uint64_t{format.sampleRate} * format.blockAlign);
}

} // namespace vsm::codec
