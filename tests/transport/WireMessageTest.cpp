/*
 * Pins down the bytes of ping, control and stream messages and the way stream messages are read
 * back. Frame serializes a message, Decode sends bytes through the frame assembler, and the
 * expected bytes are put together from the small wire helpers, so an encoding error cannot cancel
 * itself out on both sides. Frames are compared as hex text to make a mismatch readable. The tests
 * of the body write first, call RewindBody and then read, since values come back only in the order
 * they were written. The last test feeds in damaged frames and checks both the refusal and the
 * logged reason.
 */
#include "transport/ClientControlMessage.h"
#include "transport/FrameAssembler.h"
#include "transport/PingMessage.h"
#include "transport/StreamMessage.h"

#include "tests/support/ScopedTestLog.h"
#include "tests/transport/WireText.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace wire;

namespace {

// Uses EXPECT_TRUE because the fatal assertions of GoogleTest need a function returning void. The
// string is built with an explicit size, as frames contain zero bytes.
std::string Frame(const CMessage& message) {
    CPersistentMemoryBuffer frame(kMessageStoreGrowth);
    EXPECT_TRUE(message.BuildFrame(frame));
    return std::string(static_cast<const char*>(frame.GetBuffer()), frame.GetSize());
}

// The stream message a whole frame decodes to; null when it does not.
std::unique_ptr<CStreamMessage> Decode(const std::string& frame) {
    CFrameAssembler assembler;
    const auto* data = reinterpret_cast<const uint8_t*>(frame.data());
    uint32_t count = uint32_t(frame.size());
    // Next lowers count by what it consumes, so the frame must be complete and must also use up
    // the whole input; a cut-off frame or trailing bytes give null.
    if (assembler.Next(data, count) != CFrameAssembler::Step::Complete || count != 0)
        return nullptr;
    return std::unique_ptr<CStreamMessage>(
        dynamic_cast<CStreamMessage*>(assembler.TakeMessage().release()));
}

} // namespace

TEST(WireMessage, GoldenFrames) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<CMessage>()> make;
        std::string bytes;
    };
    // The records stand in name order, although the public chat case below sets the same
    // properties in a different order.
    const std::string chatRecords = Prop("ChatText", 6, Text("hi")) + Prop("ChatType", 3, U32(0)) +
                                    Prop("MsgType", 3, U32(5)) + Prop("SessionId", 3, U32(12)) +
                                    Prop("SrcUserId", 3, U32(7));
    const std::vector<ConsumerEntry> consumers = {
        {"t_com_vesmar_system_chat", nullptr, "UserName like 'ann'"},
        {"q_com_vesmar_system_requests", nullptr, ""},
    };
    const Case cases[] = {
        {"client ping", [] { return std::make_unique<CPingMessage>(); }, U32(0xFAB00000)},
        {"empty stream message",
         [] {
             // The length field counts what follows it: 4 + 29 for the destination, 4 for the
             // property count and 4 for the body length make 41, or 0x29. The 8 bytes of marker
             // and length bring the frame to 49.
             auto message = std::make_unique<CStreamMessage>();
             message->SetDestination("q_com_vesmar_session_requests");
             return message;
         },
         U32(0xBAB1F00D) + U32(0x29) + Text("q_com_vesmar_session_requests") + U32(0) + U32(0)},
        {"public chat",
         [] {
             auto message = std::make_unique<CStreamMessage>();
             message->SetDestination("t_com_vesmar_session_chat_public");
             message->SetStringProperty("ChatText", "hi");
             message->SetInt32Property("SrcUserId", 7);
             message->SetInt32Property("ChatType", 0);
             message->SetInt32Property("SessionId", 12);
             message->SetInt32Property("MsgType", 5);
             return message;
         },
         StreamFrame("t_com_vesmar_session_chat_public", 5, chatRecords, "")},
        {"add consumers",
         [&] { return std::make_unique<CClientControlMessage>(consumers, CONTROL_ADD_CONSUMERS); },
         U32(0xACDC6660) + U32(92) + U8(2) + U32(2) + Text("t_com_vesmar_system_chat") +
             Text("UserName like 'ann'") + Text("q_com_vesmar_system_requests") + Text("")},
        {"delete consumers",
         [&] {
             // Deleting takes the same entries as adding, but the frame carries only the names: 1
             // + 4 + 28 + 32 is 65 bytes, against 92 when the two selectors are included.
             return std::make_unique<CClientControlMessage>(consumers, CONTROL_DELETE_CONSUMERS);
         },
         U32(0xACDC6660) + U32(65) + U8(3) + U32(2) + Text("t_com_vesmar_system_chat") +
             Text("q_com_vesmar_system_requests")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hex(Frame(*c.make())), Hex(c.bytes)) << c.name;

    // The sizes the protocol's users know by heart.
    EXPECT_EQ(cases[1].bytes.size(), 49u);
    EXPECT_EQ(cases[2].bytes.size(), 140u);
    // 0x84 is 132, the 140 bytes of the frame less the 8 of marker and length.
    EXPECT_EQ(cases[2].bytes.substr(4, 4), U32(0x84));
    EXPECT_EQ(cases[3].bytes.size(), 100u);
    EXPECT_EQ(cases[4].bytes.size(), 73u);
}

