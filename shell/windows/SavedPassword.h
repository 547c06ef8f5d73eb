#pragma once

#include <optional>
#include <string>

class CPreferences;

// The password the Connect dialog keeps for the next logon. The stored text
// holds two bytes per password byte: the byte plus the key's byte at the same
// stored position (modulo 256), then a filler of 1. That only keeps the
// password from being read at a glance, so the text lives in a file of its
// own that only the user may read, never in the preference database that
// other processes share.
namespace vsm::shell {

// The key's default; a key of 120 bytes scrambles passwords of up to 60.
extern const char kDefaultScrambleKey[];
inline constexpr char kLogonSection[] = "Logon";
inline constexpr char kLogonUserKey[] = "UserID";
inline constexpr char kScrambleKeyKey[] = "Scramble Key";
// The password file in the per-user folder.
inline constexpr char kPasswordFileName[] = "logon-password";

// The key in use: the preference "Logon"/"Scramble Key", else the default.
std::string ScrambleKey(CPreferences* preferences);

// Nothing when the password is longer than half the key: its bytes would
// have no key bytes to go with.
std::optional<std::string> ScramblePassword(const std::string& password, const std::string& key);
// Reads the even positions only; a stored text longer than the key gives the
// password of the part the key covers.
std::string UnscramblePassword(const std::string& stored, const std::string& key);

// The file's path: the per-user folder's "logon-password".
std::string PasswordFilePath();
// The stored text; empty when there is none or it cannot be read.
std::string ReadStoredPassword();
// Replaces the stored text (mode 0600, replaced whole); an empty text removes
// the file. False when it could not be written.
bool WriteStoredPassword(const std::string& scrambled);

} // namespace vsm::shell
