/*
 * Checks how delivery keys are made, split and decoded. A key is a recipient part, a dash and a
 * delivery part; the delivery part encodes the 64-bit delivery id, and the ticket is a hash of
 * that part's text. The tests make keys for a map of recipients, then take them apart with the
 * free functions and compare the pieces with what CDeliveryKeys holds.
 */
#include "delivery/state/DeliveryKeys.h"

#include "foundation/Memory.h"
#include "persistence/KeyText.h"
#include "persistence/KeyTextScanner.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// 32 characters, so each carries 5 bits: '2' is 0 and 'z' is 31. The digits 0 and 1 and the
// letters l and o are left out.
constexpr const char* kAlphabet = "23456789abcdefghijkmnpqrstuvwxyz";

// The placeholder value shows later whether a key was written over it.
DeliveryRecipientMap Recipients(size_t count) {
    DeliveryRecipientMap recipients;
    for (size_t i = 0; i < count; ++i)
        recipients["user" + std::to_string(i) + "@example.org"] = "stale";
    return recipients;
}

// The 11-bit recipient number: bits 64 to 74 of the recipient part.
uint32_t RecipientNumber(const std::string& key) {
    int32_t count = 0;
    // 15 characters of 5 bits make 75 bits, which take up 10 bytes. The caller owns the buffer and
    // frees it with VsmDeallocate.
    uint8_t* bits = KeyTextToBits(GetRecipientPart(key), &count);
    EXPECT_EQ(count, 10);
    if (!bits)
        return UINT32_MAX;
    // All 8 bits of byte 8 and the top 3 of byte 9 make 11 bits, so the largest number is 255 * 8
    // + 7 = 2047.
    const uint32_t number = (static_cast<uint32_t>(bits[8]) << 3) | (bits[9] >> 5);
    VsmDeallocate(bits);
    return number;
}

} // namespace

TEST(DeliveryKeys, EveryRecipientGetsAKeyOfTheDeliveryWithANumberOfItsOwn) {
    DeliveryRecipientMap recipients = Recipients(kMaxDeliveryRecipients);
    CDeliveryKeys keys;
    ASSERT_TRUE(keys.MakeDeliveryKeys(recipients));

    const std::string deliveryPart = DeliveryPartOf(keys.GetDeliveryId());
    EXPECT_EQ(keys.GetTicket(), HashTextToIdText(deliveryPart.c_str()));
    EXPECT_EQ(keys.GetTicket().size(), 32u);
    std::set<std::string> recipientParts;
    std::set<uint32_t> numbers;
    for (const auto& [address, key] : recipients) {
        SCOPED_TRACE(address + " " + key);
        ASSERT_EQ(key.size(), kDeliveryKeyLength);
        // The first character outside the alphabet must be the dash itself, and the search after
        // it must find no other.
        EXPECT_EQ(key.find_first_not_of(kAlphabet), kRecipientPartLength);
        EXPECT_EQ(key[kRecipientPartLength], '-');
        EXPECT_EQ(key.find_first_not_of(kAlphabet, kRecipientPartLength + 1), std::string::npos);
        EXPECT_EQ(GetDeliveryPart(key), deliveryPart);
        EXPECT_EQ(GetDeliveryTicket(key), keys.GetTicket());
        uint64_t id = 0;
        EXPECT_EQ(DecodeDeliveryPart(key, id), VSM_OK);
        EXPECT_EQ(id, keys.GetDeliveryId());
        recipientParts.insert(GetRecipientPart(key));
        numbers.insert(RecipientNumber(key));
    }
    // A set drops duplicates, so equal sizes prove that no two recipients share a part or, below,
    // a number.
    EXPECT_EQ(recipientParts.size(), recipients.size());
    EXPECT_EQ(numbers.size(), recipients.size());
    // Eleven bits cannot reach 2048, so this fails only when a part did not decode and UINT32_MAX
    // was returned.
    EXPECT_LT(*numbers.rbegin(), 2048u);
}

TEST(DeliveryKeys, EachPriceAnswerMakesANewDelivery) {
    DeliveryRecipientMap first = Recipients(2);
    DeliveryRecipientMap second = first;
    CDeliveryKeys keys;
    ASSERT_TRUE(keys.MakeDeliveryKeys(first));
    const uint64_t firstId = keys.GetDeliveryId();
    const std::string firstTicket = keys.GetTicket();
    ASSERT_TRUE(keys.MakeDeliveryKeys(second));
    EXPECT_NE(keys.GetDeliveryId(), firstId);
    EXPECT_NE(keys.GetTicket(), firstTicket);
    for (const auto& [address, key] : first) {
        EXPECT_NE(second.at(address), key);
        EXPECT_NE(GetRecipientPart(second.at(address)), GetRecipientPart(key));
    }
}

