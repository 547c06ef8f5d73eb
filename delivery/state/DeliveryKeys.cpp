/*
 * Makes the keys of a delivery and takes them apart again. MakeDeliveryKeys draws one id, writes
 * it as the delivery part, puts a recipient part in front of it for each map entry, and keeps the
 * id with a ticket hashed from the delivery part. The free functions work from a finished key:
 * they split it at the first dash and fold capitals, so the ticket and id come out the same
 * however the key was typed.
 */
#include "delivery/state/DeliveryKeys.h"

#include "foundation/LittleEndian.h"
#include "foundation/Memory.h"
#include "persistence/KeyText.h"
#include "platform/Random.h"

#include <array>
#include <bitset>

namespace {

constexpr int32_t kDeliveryIdBits = 64;
constexpr int32_t kRecipientBits = 75;
constexpr uint32_t kRecipientNumbers = 2048;
// 32 minus 11: number 1 becomes 0x00200000 and 2047 becomes 0xFFE00000, so the low 21 bits stay
// zero.
constexpr int kRecipientNumberShift = 21;

// 8 random bytes, then the recipient number in the top 11 bits of a
// big-endian word: the first 75 bits of the 12 bytes are the recipient part.
std::string MakeRecipientPart(uint32_t number) {
    std::array<uint8_t, 12> bits{};
    vsm::platform::randomBytes(bits.data(), 8);
    const uint32_t word = number << kRecipientNumberShift;
    for (int i = 0; i < 4; ++i)
        bits[8 + i] = static_cast<uint8_t>(word >> (8 * (3 - i)));
    return BitsToKeyText(bits.data(), kRecipientBits);
}

} // namespace

bool CDeliveryKeys::MakeDeliveryKeys(DeliveryRecipientMap& recipients) {
    // Checked before anything is drawn or written. It also bounds the redrawing below: with at
    // most 1024 of 2048 numbers taken, at least half the draws succeed.
    if (recipients.size() > kMaxDeliveryRecipients)
        return false;
    uint8_t id[8];
    vsm::platform::randomBytes(id, sizeof id);
    const uint64_t deliveryId = vsm::le::Get64(id);
    const std::string deliveryPart = DeliveryPartOf(deliveryId);

    std::bitset<kRecipientNumbers> used;
    for (auto& [address, key] : recipients) {
        uint32_t number = 0;
        do
            number = vsm::platform::randomBelow(kRecipientNumbers);
        while (used.test(number));
        used.set(number);
        key = MakeRecipientPart(number) + "-" + deliveryPart;
    }
    m_deliveryId = deliveryId;
    // GetDeliveryTicket hashes the folded part, so the two tickets agree only while BitsToKeyText
    // writes no capitals.
    m_ticket = HashTextToIdText(deliveryPart.c_str());
    return true;
}

void CDeliveryKeys::Restore(uint64_t deliveryId, const std::string& ticket) {
    m_deliveryId = deliveryId;
    m_ticket = ticket;
}

std::string FoldDeliveryKey(const std::string& key) {
    std::string folded = key;
    for (char& character : folded) {
        if (character >= 'A' && character <= 'Z')
            character = static_cast<char>(character - 'A' + 'a');
    }
    return folded;
}

std::string GetRecipientPart(const std::string& key) {
    return FoldDeliveryKey(key.substr(0, key.find('-')));
}

std::string GetDeliveryPart(const std::string& key) {
    const size_t dash = key.find('-');
    // Only the first dash separates; a later one stays in the part.
    return dash == std::string::npos ? std::string() : FoldDeliveryKey(key.substr(dash + 1));
}

std::string DeliveryPartOf(uint64_t deliveryId) {
    uint8_t id[8];
    vsm::le::Put64(id, deliveryId);
    return BitsToKeyText(id, kDeliveryIdBits);
}

VsmErrorType DecodeDeliveryPart(const std::string& key, uint64_t& deliveryId) {
    const std::string part = GetDeliveryPart(key);
    // The decoder pads the last byte with zeros, so 12 characters (60 bits)
    // would pass as 8 bytes: a key cut short must not name another delivery.
    if (5 * part.size() < static_cast<size_t>(kDeliveryIdBits))
        return VSM_E_INVALID_DELIVERY_TICKET;
    int32_t byteCount = 0;
    uint8_t* bytes = KeyTextToBits(part, &byteCount);
    if (!bytes)
        return VSM_E_INVALID_DELIVERY_TICKET;
    // 13 characters carry 65 bits, enough for the 8 bytes read here. The bytes must be read before
    // they are freed, and they are freed on both outcomes.
    const bool whole = byteCount >= 8;
    if (whole)
        deliveryId = vsm::le::Get64(bytes);
    VsmDeallocate(bytes);
    return whole ? VSM_OK : VSM_E_INVALID_DELIVERY_TICKET;
}

std::string GetDeliveryTicket(const std::string& key) {
    return HashTextToIdText(GetDeliveryPart(key).c_str());
}
