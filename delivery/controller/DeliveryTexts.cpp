/*
 * Turns delivery facts and result codes into the wording the user reads: sizes, times, the two
 * summaries, warnings and failure messages. The functions here hold no state of their own, so they
 * need no order of calls. Both summaries take their size row from FormatDeliverySize and pass the
 * message through IndentedMessage, and both kept-delivery texts come from one helper.
 * FinishCodeMeansSent decides instead of wording: CDeliveryTxnHost marks the send finished on its
 * answer.
 */
#include "delivery/controller/DeliveryTexts.h"

#include "delivery/packing/DeliveryWork.h"
#include "delivery/packing/DownloadFolder.h"
#include "foundation/ErrorCodes.h"
#include "transport/ServerEndpoint.h"

#include <cctype>
#include <cstdio>
#include <ctime>

namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr int64_t kKilobyte = 1024;
constexpr int64_t kMegabyte = 1048576;

// The sender's message under "Message:", each of its lines after the first
// indented, so that none of them can read as one of the summary's own rows
// ("Sender:", "Key:").
std::string IndentedMessage(const std::string& message) {
    constexpr const char* kIndent = "    ";
    std::string text;
    // Each break becomes "\r\n" plus the indent, whichever form it arrived in, so "a\nb" gives
    // "a", then "    b" on the next line.
    for (size_t i = 0; i < message.size(); ++i) {
        const char c = message[i];
        if (c != '\r' && c != '\n') {
            text += c;
            continue;
        }
        // "\r\n" counts as one break: the "\n" is stepped over here. Otherwise every such line end
        // would add an extra, empty indented line.
        if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n')
            ++i;
        text += std::string(kLineEnd) + kIndent;
    }
    return text;
}

} // namespace

std::string FormatDeliverySize(int64_t bytes) {
    if (bytes < kKilobyte)
        return std::to_string(bytes) + " bytes";
    // The division drops the remainder, so 1536 gives "1 KB" and 1048575, the last value of this
    // form, gives "1023 KB".
    if (bytes < kMegabyte)
        return std::to_string(bytes / kKilobyte) + " KB";
    // Hundredths of a MiB in integers, so the value is cut rather than
    // rounded and no product overflows.
    const int64_t hundredths = bytes / kMegabyte * 100 + bytes % kMegabyte * 100 / kMegabyte;
    char fraction[8];
    // Two digits with a leading zero, so 105 hundredths read "1.05" and not "1.5". The remainder
    // is 0 to 99 here, which fits the buffer with its terminator.
    std::snprintf(fraction, sizeof fraction, ".%02d", static_cast<int>(hundredths % 100));
    return std::to_string(hundredths / 100) + fraction + " MB";
}

std::string DeliveryTimeText(int64_t secondsSinceEpoch) {
    const std::time_t when = static_cast<std::time_t>(secondsSinceEpoch);
    // ctime_r writes into the caller's buffer, which must hold at least 26 bytes, and shares no
    // static one between threads. It returns null for a time it cannot express, and the text is
    // then empty.
    char text[64] = {};
    if (!ctime_r(&when, text))
        return {};
    std::string result = text;
    if (!result.empty() && result.back() == '\n')
        result.pop_back();
    return result;
}

std::string MakeSendSummary(const SendSummaryFacts& facts) {
    std::string text;
    // Tests whether a price is present, not its value: a price of 0 still gets its row, and only
    // an unanswered one is left out.
    if (facts.price)
        text += "Price:  " + std::to_string(*facts.price) + kLineEnd + kLineEnd;
    text += "Time:  " + facts.time + kLineEnd;
    text += "Name:  " + facts.name + kLineEnd;
    text += "Size:  " + FormatDeliverySize(facts.size) + kLineEnd;
    text += "Sender:  " + facts.sender + kLineEnd;
    // One block per recipient, set off by a blank line, in the map's address order.
    for (const auto& [address, key] : facts.recipients) {
        text += std::string(kLineEnd) + "Email:  " + address + kLineEnd;
        text += "Key:    " + key + kLineEnd;
    }
    if (!facts.message.empty())
        text += std::string(kLineEnd) + "Message:  " + IndentedMessage(facts.message) + kLineEnd;
    if (!facts.leftOutLinks.empty()) {
        text += kLineEnd;
        for (const std::string& link : facts.leftOutLinks)
            text += "Left out:  " + link + " (a link; links are not delivered)" + kLineEnd;
    }
    // The last row has no line end; text added after it must begin with its own.
    text += std::string(kLineEnd) + "Content:  " + facts.location;
    return text;
}

std::string MakeReceiveSummary(const ReceiveSummaryFacts& facts) {
    std::string text = "Time:  " + facts.time + kLineEnd + kLineEnd;
    text += "Name:  " + facts.name + kLineEnd;
    text += "Size:  " + FormatDeliverySize(facts.size) + kLineEnd;
    text += "Sender:  " + facts.sender + kLineEnd;
    text += "Key:  " + facts.key + kLineEnd + kLineEnd;
    // An empty message drops its row together with the blank line after it, so "Where:" follows
    // the key's blank line directly.
    if (!facts.message.empty())
        text += "Message:  " + IndentedMessage(facts.message) + kLineEnd + kLineEnd;
    text += "Where:  " + facts.location;
    return text;
}

