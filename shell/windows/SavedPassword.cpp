/*
 * Keeps the logon password between runs as scrambled text in a file of the user's own. To save,
 * the key from ScrambleKey goes with the password into ScramblePassword, and the result to
 * WriteStoredPassword; to load, ReadStoredPassword's text goes to UnscramblePassword. Both
 * directions need the same key, or other bytes come back. Failures to find the folder or use the
 * file are returned as an empty text or false, not thrown.
 */
#include "shell/windows/SavedPassword.h"

#include "foundation/Preferences.h"
#include "platform/Files.h"
#include "platform/UniqueFd.h"
#include "platform/UserFolders.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vsm::shell {
namespace {

// Far more than a 60-byte password's 120 stored bytes: anything larger is
// not ours.
constexpr off_t kLargestStoredText = 4096;

} // namespace

const char kDefaultScrambleKey[] =
    "Vq7#kLm2Pz!rT9wX4bN&cY6hJ0sD3fG8uE5iO1aQ(yW)eR-tU=oP[lK]jH;gF'dS,zX.cV/bN<mM>"
    "qA2wS3eD4rF5tG6yH7uJ8iK9oL0pZ1xCmN3bV4cX5zL";

std::string ScrambleKey(CPreferences* preferences) {
    if (!preferences)
        return kDefaultScrambleKey;
    const std::string key =
        preferences->GetString(kLogonSection, kScrambleKeyKey, kDefaultScrambleKey);
    // An empty key would make ScramblePassword refuse any password but an empty one.
    return key.empty() ? std::string(kDefaultScrambleKey) : key;
}

// Only the key's even positions count. Password "AB" with key "1x2y" gives 65 + 49 = 114 and 66 +
// 50 = 116, each followed by the filler. Sums wrap: 200 + 100 is stored as 44.
std::optional<std::string> ScramblePassword(const std::string& password, const std::string& key) {
    if (password.size() * 2 > key.size())
        return std::nullopt;
    std::string stored(password.size() * 2, '\1');
    for (size_t j = 0; j < password.size(); ++j)
        stored[2 * j] = static_cast<char>(static_cast<unsigned char>(password[j]) +
                                          static_cast<unsigned char>(key[2 * j]));
    return stored;
}

std::string UnscramblePassword(const std::string& stored, const std::string& key) {
    std::string password;
    for (size_t i = 0; i < stored.size() && i < key.size(); i += 2)
        password.push_back(static_cast<char>(static_cast<unsigned char>(stored[i]) -
                                             static_cast<unsigned char>(key[i])));
    return password;
}

std::string PasswordFilePath() {
    return platform::vesmarHome() + "/" + kPasswordFileName;
}

std::string ReadStoredPassword() {
    std::string path;
    try {
        path = PasswordFilePath();
    } catch (...) {
        return {};
    }
    // Without waiting: a pipe in the file's place would block the open
    // until something wrote to it.
    platform::UniqueFd file(platform::retryOnInterrupt(
        [&] { return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); }));
    // The checks use the open descriptor, so they concern the very file that is read, whatever
    // happens to the path meanwhile.
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != ::geteuid() || info.st_size > kLargestStoredText)
        return {};
    std::string stored(static_cast<size_t>(info.st_size), '\0');
    const ssize_t read = platform::readFull(file.get(), stored.data(), stored.size());
    if (read < 0)
        return {};
    // The file may have become shorter since its size was taken.
    stored.resize(static_cast<size_t>(read));
    return stored;
}

bool WriteStoredPassword(const std::string& scrambled) {
    std::string folder;
    try {
        folder = platform::vesmarHome();
    } catch (...) {
        return false;
    }
    const std::string path = folder + "/" + kPasswordFileName;
    if (scrambled.empty())
        return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    // The text is written beside the target and then renamed over it, so a reader finds the old
    // text or the new, not a part. A failure removes the temporary file and leaves the old one.
    std::string temporary;
    platform::UniqueFd file =
        platform::createUniqueFile(folder, ".logon-password-", ".tmp", temporary, 0600);
    if (!file.valid())
        return false;
    const bool written = platform::writeAll(file.get(), scrambled.data(), scrambled.size()) &&
                         ::fsync(file.get()) == 0;
    file.reset();
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace vsm::shell

// sizeof counts the ending null byte, hence the 1 taken off.
static_assert(sizeof(vsm::shell::kDefaultScrambleKey) - 1 == 120,
              "the key covers 120 stored bytes");
