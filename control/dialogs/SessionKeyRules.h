#pragma once

#include <cstdint>
#include <string>

// What a session key must be and how the server checks it without knowing it.
namespace vsm::dialogs {

inline constexpr size_t kMinKeyLength = 8;
inline constexpr size_t kMaxKeyLength = 32;
// The session key the key dialog leaves when the user gave none.
inline constexpr const char* kCancelledKey = "CANCEL";

// The MD5 hex text (upper case) of the MD5 hex text of the key followed by the
// session number in decimal: what the server keeps for an encrypted session.
std::string KeyCheckValue(const std::string& key, int32_t sessionNumber);

enum class KeyProblem { None, Length, Characters };
// Length is checked before the characters; letters, numerals and spaces only.
KeyProblem CheckKeyText(const std::string& key);
std::string KeyProblemText(KeyProblem problem);

// Whether the key dialog's OK is available: a new key needs at least the
// shortest length, typed twice alike; an existing session's key needs a
// character, typed twice alike unless the second field is hidden.
bool KeyOkEnabled(bool newKey, size_t keyLength, size_t retypedLength, bool retypeHidden);

} // namespace vsm::dialogs
