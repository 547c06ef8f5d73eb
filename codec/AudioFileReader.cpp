#include "codec/AudioFileReader.h"

#include "codec/ChunkIo.h"
#include "codec/SourceFile.h"
#include "foundation/BigEndian.h"
#include "foundation/ErrorCodes.h"
#include "foundation/ExtendedToDouble.h"
#include "foundation/LittleEndian.h"
#include "foundation/LogScope.h"
#include "foundation/PersistentFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

using vsm::be::FourCC;
using namespace vsm::codec;

namespace {

// The two containers differ in names, byte order and the format chunk.
struct Container {
    uint32_t form;        // "RIFF" / "FORM"
    uint32_t formType;    // "WAVE" / "AIFF"
    uint32_t formatChunk; // "FMT " / "COMM"
    uint32_t soundChunk;  // "DATA" / "SSND"
    bool bigEndian;
    uint32_t minFormatSize; // bytes of the format chunk that must be there
};

constexpr Container kWave = {FourCC("RIFF"), FourCC("WAVE"), FourCC("FMT "),
                             FourCC("DATA"), false,          16};
constexpr Container kAiff = {FourCC("FORM"), FourCC("AIFF"), FourCC("COMM"),
                             FourCC("SSND"), true,           18};

// The most of a "fmt " chunk that is ever looked at (WAVE_FORMAT_EXTENSIBLE).
constexpr uint32_t kFmtBytesUsed = 40;

struct Chunk {
    uint32_t id = 0; // letters raised
    uint32_t size = 0;
    int64_t dataStart = 0; // position after the size field
};

bool ReadChunkHeader(CPersistentStore& file, const Container& container, Chunk& chunk) {
    uint32_t id, size;
    if (!ReadBigEndian32(file, id))
        return false;
    if (!(container.bigEndian ? ReadBigEndian32(file, size) : ReadLittleEndian32(file, size)))
        return false;
    chunk.id = UpperFourCc(id);
    chunk.size = size;
    chunk.dataStart = file.GetPosition64();
    return true;
}

// Moves past a chunk and its pad byte; false when the chunk claims more bytes
// than the file holds.
bool SkipChunk(CPersistentStore& file, const Chunk& chunk) {
    if (chunk.size > BytesLeft(file))
        return false;
    const int64_t next = chunk.dataStart + chunk.size + (chunk.size & 1);
    return file.SeekTo(std::min(next, file.GetSize64()));
}

bool CheckForm(CPersistentStore& file, const Container& container) {
    uint32_t id, type;
    if (!file.SeekTo(0) || !ReadBigEndian32(file, id) || UpperFourCc(id) != container.form)
        return false;
    return file.SeekTo(8) && ReadBigEndian32(file, type) && UpperFourCc(type) == container.formType;
}

// Walks to the format chunk; a sound chunk before it is refused.
bool FindFormatChunk(CPersistentStore& file, const Container& container, Chunk& chunk) {
    while (file.GetPosition64() < file.GetSize64()) {
        if (!ReadChunkHeader(file, container, chunk))
            return false;
        if (chunk.id == container.formatChunk)
            return chunk.size >= container.minFormatSize && chunk.size <= BytesLeft(file);
        if (chunk.id == container.soundChunk || !SkipChunk(file, chunk))
            return false;
    }
    return false;
}

// Walks from the end of the format chunk to the sound chunk and checks that its
// data lies inside the file.
bool FindSoundChunk(CPersistentStore& file, const Container& container, const Chunk& format,
                    Chunk& chunk) {
    if (!file.SeekTo(format.dataStart + format.size))
        return false;
    while (file.GetPosition64() < file.GetSize64()) {
        if ((file.GetPosition64() & 1) && !file.SeekTo(file.GetPosition64() + 1))
            return false;
        if (!ReadChunkHeader(file, container, chunk))
            return false;
        if (chunk.id == container.soundChunk)
            return chunk.size <= BytesLeft(file);
        if (!SkipChunk(file, chunk))
            return false;
    }
    return false;
}

bool IsPcmSubFormat(const unsigned char* guid) {
    // KSDATAFORMAT_SUBTYPE_PCM: 00000001-0000-0010-8000-00AA00389B71.
    static const unsigned char kPcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                           0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    return std::memcmp(guid, kPcm, sizeof kPcm) == 0;
}

constexpr uint16_t kWaveExtensible = 0xFFFE;

// Finds "fmt " after the form header and fills the format from it.
bool ReadFmt(CPersistentStore& file, AudioFileFormat& format, Chunk& fmt) {
    if (!FindFormatChunk(file, kWave, fmt))
        return false;
    uint8_t bytes[kFmtBytesUsed] = {};
    const uint32_t used = fmt.size < kFmtBytesUsed ? fmt.size : kFmtBytesUsed;
    if (file.Read(bytes, 1, used) != used)
        return false;
    format.formatTag = vsm::le::Get16(bytes);
    format.channels = vsm::le::Get16(bytes + 2);
    format.sampleRate = vsm::le::Get32(bytes + 4);
    format.bytesPerSecond = vsm::le::Get32(bytes + 8);
    format.blockAlign = vsm::le::Get16(bytes + 12);
    format.bitsPerSample = vsm::le::Get16(bytes + 14);
    format.pcmSubFormat =
        format.formatTag == kWaveExtensible && used >= kFmtBytesUsed && IsPcmSubFormat(bytes + 24);
    return true;
}

// Finds "COMM" after the form header and fills the format from it.
bool ReadComm(CPersistentStore& file, AudioFileFormat& format, Chunk& comm) {
    if (!FindFormatChunk(file, kAiff, comm))
        return false;
    // Channels (2), frame count (4, unused), sample size (2), sample rate (10).
    uint8_t bytes[18];
    if (file.Read(bytes, 1, sizeof bytes) != sizeof bytes)
        return false;
    format.formatTag = 1;
    format.channels = vsm::be::Get16(bytes);
    format.frames = vsm::be::Get32(bytes + 2);
    format.bitsPerSample = vsm::be::Get16(bytes + 6);
    if (!ExtendedToSampleRate(bytes + 8, &format.sampleRate))
        return false;
    format.bytesPerSecond = 0;
    format.blockAlign = 0;
    return true;
}

} // namespace