bool FinishCodeMeansSent(int32_t code) {
    constexpr uint32_t kSentWithBouncedMail = 0x8804014C;
    constexpr uint32_t kSentWithoutSomeMail = 0x8804014D;
    // The constants lie above the int32_t range, so the signed code is compared by its unsigned
    // bit pattern. A code added to this test makes OnFinishAnswered mark the send finished, so it
    // must mean that the server has completed the delivery.
    const uint32_t unsignedCode = static_cast<uint32_t>(code);
    return code == 0 || unsignedCode == kSentWithBouncedMail ||
           unsignedCode == kSentWithoutSomeMail;
}

std::string RecipientLimitWarning(int32_t limit, int32_t count) {
    // Expects count to be above limit, as the difference is printed unchecked: limit 50 and count
    // 53 say that the last 3 will be ignored.
    return "VesmarDelivery supports a maximum of " + std::to_string(limit) +
           " recipients and you have entered " + std::to_string(count) + kLineEnd + kLineEnd +
           "Your last " + std::to_string(count - limit) + " will be ignored.";
}

std::string RepeatedRecipientsNotice(int32_t merged) {
    const std::string addresses = merged == 1 ? "1 address" : std::to_string(merged) + " addresses";
    return "You entered " + addresses +
           " more than once (capital and small letters make no difference). Each recipient "
           "is sent one key and charged once.";
}

namespace {

// `doing` and `action` are two forms of one verb ("receiving", "receive"), and `kept` opens the
// sentence, so its first letter is raised.
std::string KeptDeliveryBlocksText(const std::string& kept, const std::string& doing,
                                   const std::string& action) {
    std::string text = kept;
    // An empty `kept` has no first letter to raise. The cast to unsigned char is needed because
    // toupper is undefined for negative char values, which bytes above 0x7F may be.
    if (!text.empty())
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text + " is kept to be resumed; " + doing +
           " another delivery now would replace it, and its keys with it.  Start VesmarControl "
           "again without a ticket to resume it or abandon it, then " +
           action + " this delivery.";
}

} // namespace

std::string KeptDeliveryBlocksReceiveText(const std::string& kept) {
    return KeptDeliveryBlocksText(kept, "receiving", "receive");
}

std::string KeptDeliveryBlocksSendText(const std::string& kept) {
    return KeptDeliveryBlocksText(kept, "sending", "send");
}

std::string ConnectionStageText(int32_t stage) {
    return LogonStageText(stage);
}

std::string LogonErrorText(int32_t code) {
    // Switched on as unsigned because the labels do not fit int32_t. Any code without a label, 0
    // included, gives the general "Logon Failed".
    switch (static_cast<uint32_t>(code)) {
    case 0x84140100:
        return "Failed to connect to server.";
    case 0x84140102:
        return "The server sent an answer that cannot be read.";
    case 0x84140115:
        return "Incompatible Software Version";
    case 0x88040105:
        return "Connection Timed Out";
    case 0x88040106:
        return "Invalid username or password.";
    case 0x88040125:
        return "Database error";
    case 0x88040133:
        return "User is suspended";
    case 0x88040147:
        return "Invalid ticket or delivery no longer exists";
    default:
        return "Logon Failed";
    }
}

// The delivery's name comes from its sender: made a plain file name, as the
// received folder's is, it stays in the folder chosen and shows as it is.
std::string SummaryFileName(const std::string& deliveryName) {
    return SafeDeliveryName(deliveryName) + " Summary.txt";
}

std::string DownloadFailureText(int32_t code, const std::string& folder) {
    const std::string failed = "The delivery download has failed.";
    std::string shown = folder;
    // Trailing slashes go before the folder is quoted: "/data/in//" shows as "/data/in". The size
    // test keeps the root folder as "/" instead of emptying it.
    while (shown.size() > 1 && shown.back() == '/')
        shown.pop_back();
    const std::string where = shown.empty() ? "the download folder" : "\"" + shown + "\"";
    // This case names no folder and offers no resume, unlike the two below, where what has arrived
    // stays on disk.
    if (code == DELIVERY_TOO_LARGE)
        return failed + "  The delivery is larger than the size it was announced with; nothing "
                        "of it is kept.";
    if (code == VSM_E_DISK_SPACE)
        return failed + "  The disk is full: nothing more can be written in " + where +
               ".  What has arrived is kept: the delivery can be resumed once there is room.";
    if (code == VSM_E_MEDIA_WRITE)
        return failed + "  Nothing more could be written in " + where +
               ".  What has arrived is kept: the delivery can be resumed once the folder can "
               "be written.";
    return failed;
}
