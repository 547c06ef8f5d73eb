#pragma once

#include "foundation/ErrorCodes.h"

#include <nettle/blowfish.h>

#include <cstddef>
#include <cstdint>

// A Blowfish cipher context (16 rounds, 8-byte blocks whose halves are read and
// written big-endian). The session keys of media transfers, the delivery keys
// and the encrypted preference values all go through it. Contexts are not
// shared between threads: each transfer keys its own.
class CBlowfish {
public:
    static constexpr int32_t kBlockSize = 8;

    // Runs the key schedule on the key bytes: VSM_OK; VSM_E_UNKNOWN, the
    // context left as it was, when the length is below 8 or not a multiple
    // of 4. Only the first 72 bytes of a longer key count.
    [[nodiscard]] static int32_t SetKey(CBlowfish* context, const void* key, int32_t length);
    // Encipher or decipher one 8-byte block in place.
    static void EncryptBlock(const CBlowfish* context, void* block);
    static void DecryptBlock(const CBlowfish* context, void* block);
    // The same for a run of size bytes (a multiple of 8), block by block: one
    // call for the run, at the library's own speed.
    static void EncryptBlocks(const CBlowfish* context, void* blocks, size_t size);
    static void DecryptBlocks(const CBlowfish* context, void* blocks, size_t size);

    CBlowfish() = default;
    // The key schedule is key material: it is wiped when the context goes.
    ~CBlowfish();
    CBlowfish(const CBlowfish&) = default;
    CBlowfish& operator=(const CBlowfish&) = default;

private:
    blowfish_ctx m_context{};
};
