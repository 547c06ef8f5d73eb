#pragma once

#include "foundation/IVsmSessionInfo.h"
#include "foundation/VesmarId.h"
#include "platform/Export.h"

#include <cstddef>
#include <cstdint>
#include <ctime>

// The data of one session. It travels between the two processes as an 816-byte
// record inside a message block, in the machine's byte order (little-endian):
//   0 project id · 4 project name [51] · 56 session id · 60 session name [129]
//   192 parent session id · 196 top parent session id · 200 sample rate
//   204 bit depth · 208 interleaving · 212 application id [60] · 272 creator
//   id [60] · 332 creator name [51] · 383 project creator name [51]
//   436 creation date [36] · 472 last modification date [36] · 508 session
//   notes [251] · 760 total size · 768 source · 776 lossless · 784 standard
//   792 preview media sizes (64-bit each) · 800 permission level · 804 custom
//   info size · 808 custom info pointer (0, meaningless elsewhere) · 812 padding
// Identifiers take the 60-byte form of IdImage.h; a date is nine 32-bit
// fields: second, minute, hour, day, month (0-11), years since 1900, weekday,
// day of year, daylight flag. Texts are terminated within their arrays.
struct VSM_EXPORT SessionInfoData {
    static constexpr size_t kImageSize = 816;
    static constexpr size_t kProjectNameCapacity = 51;
    static constexpr size_t kSessionNameCapacity = 129;
    static constexpr size_t kUserNameCapacity = 51;
    static constexpr size_t kNotesCapacity = 251;

    int32_t projectId = 0;
    char projectName[kProjectNameCapacity] = {};
    int32_t sessionId = 0;
    char sessionName[kSessionNameCapacity] = {};
    int32_t parentSessionId = 0;
    int32_t topParentSessionId = 0;
    SampleRateType sampleRate = 0;
    BitDepthType bitDepth = 0;
    InterleavingType interleaving = 0;
    CVesmarId applicationId{0, 0, 0, 0};
    CVesmarId creatorId{0, 0, 0, 0};
    char creatorName[kUserNameCapacity] = {};
    char projectCreatorName[kUserNameCapacity] = {};
    std::tm creationDate{};
    std::tm lastModDate{};
    char sessionNotes[kNotesCapacity] = {};
    int64_t totalSize = 0;
    int64_t sourceMediaSize = 0;
    int64_t losslessMediaSize = 0;
    int64_t standardMediaSize = 0;
    int64_t previewMediaSize = 0;
    PermissionLevel permissionLevel = 0;

    // Writes the record with the given custom-info size (the pointer word is
    // written as 0). out holds kImageSize bytes.
    void WriteImage(uint8_t* out, int32_t customInfoSize) const;
    // Reads every field but the custom-info size and pointer, which belong to
    // the receiving object; false (nothing changed) for fewer than 816 bytes.
    bool ReadImage(const uint8_t* image, size_t size);
};