namespace {

// Why a file could not be opened for reading, for the log: the host sees
// only 0x8814010F, the code of a file that is not audio.
std::string WhyNotOpened(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return std::strerror(errno);
    if (!S_ISREG(info.st_mode))
        return "not a regular file";
    return "it cannot be opened for reading";
}

} // namespace

int32_t GetAudioFileType(const std::string& path, int32_t* type) {
    const std::unique_ptr<CPersistentFile> file = OpenRegularFile(path);
    if (!file) {
        CLogScope scope(LOG_SOURCE_RNDR, "GetAudioFileType");
        VSM_LOG(LOG_LEVEL_ERROR, "No audio file at \"" << path << "\": " << WhyNotOpened(path));
        return VSM_E_INCOMPATIBLE_MEDIA;
    }
    return GetAudioFileType(*file, type);
}

int32_t GetAudioFileType(CPersistentStore& file, int32_t* type) {
    uint8_t header[12];
    if (file.Read(header, 1, sizeof header) != sizeof header)
        return VSM_E_INCOMPATIBLE_MEDIA;
    auto word = [&](int at) { return UpperFourCc(vsm::be::Get32(header + at)); };
    if (word(0) == FourCC("RIFF") && word(8) == FourCC("WAVE")) {
        *type = AUDIO_FILE_WAVE;
        return VSM_OK;
    }
    if (word(0) == FourCC("FORM") && word(8) == FourCC("AIFF")) {
        *type = AUDIO_FILE_AIFF;
        return VSM_OK;
    }
    // Sound Designer II files are not recognised on this platform.
    return VSM_E_INCOMPATIBLE_MEDIA;
}

int32_t ReadWaveFormat(vsm::codec::AudioFileFormat* format, uint32_t* soundSize,
                       CPersistentStore* file) {
    if (!format || !soundSize || !file || !CheckForm(*file, kWave))
        return VSM_E_UNKNOWN;
    Chunk fmt, data;
    if (!ReadFmt(*file, *format, fmt) || !FindSoundChunk(*file, kWave, fmt, data))
        return VSM_E_UNKNOWN;
    *soundSize = data.size;
    return VSM_OK;
}

int32_t ReadAiffFormat(vsm::codec::AudioFileFormat* format, uint32_t* soundSize,
                       CPersistentStore* file) {
    if (!format || !soundSize || !file || !CheckForm(*file, kAiff))
        return VSM_E_UNKNOWN;
    Chunk comm, ssnd;
    if (!ReadComm(*file, *format, comm) || !FindSoundChunk(*file, kAiff, comm, ssnd) ||
        ssnd.size < 8)
        return VSM_E_UNKNOWN;
    if (!file->SeekTo(ssnd.dataStart) || !ReadBigEndian32(*file, format->soundOffset) ||
        !file->SeekTo(ssnd.dataStart + 8))
        return VSM_E_UNKNOWN;
    *soundSize = ssnd.size - 8;
    return VSM_OK;
}

int32_t vsm::codec::ReadContainerFormat(AudioFileFormat* format, CPersistentStore* file) {
    if (!format || !file)
        return VSM_E_UNKNOWN;
    Chunk chunk;
    if (CheckForm(*file, kWave))
        return ReadFmt(*file, *format, chunk) ? VSM_OK : VSM_E_UNKNOWN;
    if (CheckForm(*file, kAiff))
        return ReadComm(*file, *format, chunk) ? VSM_OK : VSM_E_UNKNOWN;
    return VSM_E_UNKNOWN;
}

int32_t ReadSd2Format(vsm::codec::AudioFileFormat*, uint32_t*, const std::string&) {
    return VSM_E_MAC_ONLY_FILE;
}
