/*
 * Copies texts into fixed char arrays or into a block for the caller. The Store that takes a
 * length does the cutting; the other Store measures the text for it, StoreName cuts a second time
 * to make room for its mark, and StoreWhole refuses instead of cutting.
 */
#include "foundation/FixedText.h"

#include "foundation/Memory.h"

#include <cstring>

namespace vsm::fixedtext {

bool Store(char* field, size_t capacity, const char* text) {
    return Store(field, capacity, text, text ? std::strlen(text) : 0);
}

bool Store(char* field, size_t capacity, const char* text, size_t length) {
    // For 0, capacity - 1 below would wrap around to a huge size.
    if (capacity == 0)
        return length == 0;
    size_t kept = length < capacity - 1 ? length : capacity - 1;
    if (kept < length) {
        // Back off to the start of a sequence the cut would split (at most the
        // three continuation bytes UTF-8 allows).
        size_t back = 0;
        // With capacity 4, "ab" followed by the bytes C3 A9 starts at kept 3, on the continuation
        // byte A9, and backs off to 2, so "ab" is stored.
        while (kept > 0 && back < 3 && (static_cast<unsigned char>(text[kept]) & 0xC0) == 0x80) {
            --kept;
            ++back;
        }
        if ((static_cast<unsigned char>(text[kept]) & 0xC0) == 0x80)
            kept += back; // not UTF-8 after all: cut at the capacity
    }
    // Null text arrives with length 0 and must not reach memmove.
    if (kept > 0)
        std::memmove(field, text, kept);
    field[kept] = '\0';
    return kept == length;
}

bool StoreName(char* field, size_t capacity, const char* text) {
    static constexpr char kEllipsis[] = "\xE2\x80\xA6";
    constexpr size_t kEllipsisBytes = sizeof(kEllipsis) - 1;
    if (Store(field, capacity, text))
        return true;
    // A capacity of 8 leaves up to 4 bytes of text, 3 of ellipsis and the terminator.
    if (capacity > kEllipsisBytes) {
        Store(field, capacity - kEllipsisBytes, text);
        std::strcat(field, kEllipsis);
    }
    return false;
}

bool StoreWhole(char* field, size_t capacity, std::string_view text) {
    if (capacity == 0)
        return false;
    // An inner NUL would end the stored text early for readers of C strings.
    if (text.size() >= capacity || text.find('\0') != std::string_view::npos) {
        field[0] = '\0';
        return false;
    }
    if (!text.empty())
        std::memcpy(field, text.data(), text.size());
    field[text.size()] = '\0';
    return true;
}

char* CopyForCaller(const char* text) {
    const size_t length = text ? std::strlen(text) : 0;
    // Keeps length + 1 within int32_t.
    if (length < 0x7FFFFFFF) {
        if (auto* copy = static_cast<char*>(VsmAllocate(static_cast<int32_t>(length + 1)))) {
            if (length > 0)
                std::memcpy(copy, text, length);
            return copy;
        }
    }
    return static_cast<char*>(VsmAllocate(1));
}

} // namespace vsm::fixedtext
