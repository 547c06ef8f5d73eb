#pragma once

#include "foundation/Fade.h"
#include "foundation/Id.h"
#include "foundation/PersistentStore.h"
#include "foundation/VsmEditRate.h"
#include "foundation/VsmTimeSignature.h"

#include <ctime>

// Stream forms of record values, built from the big-endian operators of
// CPersistentStore.

// A date-time as two 32-bit words: date = year (since 1900) << 16 | month (from
// 0) << 8 | day, time = hour << 16 | minute << 8 | second.
VSM_EXPORT void PackDateTime(const struct tm& value, uint32_t& date, uint32_t& time);
// Clears every field, then sets the six from the two words.
VSM_EXPORT void UnpackDateTime(uint32_t date, uint32_t time, struct tm& value);

VSM_EXPORT CPersistentStore& operator<<(CPersistentStore& store, const struct tm& value);
// Changes the value only when both words arrived.
VSM_EXPORT CPersistentStore& operator>>(CPersistentStore& store, struct tm& value);

// The date-time as the text "MM/DD/YYYY hh:mm:ss" in a string.
VSM_EXPORT CPersistentStore& WriteDateText(CPersistentStore& store, const struct tm& value);
// Reads the text and sets year, month, day, hour, minute and second from it; a
// text that does not parse leaves the value as it was.
VSM_EXPORT CPersistentStore& ReadDateText(CPersistentStore& store, struct tm& value);

// The date text of a date-time (what WriteDateText stores).
VSM_EXPORT std::string FormatDateText(const struct tm& value);
// Parses a date text; false (value unchanged) when it does not parse.
VSM_EXPORT bool ParseDateText(const std::string& text, struct tm& value);

class CVsmMediaFormat;
struct RenderParameters;

// An identifier as its four words d1 to d4; read back only when all arrived.
VSM_EXPORT CPersistentStore& operator<<(CPersistentStore& store, const CId& value);
VSM_EXPORT CPersistentStore& operator>>(CPersistentStore& store, CId& value);

// An identifier as its 32-character hexadecimal text in a string; a text that
// is not one leaves the value as it was.
VSM_EXPORT CPersistentStore& WriteIdHexText(CPersistentStore& store, const CId& value);
VSM_EXPORT CPersistentStore& ReadIdHexText(CPersistentStore& store, CId& value);

// A fade as the bits of its three fields, each a 32-bit word.
VSM_EXPORT CPersistentStore& operator<<(CPersistentStore& store, const Fade& value);
VSM_EXPORT CPersistentStore& operator>>(CPersistentStore& store, Fade& value);

// An edit rate as numerator, denominator and units, each a 32-bit word.
VSM_EXPORT CPersistentStore& operator<<(CPersistentStore& store, const CVsmEditRate& value);
VSM_EXPORT CPersistentStore& operator>>(CPersistentStore& store, CVsmEditRate& value);

// A time signature as numerator, denominator, clocks and 32nd notes, each a
// 16-bit word.
VSM_EXPORT CPersistentStore& operator<<(CPersistentStore& store, const CVsmTimeSignature& value);
VSM_EXPORT CPersistentStore& operator>>(CPersistentStore& store, CVsmTimeSignature& value);

// A render-parameters block or a media format as its total length L, its kind
// (four words), its value and the L - 68 bytes that follow its header. The
// readers make a new block that the caller owns, or give null (and fail the
// store) when L is below 68, the bytes it promises are not there, or there is
// no memory for it.
VSM_EXPORT CPersistentStore& operator<<(CPersistentStore& store, const RenderParameters& value);
VSM_EXPORT CPersistentStore& operator>>(CPersistentStore& store, RenderParameters*& value);
VSM_EXPORT CPersistentStore& operator<<(CPersistentStore& store, const CVsmMediaFormat& value);
VSM_EXPORT CPersistentStore& operator>>(CPersistentStore& store, CVsmMediaFormat*& value);
// The bytes such a record takes on the stream for a block of total length L:
// L - 44, since the 68-byte header in memory (where the kind is a 60-byte
// identifier image) is 24 bytes there (length, the kind's four words, value).
VSM_EXPORT uint32_t BlockRecordSize(uint32_t length);
