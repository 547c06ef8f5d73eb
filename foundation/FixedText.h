#pragma once

#include <cstddef>

// Texts kept in fixed arrays of the value types: at most capacity - 1 bytes and
// always terminated. A longer text is cut, never rejected; the cut never
// splits a UTF-8 sequence, so the stored text stays valid UTF-8.
namespace vsm::fixedtext {

// Stores text (null counts as empty) in field; true when the whole text fit.
bool Store(char* field, size_t capacity, const char* text);
bool Store(char* field, size_t capacity, const char* text, size_t length);

// A copy for a caller, made with VsmAllocate and freed by the caller with
// VsmDeallocate; a one-byte empty text when the full copy cannot be had.
char* CopyForCaller(const char* text);

} // namespace vsm::fixedtext