TEST(WireMessage, PropertiesAreWrittenInUnsignedByteOrderOfTheirNames) {
    struct Case {
        std::vector<std::string> set;
        std::vector<std::string> written;
    };
    // A name that is a prefix of another comes first, and upper case sorts before lower case. The
    // last row needs unsigned bytes: 0xC3 comes after z, but as a signed char it would be negative
    // and come first.
    const Case cases[] = {
        {{"TxnNumber", "MsgType", "UserId"}, {"MsgType", "TxnNumber", "UserId"}},
        {{"MsgType", "UserId", "SessionId", "MsgNum", "TotalMsgs", "TxnNumber", "Mode"},
         {"Mode", "MsgNum", "MsgType", "SessionId", "TotalMsgs", "TxnNumber", "UserId"}},
        {{"UserId", "Url"}, {"Url", "UserId"}},
        {{"abc", "ab"}, {"ab", "abc"}},
        {{"a", "Z"}, {"Z", "a"}},
        {{"\xC3\xA9t\xC3\xA9", "zz"}, {"zz", "\xC3\xA9t\xC3\xA9"}},
    };
    for (const Case& c : cases) {
        CStreamMessage message;
        message.SetDestination("d");
        std::string records;
        // The properties are set in the case's order while the expected records follow the written
        // order, so only sorting by the message can make the two agree. All values are 1, which
        // leaves the names as the only difference.
        for (const auto& name : c.set)
            message.SetByteProperty(name, 1);
        for (const auto& name : c.written)
            records += Prop(name, 2, U8(1));
        EXPECT_EQ(Hex(Frame(message)),
                  Hex(StreamFrame("d", uint32_t(c.written.size()), records, "")))
            << c.written.front();
    }
}

TEST(WireMessage, PropertyValueEncodings) {
    struct Case {
        const char* name;
        std::function<void(CStreamMessage&)> set;
        std::string record;
    };
    // The second argument of Prop is the type code, 1 to 6 across these rows. Negative numbers are
    // written in two's complement, so -2 becomes FFFFFFFE, and the int64 value 1 shows the high
    // byte going first. An empty string is just a length of zero.
    const Case cases[] = {
        {"bool", [](CStreamMessage& m) { m.SetBoolProperty("P", true); }, Prop("P", 1, U8(1))},
        {"byte", [](CStreamMessage& m) { m.SetByteProperty("P", 0xFE); }, Prop("P", 2, U8(0xFE))},
        {"int32", [](CStreamMessage& m) { m.SetInt32Property("P", -2); },
         Prop("P", 3, U32(0xFFFFFFFE))},
        {"int16", [](CStreamMessage& m) { m.SetInt16Property("P", 0x1234); },
         Prop("P", 4, U16(0x1234))},
        {"int64 one", [](CStreamMessage& m) { m.SetInt64Property("P", 1); },
         Prop("P", 5, std::string(7, '\0') + U8(1))},
        {"int64", [](CStreamMessage& m) { m.SetInt64Property("P", 0x0102030405060708); },
         Prop("P", 5, U64(0x0102030405060708))},
        {"empty string", [](CStreamMessage& m) { m.SetStringProperty("P", ""); },
         Prop("P", 6, U32(0))},
        {"string", [](CStreamMessage& m) { m.SetStringProperty("P", "abc"); },
         Prop("P", 6, Text("abc"))},
    };
    for (const Case& c : cases) {
        CStreamMessage message;
        message.SetDestination("d");
        c.set(message);
        const std::string frame = Frame(message);
        EXPECT_EQ(Hex(frame), Hex(StreamFrame("d", 1, c.record, ""))) << c.name;
        // What the wire carries reads back as the same frame.
        auto decoded = Decode(frame);
        // Must be fatal, since the next line dereferences the decoded message.
        ASSERT_TRUE(decoded) << c.name;
        EXPECT_EQ(Hex(Frame(*decoded)), Hex(frame)) << c.name;
    }
}

