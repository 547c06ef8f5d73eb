/*
 * Computes MD5 digests with nettle. Md5Of does the hashing; the two C-style functions call it and
 * put its result, raw or as text, into a malloc block, returning null when the allocation fails.
 */
#include "foundation/Digest.h"

#include <cstdlib>
#include <cstring>
#include <nettle/md5.h>

std::array<uint8_t, 16> Md5Of(std::string_view bytes) {
    md5_ctx context;
    md5_init(&context);
    md5_update(&context, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
    std::array<uint8_t, 16> digest{};
    md5_digest(&context, digest.size(), digest.data());
    return digest;
}

unsigned char* MD5Digest(const char* text) {
    // The conversion to string_view measures the text up to its NUL, so text must not be null.
    const auto digest = Md5Of(text);
    auto* block = static_cast<unsigned char*>(std::malloc(digest.size()));
    if (block)
        std::memcpy(block, digest.data(), digest.size());
    return block;
}

char* MD5HexString(const char* text) {
    static constexpr char kFigures[] = "0123456789ABCDEF";
    const auto digest = Md5Of(text);
    auto* block = static_cast<char*>(std::malloc(33));
    if (!block)
        return nullptr;
    // The high half of a byte comes first: 0xA7 becomes A, then 7.
    for (size_t i = 0; i < digest.size(); ++i) {
        block[2 * i] = kFigures[digest[i] >> 4];
        block[2 * i + 1] = kFigures[digest[i] & 0x0F];
    }
    block[32] = '\0';
    return block;
}
