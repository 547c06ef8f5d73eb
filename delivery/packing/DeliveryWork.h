#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>

// How delivery work reports to the delivery's progress task: (progress id,
// amount, kind). The worker's callback blocks while the delivery is paused and
// returns DELIVERY_CANCELLED once it is cancelled, else VSM_OK; the work stops
// at the first code that is not VSM_OK and hands it on.
using DeliveryWorkCallback = int32_t (*)(int32_t progressId, int32_t amount, int32_t kind);

// Kinds of work: network bytes, lossless coding and zlib, counted in bytes
// (coding in bytes saved, so an amount may be negative; 0 is a tick).
enum DeliveryWorkKind : int32_t {
    WORK_KIND_NETWORK_DOWN = 0,
    WORK_KIND_NETWORK_UP = 1,
    WORK_KIND_LOSSLESS = 2,
    WORK_KIND_ZLIB = 3,
};

// The progress task of the current delivery.
inline constexpr int32_t DELIVERY_PROGRESS_ID = -4;

// How much the files of a delivery may change in size in all: a send fails
// once its source files grew by more, and an unpack refuses a spool that
// restores more than that beyond the size the delivery was announced with.
inline constexpr int64_t DELIVERY_MAX_SIZE_CHANGE = 10485760;

// The most a delivery's spool can hold: its positions and the lengths of its
// header are 32-bit. Small files travel inside it.
inline constexpr int64_t DELIVERY_MAX_SPOOL_BYTES = 2147483647;

// Result codes of the delivery's work.
inline constexpr VsmErrorType DELIVERY_CANCELLED = VsmCode(0x00040103);
// A received delivery whose receive completed, but with files left out that
// only the sender's system restores: not a failure to resume, yet the
// recipient does not have everything.
inline constexpr VsmErrorType DELIVERY_NOT_ALL_RESTORED = VsmCode(0x00040104);
inline constexpr VsmErrorType DELIVERY_ENTRY_MARKED = VsmCode(0x88140127);
inline constexpr VsmErrorType DELIVERY_BLOAT = VsmCode(0x88140128);
// A received spool that does not read as one once deciphered: it was
// enciphered under another key than the delivery's.
inline constexpr VsmErrorType DELIVERY_NOT_A_SPOOL = VsmCode(0x88140129);
// A received delivery whose downloads would pass the size it was announced
// with, by more than a send lets its files grow.
inline constexpr VsmErrorType DELIVERY_TOO_LARGE = VsmCode(0x8814012A);
// A received delivery that can never be restored as it was sent: an object's
// name would place it outside the delivery's folder.
inline constexpr VsmErrorType DELIVERY_REFUSED = VsmCode(0x8814012B);
// A send that can never go on as it was created (a file grew past what a
// delivery carries): it is given up, and nothing of it is kept to resume.
inline constexpr VsmErrorType DELIVERY_CANNOT_BE_SENT = VsmCode(0x8814012C);

// Whether coding gives up: more than 0.9 of the input is left after coding.
// The tolerance is the single-precision 0.9 (0.89999998), so a ratio of
// exactly 0.9 gives up too.
inline bool DeliveryBloatExceeded(uint64_t storedBytes, uint64_t inputBytes) {
    return inputBytes > 0 &&
           static_cast<double>(storedBytes) / static_cast<double>(inputBytes) > double{0.9f};
}
