#pragma once

#include <cstdint>
#include <optional>

class CPersistentStore;

namespace vsm::codec {

// What decompression cannot rebuild of a source's end by itself. By default a
// restored file gets the form size of its length less 8, and a zero pad byte
// after odd-sized sound data only when more of the file follows. A source that
// differs (a pad byte that ends the file or is not zero, a form size that does
// not cover the file exactly, as with a tag appended after the form or the
// unknown size of a recorder that streams) keeps the difference in a record
// that follows the coded stream inside the "QUIB" chunk. A file coded before
// the record existed has nothing after its stream, and readers that predate it
// refuse a stream that has.
struct SourceEnding {
    // The source's form size word.
    uint32_t formSize = 0;
    // A pad byte follows odd-sized sound data even where nothing follows it.
    bool padEndsFile = false;
    // The byte after odd-sized sound data.
    uint8_t pad = 0;
};

// Bytes of the record in the "QUIB" chunk.
inline constexpr uint32_t kSourceEndingSize = 10;

// The record at the store's position, sizes in the container's byte order;
// false when the write fails.
bool WriteSourceEnding(CPersistentStore& store, const SourceEnding& ending, bool aiff);
// The record at the store's position; nothing when it is not one.
std::optional<SourceEnding> ReadSourceEnding(CPersistentStore& store, bool aiff);
// Whether compression writes this record for a source whose sound data is
// odd-sized or not, with more of the file after it or not, and whose restored
// form gets `rebuiltFormSize` by default: the pad byte is that of odd-sized
// sound data with something after it, the flag says so where nothing else
// follows, and the record differs from the default. Any other record is
// damage: restoring it would give a file that compresses to something else.
bool IsRecordOfASource(const SourceEnding& ending, bool oddSound, bool moreFollows,
                       int64_t rebuiltFormSize);

} // namespace vsm::codec