TEST(WireMessage, ASetterReplacesAnyTypeAndGettersNeverConvert) {
    CStreamMessage message;
    message.SetBoolProperty("Success", true);
    // Setting the same name again replaces both type and value, so the count stays at 1 and the
    // bool getter falls back to false instead of interpreting the text.
    message.SetStringProperty("Success", "yes");
    EXPECT_EQ(message.GetPropertyCount(), 1u);
    EXPECT_FALSE(message.GetBoolProperty("Success"));
    EXPECT_EQ(message.GetStringProperty("Success"), "yes");
    EXPECT_EQ(message.GetProperty("Success")->GetType(), STREAM_PROP_STRING);
    EXPECT_EQ(message.GetProperty("Success")->GetName(), "Success");

    message.SetInt16Property("Small", 5);
    // The value was stored as an int16, and even the wider integer getters return 0 for it. A
    // caller must use the getter of the stored type.
    EXPECT_EQ(message.GetInt32Property("Small"), 0);
    EXPECT_EQ(message.GetInt64Property("Small"), 0);
    EXPECT_EQ(message.GetInt16Property("Small"), 5);
    EXPECT_EQ(message.GetByteProperty("Small"), 0);
    EXPECT_EQ(message.GetStringProperty("Missing"), "");
    // The typed getters return the same default for a missing name and for a wrong type; only
    // GetProperty tells a missing name, with null. Names are case-sensitive, as the next check
    // shows.
    EXPECT_EQ(message.GetProperty("Missing"), nullptr);
    EXPECT_EQ(message.GetProperty("small"), nullptr);
}

TEST(WireMessage, AReceivedRepeatedNameKeepsTheLastRecord) {
    const std::string records =
        Prop("ErrorCode", 3, U32(1)) + Prop("ErrorCode", 6, Text("second")) + Prop("A", 1, U8(2));
    auto message = Decode(StreamFrame("q", 3, records, "xyz"));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->GetDestination(), "q");
    // Three records arrive but two properties remain, because the second ErrorCode replaces the
    // first together with its type.
    EXPECT_EQ(message->GetPropertyCount(), 2u);
    EXPECT_EQ(message->GetStringProperty("ErrorCode"), "second");
    EXPECT_EQ(message->GetInt32Property("ErrorCode"), 0);
    // The record holds the byte 2, so any nonzero value in a received bool counts as true.
    EXPECT_TRUE(message->GetBoolProperty("A"));
    EXPECT_EQ(message->GetBodySize(), 3);
}

