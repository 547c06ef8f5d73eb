/*
 * Checks the byte layout of send and receive records and how strictly they are decoded. The
 * expected layout comes from RecordBuilder, driven by SendRecord and ReceiveRecord, not from the
 * encoder, so a mistake made alike in encoding and decoding still shows. The builder also notes
 * where each length and count stands, which lets later tests overwrite exactly those bytes. A
 * field added to the send record needs a value in SampleSend and its place in SendRecord.
 */
#include "delivery/state/DeliveryState.h"

#include "foundation/BigEndian.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The record's layout written out independently of the code under test; it
// remembers where each length or count stands so that tests can falsify it.
class RecordBuilder {
public:
    RecordBuilder& U8(uint8_t value) {
        m_bytes += static_cast<char>(value);
        return *this;
    }
    RecordBuilder& U32(uint32_t value) {
        uint8_t bytes[4];
        vsm::be::Put32(bytes, value);
        m_bytes.append(reinterpret_cast<const char*>(bytes), 4);
        return *this;
    }
    RecordBuilder& U64(uint64_t value) {
        uint8_t bytes[8];
        vsm::be::Put64(bytes, value);
        m_bytes.append(reinterpret_cast<const char*>(bytes), 8);
        return *this;
    }
    RecordBuilder& Text(const std::string& text) {
        // The offset is noted before the length is written, so it points at the first of the
        // length's four bytes. For a record's first text, which follows the four-byte tag, that is
        // 4.
        m_lengths.push_back(m_bytes.size());
        U32(static_cast<uint32_t>(text.size()));
        m_bytes += text;
        return *this;
    }
    // No bytes belong to a count itself: the entries after it are separate texts, and each of
    // those notes its own offset.
    RecordBuilder& Count(uint32_t count) {
        m_lengths.push_back(m_bytes.size());
        return U32(count);
    }
    const std::string& Bytes() const { return m_bytes; }
    const std::vector<size_t>& LengthOffsets() const { return m_lengths; }

private:
    std::string m_bytes;
    std::vector<size_t> m_lengths;
};

DeliverySendState SampleSend() {
    DeliverySendState state;
    state.sourcePath = "/home/ann/Takes/Riff";
    state.deliveryName = "Riff";
    state.spoolPath = "/home/ann/.local/state/vesmar/Riff_spool.vxsf";
    state.scriptPath = "/home/ann/.local/state/vesmar/Riff.script";
    // Needs more than 32 bits, so a size squeezed into four bytes would not come back equal.
    state.totalSize = 0x123456789A;
    state.sessionNumber = -7;
    state.keyInEmail = true;
    state.summaryUnsaved = false;
    // The explicit 14 keeps the NUL and the five letters after it; without it the string would end
    // at the line break, 8 characters in. Texts have to survive by length, not by terminator.
    state.message = std::string("Mix two\n\0bytes", 14);
    state.summary = "";
    state.deliveryId = 0xFEDCBA9876543210;
    state.ticket = "98500190b04fd23c7d3f96d6727fe128";
    state.recipients = {{"bob@example.org", "abcdefghijk2345-mnpqrstuvwxyz"},
                        {"cy@example.org", "mnpqrstuvwxyz23"}};
    state.summaryFolder = "/home/ann/Summaries";
    return state;
}

// The record as written before it kept the summary folder, when
// withSummaryFolder is false.
RecordBuilder SendRecord(const DeliverySendState& s, const std::string& password = "",
                         bool withSummaryFolder = true) {
    RecordBuilder record;
    record.U32(0x53454E44)
        .Text(s.sourcePath)
        .Text(s.deliveryName)
        .Text(s.spoolPath)
        .Text(s.scriptPath)
        .U64(static_cast<uint64_t>(s.totalSize))
        .U32(static_cast<uint32_t>(s.sessionNumber))
        .U8(s.keyInEmail)
        .U8(s.summaryUnsaved)
        .Text(s.message)
        .Text(s.summary)
        .U64(s.deliveryId)
        .Text(s.ticket)
        .Text(password)
        .Count(static_cast<uint32_t>(s.recipients.size()));
    for (const auto& [address, key] : s.recipients)
        record.Text(address).Text(key);
    if (withSummaryFolder)
        record.Text(s.summaryFolder);
    return record;
}

RecordBuilder ReceiveRecord(const DeliveryReceiveState& s) {
    RecordBuilder record;
    record.U32(0x52454349).Text(s.key).Text(s.downloadLocation);
    return record;
}

// Both decoders are tried, so false means that neither kind accepts the bytes. A damaged record
// must not fail as a send and then pass as a receive.
bool Decodes(const std::string& bytes) {
    DeliverySendState send;
    DeliveryReceiveState receive;
    return DecodeSendState(bytes, send) || DecodeReceiveState(bytes, receive);
}

} // namespace

