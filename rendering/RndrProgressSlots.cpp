/*
 * Keeps one callback pointer per direction in an atomic, so that one thread may set it while
 * another reads it without a lock.
 */
#include "rendering/RndrProgressSlots.h"

#include <atomic>

namespace {
std::atomic<RndrProgressCallback> s_compress{nullptr};
std::atomic<RndrProgressCallback> s_decompress{nullptr};
} // namespace

void SetRndrCompressProgressCallback(RndrProgressCallback callback) {
    s_compress = callback;
}

void SetRndrDecompressProgressCallback(RndrProgressCallback callback) {
    s_decompress = callback;
}

RndrProgressCallback GetRndrCompressProgressCallback() {
    return s_compress;
}

RndrProgressCallback GetRndrDecompressProgressCallback() {
    return s_decompress;
}
