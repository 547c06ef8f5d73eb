#pragma once

#include "foundation/ErrorCodes.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

// A delivery key is what a recipient needs to receive a delivery: 29
// characters of the 5-bit key alphabet, the recipient part (15 characters),
// "-" and the delivery part (13 characters).
//
// The delivery part writes the delivery's 64-bit id, which the server knows
// the delivery by and which keys the cipher of its files. The recipient part
// is the receiver's user name towards the server: 64 bits that are the same
// for every recipient of one delivery and an 11-bit number that differs for
// each. The ticket, the digest text of the delivery part, names the delivery
// to the server. Everything random in a key comes from the kernel's random
// source: a guessable id would open every delivered file.

// The server's answer to a key it does not know, and a receiver's answer to a
// delivery part that is not a delivery id: "Invalid ticket or delivery no
// longer exists".
constexpr VsmErrorType VSM_E_INVALID_DELIVERY_TICKET = VsmCode(0x88040147);

// Recipient address -> key, in byte order of the address.
using DeliveryRecipientMap = std::map<std::string, std::string>;

constexpr size_t kDeliveryKeyLength = 29;
constexpr size_t kRecipientPartLength = 15;
constexpr size_t kDeliveryPartLength = 13;
// The key maker refuses larger maps: the 11-bit recipient numbers must differ.
constexpr size_t kMaxDeliveryRecipients = 1024;

// The keys of one delivery as the sender makes them.
class CDeliveryKeys {
public:
    // Draws a new delivery id and gives every recipient of the map a key under
    // it, replacing the values: the keys of an earlier call are void. False,
    // changing nothing, when the map holds more than kMaxDeliveryRecipients
    // entries.
    [[nodiscard]] bool MakeDeliveryKeys(DeliveryRecipientMap& recipients);

    // The delivery id: its 8 bytes, least significant first, are what the
    // delivery part writes.
    uint64_t GetDeliveryId() const { return m_deliveryId; }
    // The 32-character digest text of the delivery part; empty before any
    // keys were made.
    std::string GetTicket() const { return m_ticket; }

    // Takes the id and ticket of a delivery that is being resumed.
    void Restore(uint64_t deliveryId, const std::string& ticket);

private:
    uint64_t m_deliveryId = 0;
    std::string m_ticket;
};

// The key with 'A' to 'Z' folded to lower case: what a recipient sends and
// hashes must not depend on how the key was typed.
std::string FoldDeliveryKey(const std::string& key);

// The text before the first "-" (the whole key when there is none), folded to
// lower case: the user name of the receiving logon.
std::string GetRecipientPart(const std::string& key);

// The text after the first "-", folded to lower case; empty when there is no
// "-".
std::string GetDeliveryPart(const std::string& key);

// The delivery part of a key written in the key alphabet.
std::string DeliveryPartOf(uint64_t deliveryId);

// The delivery id that the key's delivery part writes. 0, or
// VSM_E_INVALID_DELIVERY_TICKET (the id unchanged) when the part is not key
// text or writes fewer than 64 bits (13 characters).
VsmErrorType DecodeDeliveryPart(const std::string& key, uint64_t& deliveryId);

// The ticket of the key's delivery: the digest text of its delivery part.
std::string GetDeliveryTicket(const std::string& key);
