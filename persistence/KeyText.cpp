/*
 * Converts between short key texts and bytes, and turns a text's MD5 digest into id text. The
 * per-character functions define the two alphabets, and the whole-text functions are built on the
 * same tables, so changing a character's value changes what existing texts decode to. Bits are
 * taken most significant first throughout. Functions that return a byte block allocate it with
 * VsmAllocate and leave its release to the caller.
 */
#include "persistence/KeyText.h"

#include "foundation/Digest.h"
#include "foundation/Id.h"
#include "foundation/LittleEndian.h"
#include "foundation/Memory.h"
#include "platform/Random.h"

#include <string.h>
#include <string_view>

namespace {

// A character's position is its value: '2' is 0, 'a' is 8, 'z' is 31. The 32 characters cover
// every 5-bit value, so any group of five bits can index the table.
constexpr std::string_view kFiveBitAlphabet = "23456789abcdefghijkmnpqrstuvwxyz";
// The 6-bit values in use are 0 to 62; 63 has no character.
constexpr uint32_t kSixBitSymbols = 63;
constexpr size_t kRandomKeyLength = 11;
constexpr uint32_t kKeyBytes = 8;

uint8_t FoldedFiveBitValue(char character) {
    if (character >= 'A' && character <= 'Z')
        character = static_cast<char>(character - 'A' + 'a');
    const size_t at = kFiveBitAlphabet.find(character);
    return at == std::string_view::npos || character == '\0' ? 255 : static_cast<uint8_t>(at);
}

} // namespace

// Space is 0, digits are 1 to 10, capitals 11 to 36 and small letters 37 to 62; SixBitCharToValue
// must mirror these ranges.
char SixBitValueToChar(uint32_t value) {
    if (value == 0)
        return ' ';
    if (value <= 10)
        return static_cast<char>('0' + value - 1);
    if (value <= 36)
        return static_cast<char>('A' + value - 11);
    if (value <= 62)
        return static_cast<char>('a' + value - 37);
    return '\0';
}

uint8_t SixBitCharToValue(char character) {
    if (character == ' ')
        return 0;
    if (character >= '0' && character <= '9')
        return static_cast<uint8_t>(character - '0' + 1);
    if (character >= 'A' && character <= 'Z')
        return static_cast<uint8_t>(character - 'A' + 11);
    if (character >= 'a' && character <= 'z')
        return static_cast<uint8_t>(character - 'a' + 37);
    return 255;
}

char FiveBitValueToChar(uint32_t value) {
    return value < kFiveBitAlphabet.size() ? kFiveBitAlphabet[value] : '\0';
}

uint8_t FiveBitCharToValue(char character) {
    return FoldedFiveBitValue(character);
}

bool IsKeyChar(char character) {
    return character != '\0' && kFiveBitAlphabet.find(character) != std::string_view::npos;
}

// The length is reported as 8 even when null is returned, so callers must test the pointer.
uint8_t* KeyTextToKey(const std::string& text, uint32_t* length) {
    if (length)
        *length = kKeyBytes;
    auto* key = static_cast<uint8_t*>(VsmAllocate(kKeyBytes));
    if (!key)
        return nullptr;
    uint32_t ringBit = 0;
    for (char character : text) {
        const uint8_t value = SixBitCharToValue(character);
        if (value == 255) {
            // The partly folded key is wiped before release; explicit_bzero is used because a
            // plain memset just before a release may be optimised away.
            explicit_bzero(key, kKeyBytes);
            VsmDeallocate(key);
            return nullptr;
        }
        for (int bit = 5; bit >= 0; --bit) {
            // The character '1' has value 2, binary 000010; as the first character it flips ring
            // bit 4, which is 0x08 in key[0].
            if ((value >> bit) & 1)
                key[ringBit / 8] ^= static_cast<uint8_t>(0x80u >> (ringBit % 8));
            // Ten characters fill 60 bits. The eleventh puts four bits at 60 to 63 and its last
            // two back at 0 and 1, where XOR mixes them with the first character.
            ringBit = (ringBit + 1) % (kKeyBytes * 8);
        }
    }
    return key;
}

std::string MakeRandomKeyText() {
    std::string text;
    text.reserve(kRandomKeyLength);
    // randomBelow is given 63, so each draw is 0 to 62 and has a character.
    for (size_t i = 0; i < kRandomKeyLength; ++i)
        text += SixBitValueToChar(vsm::platform::randomBelow(kSixBitSymbols));
    return text;
}

bool BitsToKeyText(std::string& out, const void* data, int32_t bits) {
    out.clear();
    if (bits < 0 || (bits >= 1 && bits <= 3))
        return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const uint32_t byteCount = (static_cast<uint32_t>(bits) + 7) / 8;
    const uint32_t characters = (static_cast<uint32_t>(bits) + 4) / 5;
    out.reserve(characters);
    for (uint32_t group = 0; group < characters; ++group) {
        uint32_t value = 0;
        for (uint32_t i = 0; i < 5; ++i) {
            const uint32_t bit = group * 5 + i;
            uint32_t set = 0;
            // Positions past the last byte read as zero, which keeps the loop inside the data. One
            // byte 0xFF with bits = 8 gives groups 11111 and 11100, the text "zw".
            if (bit / 8 < byteCount)
                set = (bytes[bit / 8] >> (7 - bit % 8)) & 1;
            value = (value << 1) | set;
        }
        out += kFiveBitAlphabet[value];
    }
    return true;
}

std::string BitsToKeyText(const void* data, int32_t bits) {
    std::string text;
    static_cast<void>(BitsToKeyText(text, data, bits)); // refused: the empty text
    return text;
}

uint8_t* KeyTextToBits(const std::string& text, int32_t* byteCount) {
    if (byteCount)
        *byteCount = 0;
    // The whole text is checked before anything is allocated, so a bad character needs no
    // clean-up.
    for (char character : text) {
        if (FoldedFiveBitValue(character) == 255)
            return nullptr;
    }
    // The sum is done in 64 bits so a long text cannot wrap it. Rounding up can add a byte: "zw"
    // holds 10 bits and decodes to two bytes, FF 00. An empty text gives null.
    const uint64_t count = (5 * static_cast<uint64_t>(text.size()) + 7) / 8;
    if (count == 0 || count > INT32_MAX)
        return nullptr;
    auto* bytes = static_cast<uint8_t*>(VsmAllocate(static_cast<int32_t>(count)));
    if (!bytes)
        return nullptr;
    uint64_t bit = 0;
    for (char character : text) {
        const uint8_t value = FoldedFiveBitValue(character);
        for (int i = 4; i >= 0; --i, ++bit) {
            if ((value >> i) & 1)
                bytes[bit / 8] |= static_cast<uint8_t>(0x80u >> (bit % 8));
        }
    }
    if (byteCount)
        *byteCount = static_cast<int32_t>(count);
    return bytes;
}

// A null text is hashed as an empty one.
std::string HashTextToIdText(const char* text) {
    const auto digest = Md5Of(text ? std::string_view(text) : std::string_view());
    uint32_t words[4];
    for (int word = 0; word < 4; ++word)
        words[word] = vsm::le::Get32(digest.data() + word * 4);
    return CId(words[0], words[1], words[2], words[3]).ToHexString();
}