TEST(DeliveryState, RecordsKeepTheirLayoutAndComeBackWhole) {
    const DeliverySendState send = SampleSend();
    EXPECT_EQ(EncodeSendState(send), SendRecord(send).Bytes());
    DeliverySendState sendBack;
    ASSERT_TRUE(DecodeSendState(EncodeSendState(send), sendBack));
    EXPECT_EQ(sendBack, send);

    const DeliveryReceiveState receive{"abcdefghijk2345-mnpqrstuvwxyz", "/home/bob/Deliveries"};
    EXPECT_EQ(EncodeReceiveState(receive), ReceiveRecord(receive).Bytes());
    DeliveryReceiveState receiveBack;
    ASSERT_TRUE(DecodeReceiveState(EncodeReceiveState(receive), receiveBack));
    EXPECT_EQ(receiveBack, receive);

    // Empty texts and no recipients are records too.
    const DeliverySendState empty;
    // sendBack still holds the sample from above, so equality also shows that decoding replaces
    // old texts and recipients instead of adding to them.
    ASSERT_TRUE(DecodeSendState(EncodeSendState(empty), sendBack));
    EXPECT_EQ(sendBack, empty);

    EXPECT_EQ(DeliveryStateTag(EncodeSendState(send)), kSendStateTag);
    // Three bytes cannot hold the four-byte tag, and the answer is then 0.
    EXPECT_EQ(DeliveryStateTag("REC"), 0u);
}

TEST(DeliveryState, APasswordInARecordIsPassedOver) {
    const DeliverySendState send = SampleSend();
    DeliverySendState back;
    ASSERT_TRUE(DecodeSendState(SendRecord(send, "scrambled").Bytes(), back));
    EXPECT_EQ(back, send);
    // Encoding again writes an empty text in the password's place, so one that was read does not
    // travel into the next record.
    EXPECT_EQ(EncodeSendState(back).find("scrambled"), std::string::npos);
}

TEST(DeliveryState, ARecordWrittenBeforeTheSummaryFolderReadsWithNone) {
    DeliverySendState send = SampleSend();
    DeliverySendState back;
    ASSERT_TRUE(DecodeSendState(SendRecord(send, "", false).Bytes(), back));
    send.summaryFolder.clear();
    EXPECT_EQ(back, send);
}

TEST(DeliveryState, EveryRecordCutShortIsRefused) {
    const std::string records[] = {
        EncodeSendState(SampleSend()),
        EncodeReceiveState({"abcdefghijk2345-mnpqrstuvwxyz", "/tmp"}),
    };
    // Where an older send record ended, before the summary folder.
    const size_t olderEnd = SendRecord(SampleSend(), "", false).Bytes().size();
    for (const std::string& record : records) {
        for (size_t size = 0; size < record.size(); ++size) {
            // The send's first olderEnd bytes form a complete older record, so that one size is
            // left out. The folder text takes 4 + 19 = 23 bytes, so sizes from olderEnd + 1 to
            // olderEnd + 22 hold only a piece of it and must still fail.
            if (record != records[0] || size != olderEnd) {
                EXPECT_FALSE(Decodes(record.substr(0, size))) << size;
            }
        }
        EXPECT_FALSE(Decodes(record + '\0')) << "a byte after the record";
        EXPECT_TRUE(Decodes(record));
    }
}

TEST(DeliveryState, EveryLengthOrCountThatLiesIsRefused) {
    const RecordBuilder builders[] = {
        SendRecord(SampleSend()),
        ReceiveRecord({"abcdefghijk2345-mnpqrstuvwxyz", "/home/bob/Deliveries"}),
    };
    for (const RecordBuilder& builder : builders) {
        for (size_t offset : builder.LengthOffsets()) {
            const auto* at = reinterpret_cast<const uint8_t*>(builder.Bytes().data()) + offset;
            const uint32_t truth = vsm::be::Get32(at);
            // Where the truth is 0, as for the empty summary, truth - 1 wraps to 0xFFFFFFFF. For
            // the closing folder text of 19 bytes, 18 leaves a byte over and 20 asks for one past
            // the end. The two largest values can overflow 32-bit arithmetic on offset plus
            // length.
            for (uint32_t lie : {truth + 1, truth - 1, truth + 8, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
                std::string bytes = builder.Bytes();
                vsm::be::Put32(reinterpret_cast<uint8_t*>(bytes.data()) + offset, lie);
                EXPECT_FALSE(Decodes(bytes)) << "offset " << offset << " says " << lie;
            }
        }
    }
}

TEST(DeliveryState, FieldsOutOfRangeAreRefused) {
    DeliverySendState state = SampleSend();
    const std::string good = EncodeSendState(state);
    DeliverySendState back;

    // The two flags follow the total size and the session number.
    const size_t flags = SendRecord(state).LengthOffsets()[4] - 2;
    // keyInEmail is true in the sample, so a 1 here confirms that the offset hits the first flag.
    ASSERT_EQ(good[flags], 1);
    for (size_t at : {flags, flags + 1}) {
        std::string bytes = good;
        bytes[at] = 2;
        EXPECT_FALSE(DecodeSendState(bytes, back)) << at;
    }

    // More recipients than a delivery can have, even when the bytes are there.
    state.recipients.clear();
    // The inclusive bound makes one recipient more than the maximum, each under its own address.
    // Erasing one below leaves exactly the maximum, which must be accepted.
    for (size_t i = 0; i <= kMaxDeliveryRecipients; ++i)
        state.recipients["r" + std::to_string(i)] = "";
    EXPECT_FALSE(DecodeSendState(EncodeSendState(state), back));
    state.recipients.erase(state.recipients.begin());
    EXPECT_TRUE(DecodeSendState(EncodeSendState(state), back));

    // The other kind's record, and a record that is no record.
    DeliveryReceiveState receive;
    EXPECT_FALSE(DecodeReceiveState(good, receive));
    EXPECT_FALSE(DecodeSendState("SEND", back));
    // The refused "SEND", a tag with no fields after it, left the recipients of the last accepted
    // record in place.
    EXPECT_EQ(back.recipients.size(), kMaxDeliveryRecipients);
}
