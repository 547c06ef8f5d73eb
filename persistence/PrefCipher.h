#pragma once

#include "persistence/Blowfish.h"

#include <string>

// Texts that must not lie in the preference store in plain form (the session
// keys a user asked to remember) are kept in section "encr" as Blowfish
// ciphertext: the byte count of the plain text in decimal and a space, then
// each ciphertext byte in lower-case hexadecimal followed by a space.

// The preference section of the encrypted values and the names used in it.
inline constexpr const char* kEncryptedPrefSection = "encr";
inline constexpr const char* kTempEncryptedPrefName = "TEMP";
// The passphrase that keys the preference cipher is itself a preference (same
// section); its default is the value every existing installation used, so
// values stored before it became a setting still decrypt.
inline constexpr const char* kPrefCipherPassphraseName = "Cipher Passphrase";
inline constexpr const char* kDefaultPrefCipherPassphrase = "Vesmar 2 Keys";
// The longest plain text that can be read back.
inline constexpr size_t kMaxEncryptedPrefLength = 512;

// The process-wide preference cipher, keyed from the passphrase on first use;
// null when it cannot be keyed (the next call tries again).
CBlowfish* GetPrefCipher();

// The decrypted value of `name`; the default when the value is missing, equals
// the default, cannot be decrypted with the context, or is not a well-formed
// stored value.
std::string GetEncryptedPref(const CBlowfish* context, const std::string& name,
                             const std::string& defaultValue);
// Encrypts and stores the value; false when there is no context, the value is
// too long to be read back, or the store refuses it.
bool SetEncryptedPref(const CBlowfish* context, const std::string& name, const std::string& value);
bool DeleteEncryptedPref(const CBlowfish* context, const std::string& name);
bool DeleteTempEncryptedPref(const CBlowfish* context);

// A session key the user did not want remembered: kept in memory only.
bool SetUnsavedSessionKey(const CBlowfish* context, const std::string& key);
std::string GetUnsavedSessionKey(const CBlowfish* context);

namespace vsm::prefcipher {

// The stored text form of a value and its inverse, for the operations above;
// DecryptPrefText gives false for a text that is not a well-formed value.
std::string EncryptPrefText(const CBlowfish& context, const std::string& value);
bool DecryptPrefText(const CBlowfish& context, const std::string& stored, std::string& value);

} // namespace vsm::prefcipher