TEST(DeliveryKeys, MoreThanTheLimitIsRefusedBeforeAnythingChanges) {
    DeliveryRecipientMap recipients = Recipients(kMaxDeliveryRecipients + 1);
    CDeliveryKeys keys;
    // Known values put in first, so the refusal can be seen to leave the id, the ticket and the
    // map alone.
    keys.Restore(42, "ticket");
    EXPECT_FALSE(keys.MakeDeliveryKeys(recipients));
    EXPECT_EQ(recipients.begin()->second, "stale");
    EXPECT_EQ(keys.GetDeliveryId(), 42u);
    EXPECT_EQ(keys.GetTicket(), "ticket");

    // No recipients is not an error: an id and a ticket are still made. The "-" gives the bare
    // delivery part the shape of a key.
    DeliveryRecipientMap none;
    ASSERT_TRUE(keys.MakeDeliveryKeys(none));
    EXPECT_EQ(keys.GetTicket(), GetDeliveryTicket("-" + DeliveryPartOf(keys.GetDeliveryId())));
}

TEST(DeliveryKeys, TheDeliveryPartWritesTheIdLeastSignificantByteFirst) {
    // 0xFF in the first byte: eight one bits, then zeros.
    EXPECT_EQ(DeliveryPartOf(0xFF), "zw22222222222");
    EXPECT_EQ(DeliveryPartOf(0), "2222222222222");
    // Twelve characters take 60 of the 64 bits; the last holds the remaining four ones and a zero
    // of padding, 11110 = 30, which is 'y'.
    EXPECT_EQ(DeliveryPartOf(UINT64_MAX), "zzzzzzzzzzzzy");
    // The middle id has eight different bytes, so an encoder and a decoder that disagree on byte
    // order cannot pass.
    for (uint64_t id : {uint64_t{1}, uint64_t{0x0123456789ABCDEF}, UINT64_MAX}) {
        uint64_t back = 0;
        EXPECT_EQ(DecodeDeliveryPart("x-" + DeliveryPartOf(id), back), VSM_OK);
        EXPECT_EQ(back, id);
    }
}

TEST(DeliveryKeys, AKeyTypedInCapitalsNamesTheSameRecipientAndDelivery) {
    const std::string key = "abcdefghijk2345-mnpqrstuvwxyz";
    std::string upper = key;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    const std::string ticketText = "Your key:\n  " + upper + "\nKeep it safe.\n";
    CKeyTextScanner scanner;
    std::string found;
    ASSERT_TRUE(
        scanner.FindKey(ticketText.data(), static_cast<uint32_t>(ticketText.size()), found));
    EXPECT_EQ(found, key);

    for (const std::string& typed : {upper, found}) {
        SCOPED_TRACE(typed);
        EXPECT_EQ(GetRecipientPart(typed), "abcdefghijk2345");
        // The hash is of the lower-case text, so capitals must be folded before hashing or the
        // same key would name another ticket.
        EXPECT_EQ(GetDeliveryTicket(typed), HashTextToIdText("mnpqrstuvwxyz"));
        // The two start out different, so decodes that set neither cannot pass as equal.
        uint64_t upperId = 0;
        uint64_t lowerId = 1;
        EXPECT_EQ(DecodeDeliveryPart(typed, upperId), VSM_OK);
        EXPECT_EQ(DecodeDeliveryPart(key, lowerId), VSM_OK);
        EXPECT_EQ(upperId, lowerId);
    }
}

TEST(DeliveryKeys, PartsOfMalformedKeys) {
    struct Case {
        const char* key;
        const char* recipientPart;
        const char* deliveryPart;
        bool decodes;
    };
    // The split is at the first dash and checks nothing: bad characters and wrong lengths come
    // back as they stand, and only decoding refuses them.
    const Case cases[] = {
        {"abcdefghijk2345-mnpqrstuvwxyz", "abcdefghijk2345", "mnpqrstuvwxyz", true},
        {"abc-mnpqrstuvwxyz-22", "abc", "mnpqrstuvwxyz-22", false}, // '-' is no key character
        {"abcdefghijk2345", "abcdefghijk2345", "", false},          // no delivery part
        {"abc-mnpqrstuvwx", "abc", "mnpqrstuvwx", false},           // 11 characters: 7 bytes
        // 12 characters fill 8 bytes only with the padding: 60 bits of an id
        {"abc-mnpqrstuvwxy", "abc", "mnpqrstuvwxy", false},
        {"abc-mnpqrstuvwxl", "abc", "mnpqrstuvwxl", false}, // 'l' is not in the alphabet
        {"-mnpqrstuvwxyz", "", "mnpqrstuvwxyz", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(GetRecipientPart(c.key), c.recipientPart);
        EXPECT_EQ(GetDeliveryPart(c.key), c.deliveryPart);
        // A value to recognise: a failed decode must leave it untouched.
        uint64_t id = 7;
        EXPECT_EQ(DecodeDeliveryPart(c.key, id),
                  c.decodes ? VSM_OK : VSM_E_INVALID_DELIVERY_TICKET);
        if (!c.decodes) {
            EXPECT_EQ(id, 7u);
        }
    }
    // Pins the number itself, so renumbering the error code fails here.
    EXPECT_EQ(static_cast<uint32_t>(VSM_E_INVALID_DELIVERY_TICKET), 0x88040147u);
}
