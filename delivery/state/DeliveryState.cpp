/*
 * Turns the record of a send or a receive into bytes and back. Both kinds begin with a four-byte
 * tag, which DeliveryStateTag reads without decoding the rest; each decoder checks it, skips it
 * and reads the fields in exactly the order its encoder wrote them. A decoder fills a local record
 * and hands it over only once every byte is accounted for, so a damaged or cut record leaves the
 * caller's state untouched.
 */
#include "delivery/state/DeliveryState.h"

#include "foundation/BigEndian.h"
#include "foundation/PersistentMemoryBuffer.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Texts of the send record: a recipient is two texts, each at least a length.
constexpr uint64_t kMinRecipientBytes = 8;

std::string BytesOf(const CPersistentMemoryBuffer& store) {
    return std::string(static_cast<const char*>(store.GetBuffer()),
                       static_cast<size_t>(store.GetSize()));
}

// A store that reads a copy of the bytes; null without memory for it.
std::unique_ptr<CPersistentMemoryBuffer> ReaderOf(std::string_view bytes) {
    // At least one byte, since malloc(0) may return null and would look like a lack of memory.
    // Nothing here frees the copy; that is left to the store.
    void* copy = std::malloc(bytes.empty() ? 1 : bytes.size());
    if (!copy)
        return nullptr;
    std::memcpy(copy, bytes.data(), bytes.size());
    // The size narrows to 32 bits, which is why the decoders refuse longer input first.
    return std::make_unique<CPersistentMemoryBuffer>(copy, static_cast<uint32_t>(bytes.size()));
}

bool ReadFlag(CPersistentStore& store, bool& flag) {
    unsigned char value = 0;
    store >> value;
    // Only 0 and 1 are flags: a 2 fails the whole record instead of counting as true.
    if (store.IsFailed() || value > 1)
        return false;
    flag = value == 1;
    return true;
}

// Whether the store read every field it was asked for and nothing is left.
bool ReadWhole(const CPersistentStore& store) {
    return !store.IsFailed() && store.GetBytesRemaining() == 0;
}

} // namespace

uint32_t DeliveryStateTag(std::string_view bytes) {
    if (bytes.size() < 4)
        return 0;
    // Read most significant byte first, so it matches only while the store writes the tag in that
    // order.
    return vsm::be::Get32(reinterpret_cast<const uint8_t*>(bytes.data()));
}

std::string EncodeSendState(const DeliverySendState& state) {
    CPersistentMemoryBuffer store(4096);
    store << kSendStateTag << state.sourcePath << state.deliveryName << state.spoolPath
          << state.scriptPath << state.totalSize << state.sessionNumber
          << static_cast<unsigned char>(state.keyInEmail)
          << static_cast<unsigned char>(state.summaryUnsaved) << state.message << state.summary
          << static_cast<int64_t>(state.deliveryId) << state.ticket << std::string()
          << static_cast<int32_t>(state.recipients.size());
    // Follows the count directly, one address and key per entry; the decoder relies on that number
    // to know where the pairs end.
    for (const auto& [address, key] : state.recipients)
        store << address << key;
    store << state.summaryFolder;
    return BytesOf(store);
}

std::string EncodeReceiveState(const DeliveryReceiveState& state) {
    CPersistentMemoryBuffer store(256);
    store << kReceiveStateTag << state.key << state.downloadLocation;
    return BytesOf(store);
}

bool DecodeSendState(std::string_view bytes, DeliverySendState& state) {
    if (DeliveryStateTag(bytes) != kSendStateTag || bytes.size() > UINT32_MAX)
        return false;
    auto store = ReaderOf(bytes.substr(4));
    if (!store)
        return false;
    DeliverySendState read;
    int64_t deliveryId = 0;
    // Read only to step over the text between the ticket and the count; its value is dropped.
    std::string password;
    int32_t count = 0;
    *store >> read.sourcePath >> read.deliveryName >> read.spoolPath >> read.scriptPath >>
        read.totalSize >> read.sessionNumber;
    if (!ReadFlag(*store, read.keyInEmail) || !ReadFlag(*store, read.summaryUnsaved))
        return false;
    *store >> read.message >> read.summary >> deliveryId >> read.ticket >> password >> count;
    // Refuses a damaged count before the loop trusts it: a count of 3 needs at least 24 more
    // bytes.
    if (store->IsFailed() || count < 0 || static_cast<size_t>(count) > kMaxDeliveryRecipients ||
        !store->CheckRemaining(kMinRecipientBytes * static_cast<uint64_t>(count)))
        return false;
    read.deliveryId = static_cast<uint64_t>(deliveryId);
    for (int32_t i = 0; i < count; ++i) {
        std::string address;
        std::string key;
        *store >> address >> key;
        if (store->IsFailed())
            return false;
        // An address that occurs twice keeps its last key, so the map can end up smaller than the
        // count.
        read.recipients[address] = key;
    }
    // The folder is optional: a record that ends after its recipients still decodes, with
    // summaryFolder left as a new record has it.
    if (store->GetBytesRemaining() > 0)
        *store >> read.summaryFolder;
    if (!ReadWhole(*store))
        return false;
    state = std::move(read);
    return true;
}

bool DecodeReceiveState(std::string_view bytes, DeliveryReceiveState& state) {
    if (DeliveryStateTag(bytes) != kReceiveStateTag || bytes.size() > UINT32_MAX)
        return false;
    auto store = ReaderOf(bytes.substr(4));
    if (!store)
        return false;
    DeliveryReceiveState read;
    *store >> read.key >> read.downloadLocation;
    // Bytes left over after the two texts fail the record just as missing ones do.
    if (!ReadWhole(*store))
        return false;
    state = std::move(read);
    return true;
}
