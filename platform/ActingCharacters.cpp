#include "platform/ActingCharacters.h"

namespace vsm::platform {

size_t ActingCharacterLength(std::string_view text, size_t offset) {
    const auto at = [&](size_t i) {
        return offset + i < text.size() ? static_cast<unsigned char>(text[offset + i]) : 0;
    };
    const unsigned char first = at(0);
    if (first < 0x20 || first == 0x7F)
        return 1;
    // U+0080 to U+009F: NEL and the 8-bit terminal controls.
    if (first == 0xC2 && at(1) >= 0x80 && at(1) <= 0x9F)
        return 2;
    // U+061C, the Arabic letter mark.
    if (first == 0xD8 && at(1) == 0x9C)
        return 2;
    if (first == 0xE2 && at(1) == 0x80) {
        const unsigned char third = at(2);
        // U+200E and U+200F, the direction marks; U+2028 and U+2029, the
        // line and paragraph separators; U+202A to U+202E, the embeddings
        // and overrides.
        if (third == 0x8E || third == 0x8F || (third >= 0xA8 && third <= 0xAE))
            return 3;
    }
    // U+2066 to U+2069, the isolates.
    if (first == 0xE2 && at(1) == 0x81 && at(2) >= 0xA6 && at(2) <= 0xA9)
        return 3;
    // Characters that show nothing at all: "ann" with one of them after it
    // looks exactly like "ann". U+00AD, the soft hyphen; U+115F and U+1160,
    // U+3164 and U+FFA0, the Hangul fillers; U+180E, the Mongolian vowel
    // separator; U+200B, the zero-width space; U+2060 to U+2064, the word
    // joiner and the invisible operators; U+FEFF, the zero-width no-break
    // space.
    if (first == 0xC2 && at(1) == 0xAD)
        return 2;
    if (first == 0xE1 &&
        ((at(1) == 0x85 && (at(2) == 0x9F || at(2) == 0xA0)) || (at(1) == 0xA0 && at(2) == 0x8E)))
        return 3;
    if (first == 0xE2 &&
        ((at(1) == 0x80 && at(2) == 0x8B) || (at(1) == 0x81 && at(2) >= 0xA0 && at(2) <= 0xA4)))
        return 3;
    if ((first == 0xE3 && at(1) == 0x85 && at(2) == 0xA4) ||
        (first == 0xEF && ((at(1) == 0xBB && at(2) == 0xBF) || (at(1) == 0xBE && at(2) == 0xA0))))
        return 3;
    return 0;
}

} // namespace vsm::platform
