#pragma once

// The stored form of an enciphered media file, made independently of the
// upload: "ENCR", the plain length (32-bit, big-endian), then the plain bytes
// padded with zeros to whole blocks, each block enciphered with the key the
// key text gives.
#include "foundation/Memory.h"
#include "persistence/Blowfish.h"
#include "persistence/KeyText.h"

#include <string>

namespace vsm::test {

inline std::string EncipherStored(const std::string& plain, const std::string& keyText) {
    uint32_t length = 0;
    uint8_t* key = KeyTextToKey(keyText, &length);
    CBlowfish cipher;
    CBlowfish::SetKey(&cipher, key, static_cast<int32_t>(length));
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
