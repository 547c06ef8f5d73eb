/*
 * Compares the wording of a delivery's texts with exact strings: sizes, send and receive
 * summaries, the recipient warning, logon errors, connection stages and the summary's file name.
 * The summary tests fill a struct of facts, format it, then change fields of the same struct and
 * format it again, so later expectations build on the values set earlier. The connection test goes
 * through the shared preferences instead, and deletes its two keys before it ends.
 */
#include "delivery/controller/DeliveryTexts.h"

#include "foundation/Preferences.h"
#include "transport/ServerEndpoint.h"

#include <gtest/gtest.h>

namespace {

// The unit changes at 1024 bytes and at 1048576 bytes, and MB is the largest one, however big the
// size. KB are whole: 1048575 / 1024 is 1023.999, shown as 1023 KB. INT64_MAX is one byte short of
// 8796093022208 MB, so arithmetic in double, which rounds it up to 2^63, would miss the expected
// .99.
TEST(DeliveryTextsTest, SizesAreCutNotRounded) {
    const struct {
        int64_t bytes;
        const char* text;
    } cases[] = {
        {-5, "-5 bytes"},
        {0, "0 bytes"},
        {1023, "1023 bytes"},
        {1024, "1 KB"},
        {1048575, "1023 KB"},
        {1048576, "1.00 MB"},
        {1048576 + 524288, "1.50 MB"},
        // 1.999... MiB stays 1.99.
        {2 * 1048576 - 1, "1.99 MB"},
        {int64_t{5} << 40, "5242880.00 MB"},
        {INT64_MAX, "8796093022207.99 MB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDeliverySize(c.bytes), c.text) << c.bytes;
}

TEST(DeliveryTextsTest, SendSummaryListsRecipientsInAddressOrderAndSkipsEmptyParts) {
    SendSummaryFacts facts;
    facts.time = "Mon Dec 14 23:00:00 2026";
    facts.name = "Song";
    facts.size = 2048;
    facts.sender = "ann";
    // Given in reverse, so that the expected text proves the ordering by address; each key has to
    // move along with its address.
    facts.recipients = {{"zed@b.example", "KEYZ"}, {"amy@a.example", "KEYA"}};
    facts.location = "/home/ann/Song";
    EXPECT_EQ(MakeSendSummary(facts), "Time:  Mon Dec 14 23:00:00 2026\r\n"
                                      "Name:  Song\r\n"
                                      "Size:  2 KB\r\n"
                                      "Sender:  ann\r\n"
                                      "\r\nEmail:  amy@a.example\r\nKey:    KEYA\r\n"
                                      "\r\nEmail:  zed@b.example\r\nKey:    KEYZ\r\n"
                                      "\r\nContent:  /home/ann/Song");
    // Both parts were absent from the text above while these fields were unset.
    facts.price = 120;
    facts.message = "hi";
    const std::string withBoth = MakeSendSummary(facts);
    // rfind from position 0 matches only at the very start, so this checks that the price comes
    // before the time.
    EXPECT_EQ(withBoth.rfind("Price:  120\r\n\r\nTime:  ", 0), 0u);
    EXPECT_NE(withBoth.find("KEYZ\r\n\r\nMessage:  hi\r\n\r\nContent:  "), std::string::npos);
}

TEST(DeliveryTextsTest, ReceiveSummary) {
    // The empty sixth value is the message, which leaves no heading or blank row of its own until
    // it is set below.
    ReceiveSummaryFacts facts{"T", "Song", 1023, "ann", "KEY", "", "/dl/Song"};
    EXPECT_EQ(MakeReceiveSummary(facts), "Time:  T\r\n\r\nName:  Song\r\nSize:  1023 bytes\r\n"
                                         "Sender:  ann\r\nKey:  KEY\r\n\r\nWhere:  /dl/Song");
    facts.message = "hi";
    EXPECT_NE(MakeReceiveSummary(facts).find("KEY\r\n\r\nMessage:  hi\r\n\r\nWhere:  "),
              std::string::npos);
}

// A sender's message of several lines cannot pose as the summary's own rows:
// every line of it after the first is indented under "Message:".
TEST(DeliveryTextsTest, AMessageOfSeveralLinesAddsNoRowOfTheSummarysOwn) {
    ReceiveSummaryFacts received{"T", "Song", 1023, "ann", "KEY", "", "/dl/Song"};
    SendSummaryFacts sent;
    sent.sender = "ann";
    sent.location = "/home/ann/Song";
    // Covers CRLF, a lone LF, a lone CR and a mix, since a viewer may start a new row at any of
    // them.
    for (const std::string message :
         {"hi\r\nSender:  bob", "hi\nSender:  bob", "hi\rSender:  bob", "hi\r\n\nSender:  bob"}) {
        SCOPED_TRACE(message);
        received.message = message;
        sent.message = message;
        for (const std::string& summary : {MakeReceiveSummary(received), MakeSendSummary(sent)}) {
            // The real sender is ann, so a row beginning with this text could come only from the
            // message.
            EXPECT_EQ(summary.find("\nSender:  bob"), std::string::npos) << summary;
            // The first line ends in CRLF whichever break the message used.
            EXPECT_NE(summary.find("Message:  hi\r\n"), std::string::npos) << summary;
            // The forged line is indented, not dropped: the reader still gets the whole message.
            EXPECT_NE(summary.find("Sender:  bob"), std::string::npos) << summary;
        }
    }
}

TEST(DeliveryTextsTest, RecipientWarningNamesLimitCountAndIgnored) {
    EXPECT_EQ(RecipientLimitWarning(100, 103),
              "VesmarDelivery supports a maximum of 100 recipients and you have entered 103"
              "\r\n\r\nYour last 3 will be ignored.");
}

TEST(DeliveryTextsTest, LogonAndStageTexts) {
    // The codes do not fit a positive int32_t, hence the casts; a code without a text of its own,
    // such as 12345, gets the general one.
    EXPECT_EQ(LogonErrorText(static_cast<int32_t>(0x88040147)),
              "Invalid ticket or delivery no longer exists");
    EXPECT_EQ(LogonErrorText(static_cast<int32_t>(0x88040106)), "Invalid username or password.");
    EXPECT_EQ(LogonErrorText(12345), "Logon Failed");
    EXPECT_EQ(ConnectionStageText(6), "");
    EXPECT_EQ(SummaryFileName(""), "Delivery Summary.txt");
    EXPECT_EQ(SummaryFileName("Song"), "Song Summary.txt");
}

// The name the summary is offered under comes from the sender: it can neither
// reach another folder nor reorder how a file dialog shows it.
TEST(DeliveryTextsTest, TheSummaryFileNameIsAPlainNameInItsFolder) {
    // Direction controls, zero-width characters and line separators are dropped, as are slashes
    // and leading dots, and a name with nothing left falls back to "Delivery". The literals are
    // split because a hex escape takes in every hex digit after it: the "e" of "evil" would
    // otherwise join \xAE.
    const struct {
        std::string deliveryName;
        std::string fileName;
    } cases[] = {
        {"AC\xE2\x80\xAE"
         "evil",
         "ACevil Summary.txt"},
        {"a\xE2\x80\x8B"
         "b\xE2\x80\xA8"
         "c\xE2\x81\xA6"
         "d",
         "abcd Summary.txt"},
        {"../../.bashrc", "bashrc Summary.txt"},
        {"AC/DC", "ACDC Summary.txt"},
        {"\xE2\x80\xAE", "Delivery Summary.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SummaryFileName(c.deliveryName), c.fileName) << c.deliveryName;
}

// Connecting names the server and the next stage what the logon waits for,
// so that a user or a script sees where it goes and that it is alive.
TEST(DeliveryTextsTest, ConnectingNamesTheServerThenWhatItWaitsFor) {
    GetPreferences()->SetString(kServerSection, kServerHostKey, "deliver.example.org");
    GetPreferences()->SetLong(kServerSection, kServerPortKey, 8191);
    EXPECT_EQ(ConnectionStageText(2), "Connecting to deliver.example.org:8191...");
    EXPECT_EQ(ConnectionStageText(1), "Waiting for the server to answer the logon...");
    // With the keys gone the text falls back to the default host and port, and later tests in this
    // process do not inherit the example server.
    GetPreferences()->DeleteValue(kServerSection, kServerHostKey);
    GetPreferences()->DeleteValue(kServerSection, kServerPortKey);
    EXPECT_EQ(ConnectionStageText(2), "Connecting to localhost:8190...");
}

} // namespace
