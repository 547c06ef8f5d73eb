#pragma once

#include "delivery/state/DeliveryKeys.h"

#include <cstdint>
#include <string>
#include <string_view>

// The records of the interrupted-delivery state file. Each starts with a
// 32-bit big-endian tag; numbers are big-endian, texts a 32-bit length and
// the bytes, flags one byte.

constexpr uint32_t kSendStateTag = 0x53454E44;    // 'SEND'
constexpr uint32_t kReceiveStateTag = 0x52454349; // 'RECI'

// What a send needs to continue its upload after the program stopped.
struct DeliverySendState {
    std::string sourcePath;   // the file or folder being sent
    std::string deliveryName; // as the status record names the delivery
    std::string spoolPath;    // the delivery's spool file
    std::string scriptPath;   // the delivery's script file
    int64_t totalSize = 0;
    int32_t sessionNumber = 0; // the server's session of the delivery
    bool keyInEmail = false;
    bool summaryUnsaved = false;
    std::string message;
    std::string summary;
    uint64_t deliveryId = 0;
    std::string ticket;
    // Address -> key (or recipient part once the upload has passed).
    DeliveryRecipientMap recipients;
    // Where the first attempt was told to save the summary; empty when it
    // was told none. Records written before it existed end without it.
    std::string summaryFolder;

    bool operator==(const DeliverySendState&) const = default;
};

// What a receive needs to continue: the key and the folder chosen for it.
struct DeliveryReceiveState {
    std::string key;
    std::string downloadLocation;

    bool operator==(const DeliveryReceiveState&) const = default;
};

// The record's bytes. The password field of the send record is always
// written empty: a resume logs on with the user's saved logon instead, so no
// password ever lies in this file.
std::string EncodeSendState(const DeliverySendState& state);
std::string EncodeReceiveState(const DeliveryReceiveState& state);

// Read a whole record: false, the state untouched, when the tag is another,
// a field is cut short, a length or count claims more than the bytes that
// remain, a flag is neither 0 nor 1, or bytes follow the record. A password
// left in an old record is passed over, never returned.
bool DecodeSendState(std::string_view bytes, DeliverySendState& state);
bool DecodeReceiveState(std::string_view bytes, DeliveryReceiveState& state);

// The tag at the start of the bytes; 0 when there are fewer than 4.
uint32_t DeliveryStateTag(std::string_view bytes);