TEST(WireMessage, BodyWritersAppendBigEndianValues) {
    CStreamMessage message;
    message.WriteBodyBool(true);
    message.WriteBodyByte(0x80);
    message.WriteBodyInt16(-2);
    message.WriteBodyInt32(0x01020304);
    message.WriteBodyInt64(-1);
    message.WriteBodyString("ok");
    std::tm when{};
    // tm_year counts from 1900 and tm_mon from 0, so this is 31 December 2024 at 23:59:07.
    when.tm_year = 124;
    when.tm_mon = 11;
    when.tm_mday = 31;
    when.tm_hour = 23;
    when.tm_min = 59;
    when.tm_sec = 7;
    message.WriteBodyTime(when);
    message.WriteBodyBytes("raw", 3);
    CPersistentMemoryBuffer source(16);
    source.Write("store!", 1, 6);
    // Copying starts at the store's current position, so three bytes from position 2 of "store!"
    // are "ore".
    source.SetPosition(2);
    EXPECT_EQ(message.WriteBodyFromStore(&source, 3), 3u);

    // A time takes two 32-bit words, one for year, month and day and one for hour, minute and
    // second, with each later field 8 bits lower. Here they are 0x007C0B1F and 0x00173B07.
    const std::string expected = U8(1) + U8(0x80) + U16(0xFFFE) + U32(0x01020304) + U64(~0ull) +
                                 Text("ok") + U32(124 << 16 | 11 << 8 | 31) +
                                 U32(23 << 16 | 59 << 8 | 7) + "raw" + "ore";
    EXPECT_EQ(
        Hex(std::string(static_cast<const char*>(message.GetBodyBytes()), message.GetBodySize())),
        Hex(expected));

    message.RewindBody();
    EXPECT_TRUE(message.ReadBodyBool());
    EXPECT_EQ(message.ReadBodyByte(), 0x80);
    EXPECT_EQ(message.ReadBodyInt16(), -2);
    EXPECT_EQ(message.ReadBodyInt32(), 0x01020304);
    EXPECT_EQ(message.ReadBodyInt64(), -1);
    EXPECT_EQ(message.ReadBodyString(), "ok");
    const std::tm read = message.ReadBodyTime();
    EXPECT_EQ(read.tm_year, 124);
    EXPECT_EQ(read.tm_mon, 11);
    EXPECT_EQ(read.tm_mday, 31);
    EXPECT_EQ(read.tm_hour, 23);
    EXPECT_EQ(read.tm_min, 59);
    EXPECT_EQ(read.tm_sec, 7);
    // The weekday is not carried on the wire and is not worked out from the date either: that day
    // was a Tuesday, which would be 2.
    EXPECT_EQ(read.tm_wday, 0);
    char raw[8] = {};
    // Asking for more than is left returns what there is, here 3 bytes of "raw" and 3 of "ore". At
    // the end the result is 0 and nothing is thrown.
    EXPECT_EQ(message.ReadBodyBytes(raw, 8), 6u);
    EXPECT_EQ(std::string(raw, 6), "rawore");
    EXPECT_EQ(message.ReadBodyBytes(raw, 8), 0u);
}

TEST(WireMessage, ReadersUnderflowWithoutMoving) {
    struct Case {
        const char* name;
        // Number of bytes still unread when the reader under test is called; at most 8, the size
        // of the literal they are copied from.
        uint32_t left;
        std::function<void(CStreamMessage&)> read;
        bool throws;
    };
    // Fixed-size readers throw when they are even one byte short. A string throws only when
    // nothing is left, so a single byte, too short for a length, does not throw, and reading raw
    // bytes does not throw at all.
    const Case cases[] = {
        {"bool with none", 0, [](CStreamMessage& m) { m.ReadBodyBool(); }, true},
        {"byte with none", 0, [](CStreamMessage& m) { m.ReadBodyByte(); }, true},
        {"int16 with one", 1, [](CStreamMessage& m) { m.ReadBodyInt16(); }, true},
        {"int32 with three", 3, [](CStreamMessage& m) { m.ReadBodyInt32(); }, true},
        {"int32 with four", 4, [](CStreamMessage& m) { m.ReadBodyInt32(); }, false},
        {"int64 with seven", 7, [](CStreamMessage& m) { m.ReadBodyInt64(); }, true},
        {"time with seven", 7, [](CStreamMessage& m) { m.ReadBodyTime(); }, true},
        {"time with eight", 8, [](CStreamMessage& m) { m.ReadBodyTime(); }, false},
        {"string with none", 0, [](CStreamMessage& m) { m.ReadBodyString(); }, true},
        {"string with one", 1, [](CStreamMessage& m) { m.ReadBodyString(); }, false},
        {"bytes with none", 0, [](CStreamMessage& m) { m.ReadBodyBytes(nullptr, 0); }, false},
    };
    for (const Case& c : cases) {
        CStreamMessage message;
        // Two bytes are written and read ahead of the case, so the position is not zero; a reader
        // that fell back to the start would leave more than the expected bytes.
        message.WriteBodyInt16(0x4142);
        message.WriteBodyBytes("\0\0\0\0\0\0\0\0", c.left);
        message.RewindBody();
        message.ReadBodyInt16();
        if (c.throws) {
            try {
                c.read(message);
                // Reached only if the reader returned normally. It is not fatal, so the remaining
                // cases still run.
                ADD_FAILURE() << c.name << " did not throw";
            } catch (const StreamUnderflow& underflow) {
                EXPECT_STREQ(underflow.what(), "underflow") << c.name;
            }
            // Nothing was taken: a smaller read of what is left still works.
            char rest[8];
            EXPECT_EQ(message.ReadBodyBytes(rest, 8), c.left) << c.name;
        } else {
            EXPECT_NO_THROW(c.read(message)) << c.name;
        }
    }
}

