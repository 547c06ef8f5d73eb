#pragma once

#include <cstddef>
#include <string_view>

// Texts kept in fixed arrays of the value types: at most capacity - 1 bytes and
// always terminated. A longer text is cut, never rejected; the cut never
// splits a UTF-8 sequence, so the stored text stays valid UTF-8.
namespace vsm::fixedtext {

// Stores text (null counts as empty) in field; true when the whole text fit.
bool Store(char* field, size_t capacity, const char* text);
bool Store(char* field, size_t capacity, const char* text, size_t length);

// Store for a name people read: one that does not fit is cut further to end
// in "…" (when the field holds four bytes or more), so the cut shows.
bool StoreName(char* field, size_t capacity, const char* text);

// The refusing form, for texts a cut would give another meaning (a cut path
// names another file): stores text only when it fits whole and holds no NUL;
// otherwise leaves the field empty and returns false.
bool StoreWhole(char* field, size_t capacity, std::string_view text);

// A copy for a caller, made with VsmAllocate and freed by the caller with
// VsmDeallocate; a one-byte empty text when the full copy cannot be had.
char* CopyForCaller(const char* text);

} // namespace vsm::fixedtext
