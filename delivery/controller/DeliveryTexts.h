#pragma once

#include "delivery/state/DeliveryKeys.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The texts the delivery shows the user: sizes, the two summaries, the
// recipient-limit warning, the logon and connection texts. Lines end with
// "\r\n", as the summary file has always been written.

// Below 1024 "N bytes"; below 1 MiB "N KB" (integer division); else the
// hundredths of a MiB, cut not rounded, "N.NN MB". Negative counts take the
// first form.
std::string FormatDeliverySize(int64_t bytes);

// The local time in the C library's ctime form, without its line feed.
std::string DeliveryTimeText(int64_t secondsSinceEpoch);

// What the send summary states.
struct SendSummaryFacts {
    // The price the server answered, once it answered: written as a number,
    // never as the server's text, which could pose as the summary's rows.
    std::optional<int32_t> price;
    std::string time;
    std::string name;
    int64_t size = 0;
    std::string sender;
    // Address -> key, in address order.
    DeliveryRecipientMap recipients;
    std::string message;
    // The full path of what is sent.
    std::string location;
    // Links inside it that are not delivered, below the location.
    std::vector<std::string> leftOutLinks;
};
std::string MakeSendSummary(const SendSummaryFacts& facts);

struct ReceiveSummaryFacts {
    std::string time;
    std::string name;
    int64_t size = 0;
    std::string sender;
    std::string key;
    std::string message;
    // The download folder.
    std::string location;
};
std::string MakeReceiveSummary(const ReceiveSummaryFacts& facts);

// Why a delivery stopped before its state file held it cannot be resumed;
// true of a send and a receive alike.
inline constexpr const char* kNothingKeptToResumeText =
    "nothing is kept to resume: it stopped before its state was saved.";
// The same while the state file holds a delivery kept from before, which
// stays; the shell says how the next start takes it up.
inline constexpr const char* kNothingOfItKeptText =
    "nothing of it is kept: it stopped before its state was saved.  The delivery kept from "
    "before stays";

// Why a delivery the server no longer knows (it expired, or the server lost
// it) cannot go on; no attempt of it can.
// A delivery the user logged off from while its connection was down.
inline constexpr const char* kLoggedOffReconnectingText =
    "The delivery stopped: you logged off while the connection to the server was being "
    "restored.  It is kept, and the next start offers to resume it.";
// The same for a receive, which its ticket opened again does not resume: it
// asks for a folder, and goes on from what arrived only in the same one.
inline constexpr const char* kLoggedOffReconnectingReceiveText =
    "The delivery stopped: you logged off while the connection to the server was being "
    "restored.  It is kept: the next start without a ticket offers to resume it, and its "
    "ticket opened again goes on from what arrived when the same folder is chosen.";
inline constexpr const char* kDeliveryForgottenText =
    "The server no longer knows this delivery, so it cannot go on.";

// The warning shown when the recipients box holds more addresses than the
// server allows.
// Said when a start finds the send it would resume finished by the server
// before the stop: only its clean-up is left.
inline constexpr const char* kFinishedBeforeTheStopText =
    "The delivery was finished before the interruption; the recipients are not told again.";

// A finish answer that means the delivery was sent: done, or done with some
// of the recipients' e-mails bounced or not sent.
bool FinishCodeMeansSent(int32_t code);

std::string RecipientLimitWarning(int32_t limit, int32_t count);
// Told once the price is asked: merged addresses repeated an earlier one.
std::string RepeatedRecipientsNotice(int32_t merged);

// Why a new receive does not start while the state file keeps another
// delivery (`kept` as DescribeKeptDelivery names it): receiving would replace
// that record, and says how to go on.
std::string KeptDeliveryBlocksReceiveText(const std::string& kept);
// The same for a new send.
std::string KeptDeliveryBlocksSendText(const std::string& kept);

// The logon progress window's text for a connection stage: the server it
// connects to, then what the logon waits for; empty for the logged-on stage
// (6) and any stage without a text.
std::string ConnectionStageText(int32_t stage);

// The text of a logon error code.
std::string LogonErrorText(int32_t code);

// The name of the summary file for a delivery name: "<name> Summary.txt",
// the name made a plain file name as the received folder's is ("Delivery"
// when nothing of it is left).
std::string SummaryFileName(const std::string& deliveryName);

// What a failed receive says: for a disk that could not take the data
// (0x88140123 full, 0x8804010E not writable) the folder and that what arrived
// is kept for a resume; for any other code the plain failure.
std::string DownloadFailureText(int32_t code, const std::string& folder);