TEST(WireMessage, AStringLongerThanTheBodyReadsEmptyAndEndsTheBody) {
    CStreamMessage message;
    // Serves as a length prefix that promises 10 characters where only 3 follow. The string read
    // returns empty and uses up those 3 too, so the next byte read throws.
    message.WriteBodyInt32(10);
    message.WriteBodyBytes("abc", 3);
    message.RewindBody();
    EXPECT_EQ(message.ReadBodyString(), "");
    EXPECT_THROW(message.ReadBodyByte(), StreamUnderflow);
    // The body itself is unchanged by the failed read: after a rewind the prefix reads back as a
    // plain number.
    message.RewindBody();
    EXPECT_EQ(message.ReadBodyInt32(), 10);
}

TEST(WireMessage, ReadBodyToStoreCopiesWhatIsAsked) {
    struct Case {
        int32_t count;
        std::string copied;
    };
    // Copying starts behind "ab", so a count of 2 gives "cd". A count of -1 takes everything left,
    // 100 is cut to the 6 bytes available, and 0 copies nothing.
    const Case cases[] = {{2, "cd"}, {-1, "cdefgh"}, {100, "cdefgh"}, {0, ""}};
    for (const Case& c : cases) {
        CStreamMessage message;
        message.WriteBodyBytes("abcdefgh", 8);
        message.RewindBody();
        // Used only to step over the first two bytes.
        message.ReadBodyInt16();
        CPersistentMemoryBuffer target(16);
        EXPECT_EQ(message.ReadBodyToStore(&target, c.count), c.copied.size()) << c.count;
        EXPECT_EQ(std::string(static_cast<const char*>(target.GetBuffer()), target.GetSize()),
                  c.copied)
            << c.count;
    }
}

TEST(WireMessage, MalformedStreamBodiesAreRefusedAndLogged) {
    struct Case {
        const char* name;
        std::string frame;
        const char* logged;
    };
    const std::string header = U32(0xBAB1F00D);
    // Computes a correct outer length for whatever is passed in, so the assembler sees a whole
    // frame and the refusal comes from the lengths and types inside it.
    const auto frameOf = [&](const std::string& rest) {
        return header + U32(uint32_t(rest.size())) + rest;
    };
    // An unknown type stops decoding at that record, even with a valid one behind it. Record
    // numbers in the log start at 0, so a count of 0xFFFFFFFF with one real record fails at record
    // 1. The lengths near the 32-bit limit must be compared without wrapping: 0xFFFFFFF0 is logged
    // as 4294967280.
    const Case cases[] = {
        {"property type 9",
         frameOf(Text("d") + U32(2) + Prop("A", 9, U32(1)) + Prop("B", 1, U8(1)) + U32(0)),
         "Unknown property type 9 for property A"},
        {"property type 0", frameOf(Text("d") + U32(1) + Prop("A", 0, "") + U32(0)),
         "Unknown property type 0"},
        {"destination past the frame", frameOf(U32(100) + "d"), "header runs past its frame"},
        {"name past the frame", frameOf(Text("d") + U32(1) + U32(50) + "A"),
         "Property record 0 runs past its frame"},
        {"string value past the frame",
         frameOf(Text("d") + U32(1) + Text("A") + U8(6) + U32(0x7FFFFFFF) + "x"),
         "Property A runs past its frame"},
        {"int64 value cut short", frameOf(Text("d") + U32(1) + Text("A") + U8(5) + U32(1)),
         "Property A runs past its frame"},
        {"more records than bytes", frameOf(Text("d") + U32(0xFFFFFFFF) + Prop("A", 1, U8(1))),
         "Property record 1 runs past its frame"},
        {"body past the frame", frameOf(Text("d") + U32(0) + U32(0xFFFFFFF0) + "abc"),
         "Message body of 4294967280 bytes runs past its frame"},
        {"body length missing", frameOf(Text("d") + U32(0) + U16(0)),
         "Message body of 0 bytes runs past its frame"},
    };
    for (const Case& c : cases) {
        // A new log for each case keeps a message from an earlier frame from satisfying the
        // search.
        ScopedTestLog log;
        EXPECT_FALSE(Decode(c.frame)) << c.name;
        EXPECT_NE(log.Text().find(c.logged), std::string::npos) << c.name << "\n" << log.Text();
    }
}
