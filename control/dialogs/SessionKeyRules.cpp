/*
 * Computes the check value of a session key and decides which key texts are accepted and when OK
 * is enabled.
 */
#include "control/dialogs/SessionKeyRules.h"

#include "foundation/Digest.h"

#include <cctype>
#include <cstdlib>
#include <memory>

namespace vsm::dialogs {
namespace {

std::string Md5Hex(const std::string& text) {
    // The digest's text is released with free, and a null result becomes an empty string.
    const std::unique_ptr<char, decltype(&std::free)> hex(MD5HexString(text.c_str()), &std::free);
    return hex ? std::string(hex.get()) : std::string();
}

} // namespace

std::string KeyCheckValue(const std::string& key, int32_t sessionNumber) {
    // The key's hex digest is followed by the decimal session number and hashed again: for session
    // 42 the second text ends in "42". One key thus gives different values in different sessions.
    return Md5Hex(Md5Hex(key) + std::to_string(sessionNumber));
}

KeyProblem CheckKeyText(const std::string& key) {
    // Length comes first, so a text that fails both rules reports Length.
    if (key.size() < kMinKeyLength || key.size() > kMaxKeyLength)
        return KeyProblem::Length;
    for (char c : key) {
        // The cast matters: isalnum is undefined for the negative values a plain char can have.
        if (c != ' ' && !std::isalnum(static_cast<unsigned char>(c)))
            return KeyProblem::Characters;
    }
    return KeyProblem::None;
}

std::string KeyProblemText(KeyProblem problem) {
    switch (problem) {
    case KeyProblem::Length:
        return "Please enter a key between 8 and 32 characters.";
    case KeyProblem::Characters:
        return "Keys must be composed of alpha numeric characters.";
    case KeyProblem::None:
        break;
    }
    return {};
}

// Compares lengths only, so OK can be enabled while the two texts differ. A key for an existing
// session needs just one character, and no retyping when that field is hidden.
bool KeyOkEnabled(bool newKey, size_t keyLength, size_t retypedLength, bool retypeHidden) {
    if (newKey)
        return keyLength >= kMinKeyLength && retypedLength == keyLength;
    return keyLength >= 1 && (retypeHidden || retypedLength == keyLength);
}

} // namespace vsm::dialogs
