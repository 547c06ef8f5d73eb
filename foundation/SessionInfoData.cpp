/*
 * Converts a session's data to and from its fixed 816-byte record. WriteImage and ReadImage walk
 * the same offsets in the same order, using small helpers for texts, dates and 32-bit numbers, so
 * a change to one side must be made on the other. The custom-info size is handled apart: the
 * writer takes it as an argument and the reader leaves it alone.
 */
#include "foundation/SessionInfoData.h"

#include "foundation/FixedText.h"
#include "foundation/IdImage.h"
#include "foundation/LittleEndian.h"

#include <cstring>

namespace {

void PutText(uint8_t* out, const char* text, size_t capacity) {
    std::memset(out, 0, capacity);
    // The length stops at capacity - 1, so a 51-byte field takes at most 50 characters and keeps
    // room for its terminator.
    vsm::fixedtext::Store(reinterpret_cast<char*>(out), capacity, text,
                          strnlen(text, capacity - 1));
}

void GetText(char* field, const uint8_t* in, size_t capacity) {
    const char* text = reinterpret_cast<const char*>(in);
    // The bytes come from outside and may lack a terminator; strnlen keeps the scan within the
    // field.
    vsm::fixedtext::Store(field, capacity, text, strnlen(text, capacity - 1));
}

void PutDate(uint8_t* out, const std::tm& date) {
    // This order is the record's layout and must match GetDate: tm_min is field 1 at byte 4,
    // tm_year field 5 at byte 20.
    const int fields[] = {date.tm_sec,  date.tm_min,  date.tm_hour, date.tm_mday, date.tm_mon,
                          date.tm_year, date.tm_wday, date.tm_yday, date.tm_isdst};
    for (int i = 0; i < 9; ++i)
        vsm::le::Put32(out + 4 * i, static_cast<uint32_t>(fields[i]));
}

std::tm GetDate(const uint8_t* in) {
    // Zeroes members that some platforms add to std::tm and the record does not carry.
    std::tm date{};
    int* fields[] = {&date.tm_sec,  &date.tm_min,  &date.tm_hour, &date.tm_mday, &date.tm_mon,
                     &date.tm_year, &date.tm_wday, &date.tm_yday, &date.tm_isdst};
    for (int i = 0; i < 9; ++i)
        *fields[i] = static_cast<int32_t>(vsm::le::Get32(in + 4 * i));
    return date;
}

void Put32(uint8_t* out, int32_t value) {
    vsm::le::Put32(out, static_cast<uint32_t>(value));
}

int32_t Get32(const uint8_t* in) {
    return static_cast<int32_t>(vsm::le::Get32(in));
}

} // namespace

void SessionInfoData::WriteImage(uint8_t* out, int32_t customInfoSize) const {
    // Clears the bytes no field covers, such as byte 55 (the project name ends at 4 + 51), bytes
    // 434 and 435 before the creation date, and the pointer word and padding from 808 on.
    std::memset(out, 0, kImageSize);
    Put32(out + 0, projectId);
    PutText(out + 4, projectName, kProjectNameCapacity);
    Put32(out + 56, sessionId);
    PutText(out + 60, sessionName, kSessionNameCapacity);
    Put32(out + 192, parentSessionId);
    Put32(out + 196, topParentSessionId);
    Put32(out + 200, sampleRate);
    Put32(out + 204, bitDepth);
    Put32(out + 208, interleaving);
    vsm::idimage::Write(out + 212, applicationId);
    vsm::idimage::Write(out + 272, creatorId);
    PutText(out + 332, creatorName, kUserNameCapacity);
    PutText(out + 383, projectCreatorName, kUserNameCapacity);
    PutDate(out + 436, creationDate);
    PutDate(out + 472, lastModDate);
    PutText(out + 508, sessionNotes, kNotesCapacity);
    vsm::le::Put64(out + 760, static_cast<uint64_t>(totalSize));
    vsm::le::Put64(out + 768, static_cast<uint64_t>(sourceMediaSize));
    vsm::le::Put64(out + 776, static_cast<uint64_t>(losslessMediaSize));
    vsm::le::Put64(out + 784, static_cast<uint64_t>(standardMediaSize));
    vsm::le::Put64(out + 792, static_cast<uint64_t>(previewMediaSize));
    Put32(out + 800, permissionLevel);
    Put32(out + 804, customInfoSize);
}

bool SessionInfoData::ReadImage(const uint8_t* image, size_t size) {
    // Tested before the first assignment, so a refused image leaves the object as it was.
    if (!image || size < kImageSize)
        return false;
    projectId = Get32(image + 0);
    GetText(projectName, image + 4, kProjectNameCapacity);
    sessionId = Get32(image + 56);
    GetText(sessionName, image + 60, kSessionNameCapacity);
    parentSessionId = Get32(image + 192);
    topParentSessionId = Get32(image + 196);
    sampleRate = Get32(image + 200);
    bitDepth = Get32(image + 204);
    interleaving = Get32(image + 208);
    applicationId = vsm::idimage::Read(image + 212);
    creatorId = vsm::idimage::Read(image + 272);
    GetText(creatorName, image + 332, kUserNameCapacity);
    GetText(projectCreatorName, image + 383, kUserNameCapacity);
    creationDate = GetDate(image + 436);
    lastModDate = GetDate(image + 472);
    GetText(sessionNotes, image + 508, kNotesCapacity);
    totalSize = static_cast<int64_t>(vsm::le::Get64(image + 760));
    sourceMediaSize = static_cast<int64_t>(vsm::le::Get64(image + 768));
    losslessMediaSize = static_cast<int64_t>(vsm::le::Get64(image + 776));
    standardMediaSize = static_cast<int64_t>(vsm::le::Get64(image + 784));
    previewMediaSize = static_cast<int64_t>(vsm::le::Get64(image + 792));
    // Reading ends here; the size at 804 and the pointer at 808 are left to the receiving object.
    permissionLevel = Get32(image + 800);
    return true;
}
