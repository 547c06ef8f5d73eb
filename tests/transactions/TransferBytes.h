#pragma once

// Bytes for the transfer tests: random file contents, and the stored form of
// an enciphered media file made independently of the upload code.
#include "foundation/Memory.h"
#include "persistence/Blowfish.h"
#include "persistence/KeyText.h"

#include <cstdint>
#include <random>
#include <string>

namespace vsm::test {

inline std::string RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator());
    return bytes;
}

// "ENCR", the plain length big-endian, then the plain bytes zero-padded to
// whole blocks and enciphered block by block with the key text's key.
inline std::string Encipher(const std::string& plain, const char* keyText) {
    uint32_t length = 0;
    uint8_t* key = KeyTextToKey(keyText, &length);
    CBlowfish cipher;
    EXPECT_EQ(CBlowfish::SetKey(&cipher, key, static_cast<int32_t>(length)), VSM_OK);
    VsmDeallocate(key);
    std::string stored = "ENCR";
    for (int shift = 24; shift >= 0; shift -= 8)
        stored.push_back(static_cast<char>((plain.size() >> shift) & 0xFF));
    std::string padded = plain;
    padded.resize((plain.size() + 7) / 8 * 8, '\0');
    for (size_t at = 0; at < padded.size(); at += 8)
        CBlowfish::EncryptBlock(&cipher, padded.data() + at);
    return stored + padded;
}

} // namespace vsm::test
