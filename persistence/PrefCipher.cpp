/*
 * Keeps texts encrypted in the preference store and holds one further key in memory only.
 * GetPrefCipher supplies the keyed context that callers pass to GetEncryptedPref and
 * SetEncryptedPref, which convert values through DecryptPrefText and EncryptPrefText. Those two
 * share one text format, so a change to it must be made in both and can leave values already
 * stored unreadable.
 */
#include "persistence/PrefCipher.h"

#include "foundation/ErrorCodes.h"
#include "foundation/IdText.h"
#include "foundation/Memory.h"
#include "foundation/Preferences.h"
#include "persistence/KeyText.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string.h>
#include <vector>

namespace {

constexpr size_t kBlock = CBlowfish::kBlockSize;

// Gives the next multiple of the block size: with Blowfish's 8-byte blocks 13 becomes (13 + 7) / 8
// * 8 = 16, while 0 and 8 stay as they are.
size_t RoundUpToBlock(size_t length) {
    return (length + kBlock - 1) / kBlock * kBlock;
}

// Wipes a buffer of key or plain-text bytes when it goes.
class WipedBytes {
public:
    explicit WipedBytes(size_t size) : m_bytes(size, 0) {}
    ~WipedBytes() {
        // An empty vector has no storage, and the wipe must not be handed null.
        if (!m_bytes.empty())
            explicit_bzero(m_bytes.data(), m_bytes.size());
    }
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;
    uint8_t* data() { return m_bytes.data(); }
    std::vector<uint8_t>& bytes() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::mutex& UnsavedKeyMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& UnsavedKey() {
    static std::string key;
    return key;
}

// Falls back to the default passphrase when there is no preference store. The passphrase and the
// key made from it are each wiped once used, the key before its memory is released.
int32_t KeyFromPassphrase(CBlowfish& context) {
    std::string passphrase = kDefaultPrefCipherPassphrase;
    if (CPreferences* preferences = GetPreferences())
        passphrase = preferences->GetString(kEncryptedPrefSection, kPrefCipherPassphraseName,
                                            std::string(kDefaultPrefCipherPassphrase));
    uint32_t length = 0;
    uint8_t* key = KeyTextToKey(passphrase, &length);
    explicit_bzero(passphrase.data(), passphrase.size());
    if (!key)
        return VSM_E_UNKNOWN;
    const int32_t keyed = CBlowfish::SetKey(&context, key, static_cast<int32_t>(length));
    explicit_bzero(key, length);
    VsmDeallocate(key);
    return keyed;
}

} // namespace

// The context is stored only after keying succeeds, so a failed attempt leaves nothing half-keyed
// behind. Once stored it is kept, and a passphrase changed later has no effect in this process.
// The static pointer owns it, so callers must not delete it.
CBlowfish* GetPrefCipher() {
    static std::mutex mutex;
    static std::unique_ptr<CBlowfish> cipher;
    std::lock_guard<std::mutex> lock(mutex);
    if (!cipher) {
        try {
            auto context = std::make_unique<CBlowfish>();
            if (KeyFromPassphrase(*context) != VSM_OK)
                return nullptr;
            cipher = std::move(context);
        } catch (...) {
            return nullptr;
        }
    }
    return cipher.get();
}

namespace vsm::prefcipher {

// For "abc" the result is "3 " followed by eight hexadecimal numbers, and for an empty value just
// "0 ".
std::string EncryptPrefText(const CBlowfish& context, const std::string& value) {
    const size_t length = RoundUpToBlock(value.size());
    // The value, its NUL when there is room, then zeros up to the block.
    WipedBytes plain(length);
    std::copy(value.begin(), value.end(), plain.data());
    for (size_t at = 0; at < length; at += kBlock)
        CBlowfish::EncryptBlock(&context, plain.data() + at);

    std::string text = std::to_string(value.size());
    text += ' ';
    // Room for the longest piece, "ff " and its NUL.
    char hex[4];
    for (size_t i = 0; i < length; ++i) {
        std::snprintf(hex, sizeof hex, "%x ", plain.data()[i]);
        text += hex;
    }
    return text;
}

bool DecryptPrefText(const CBlowfish& context, const std::string& stored, std::string& value) {
    const char* at = stored.data();
    const char* end = at + stored.size();
    while (at < end && IsSpace(*at))
        ++at;
    uint32_t count = 0;
    const auto [next, error] = std::from_chars(at, end, count, 10);
    if (error != std::errc() || next == at)
        return false;
    at = next;

    WipedBytes cipher(0);
    // Each run of hexadecimal digits makes one byte, of which the low eight bits are kept. The
    // first other character ends the list, and so does reaching the length limit.
    while (cipher.bytes().size() < kMaxEncryptedPrefLength) {
        while (at < end && IsSpace(*at))
            ++at;
        if (at == end || vsm::idtext::HexDigitValue(*at) < 0)
            break;
        uint32_t number = 0;
        for (; at < end && vsm::idtext::HexDigitValue(*at) >= 0; ++at)
            number = (number << 4) | static_cast<uint32_t>(vsm::idtext::HexDigitValue(*at));
        cipher.bytes().push_back(static_cast<uint8_t>(number & 0xFF));
    }

    // Only a whole number of blocks that holds the stated length is a value.
    const size_t length = cipher.bytes().size();
    // A count of 3 with 8 bytes passes; 9 with 8 bytes fails, and so does 5 with none, so only a
    // count of 0 reaches the empty case below.
    if (length % kBlock != 0 || count > length)
        return false;
    if (length == 0) {
        value.clear();
        return true;
    }
    // Decrypts in place once the buffer has stopped growing, so storage given up during growth
    // held only ciphertext.
    for (size_t block = 0; block < length; block += kBlock)
        CBlowfish::DecryptBlock(&context, cipher.data() + block);
    const auto* bytes = reinterpret_cast<const char*>(cipher.data());
    // The value ends at the first NUL within the stated count, so the padding is not returned.
    value.assign(bytes, strnlen(bytes, count));
    return true;
}

} // namespace vsm::prefcipher

std::string GetEncryptedPref(const CBlowfish* context, const std::string& name,
                             const std::string& defaultValue) {
    CPreferences* preferences = GetPreferences();
    if (!preferences)
        return defaultValue;
    const std::string stored = preferences->GetString(kEncryptedPrefSection, name, defaultValue);
    if (stored == defaultValue || !context)
        return defaultValue;
    std::string value;
    if (!vsm::prefcipher::DecryptPrefText(*context, stored, value))
        return defaultValue;
    return value;
}

bool SetEncryptedPref(const CBlowfish* context, const std::string& name, const std::string& value) {
    CPreferences* preferences = GetPreferences();
    // A value of 513 bytes would need 520 bytes of ciphertext, but DecryptPrefText stops at 512
    // and then rejects the count.
    if (!context || !preferences || value.size() > kMaxEncryptedPrefLength)
        return false;
    return preferences->SetString(kEncryptedPrefSection, name,
                                  vsm::prefcipher::EncryptPrefText(*context, value));
}

bool DeleteEncryptedPref(const CBlowfish* /*context*/, const std::string& name) {
    CPreferences* preferences = GetPreferences();
    return preferences && preferences->DeleteValue(kEncryptedPrefSection, name);
}

bool DeleteTempEncryptedPref(const CBlowfish* context) {
    return DeleteEncryptedPref(context, kTempEncryptedPrefName);
}

// There is one key for the whole process: a new one replaces the last, whatever the context.
bool SetUnsavedSessionKey(const CBlowfish* /*context*/, const std::string& key) {
    std::lock_guard<std::mutex> lock(UnsavedKeyMutex());
    UnsavedKey() = key;
    return true;
}

// Returns a copy made under the lock, empty until a key has been set.
std::string GetUnsavedSessionKey(const CBlowfish* /*context*/) {
    std::lock_guard<std::mutex> lock(UnsavedKeyMutex());
    return UnsavedKey();
}
