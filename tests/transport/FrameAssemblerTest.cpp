/*
 * Feeds byte streams, cut at chosen places, to CFrameAssembler and checks which messages come out
 * and where a bad stream stops. Feed plays the part of the read loop: it hands each piece to Next
 * until it is used up, takes a message at each completed frame and gives up at a malformed one.
 * The assembler keeps an unfinished frame between pieces and between calls of Feed.
 * AllocationProbe adds a check that a claimed length does not decide how much memory is reserved.
 */
#include "transport/FrameAssembler.h"
#include "transport/ServerControlMessage.h"
#include "transport/StreamMessage.h"

#include "tests/support/ScopedTestLog.h"
#include "tests/transport/AllocationProbe.h"
#include "tests/transport/WireText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace wire;

namespace {

// What a fed stream came apart into: per message its magic and, for stream
// messages, destination and body.
struct Fed {
    std::vector<std::string> messages;
    bool malformed = false;
    uint32_t leftInLastRead = 0;
};

// Turns a message into a line of text, so that whole streams can be compared as lists. Stream
// messages and control replies are told apart by their class, the rest by magic and frame length.
std::string Describe(uint32_t magic, CMessage& message) {
    if (auto* stream = dynamic_cast<CStreamMessage*>(&message)) {
        // The string gets its full size first, because ReadBodyBytes writes into it directly.
        std::string body(stream->GetBodySize(), '\0');
        stream->ReadBodyBytes(body.data(), uint32_t(body.size()));
        return "stream " + stream->GetDestination() + " [" + body + "]";
    }
    if (auto* reply = dynamic_cast<CServerControlMessage*>(&message))
        return "control " + std::to_string(reply->GetStatus());
    const char* kind = magic == MSG_MAGIC_PING          ? "ping answer"
                       : magic == MSG_MAGIC_SERVER_PING ? "server ping"
                                                        : "other";
    return kind + (" of " + std::to_string(message.GetFrameLength()));
}

// Feeds the pieces as separate reads.
Fed Feed(CFrameAssembler& assembler, const std::vector<std::string>& pieces) {
    Fed fed;
    for (const std::string& piece : pieces) {
        const auto* data = reinterpret_cast<const uint8_t*>(piece.data());
        uint32_t count = uint32_t(piece.size());
        while (count > 0) {
            // Next moves both the pointer and the count past what it has used. A read that holds
            // several frames is therefore worked off in further turns of this loop.
            const auto step = assembler.Next(data, count);
            if (step == CFrameAssembler::Step::Malformed) {
                fed.malformed = true;
                fed.leftInLastRead = count;
                return fed;
            }
            if (step == CFrameAssembler::Step::Complete) {
                auto message = assembler.TakeMessage();
                // The magic is read after the message was taken and still belongs to the frame
                // just completed.
                fed.messages.push_back(Describe(assembler.GetMagic(), *message));
            }
        }
    }
    return fed;
}

// A frame is a magic of 4 bytes, a length of 4 bytes and then that many bytes of content. The
// reply has the length 2, and its last byte is the status that Describe prints as "control 1". The
// server ping has a content of 3 bytes.
const std::string kChat = StreamFrame("t_chat", 1, Prop("ChatText", 6, Text("hi")), "body!");
const std::string kReply = U32(0xACDC6660) + U32(2) + U8(9) + U8(1);
const std::string kPingAnswer = U32(0xFAB00000) + U32(0);
const std::string kServerPing = U32(0xFEEDBABE) + U32(3) + "abc";

} // namespace

TEST(FrameAssembler, SplitReadsReassembleExactly) {
    const std::string chatText = "stream t_chat [body!]";
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::vector<std::string> messages;
    };
    // The cuts fall inside the header: after 1 byte of the magic, and after 6 or 7 bytes, which is
    // 2 or 3 bytes into the length.
    const Case cases[] = {
        {"magic 1 + 3", {kChat.substr(0, 1), kChat.substr(1)}, {chatText}},
        {"length 2 + 2", {kChat.substr(0, 6), kChat.substr(6)}, {chatText}},
        {"length 3 + 1", {kChat.substr(0, 7), kChat.substr(7)}, {chatText}},
        {"whole", {kChat}, {chatText}},
        {"reply and ping answer in one read",
         {kReply + kPingAnswer},
         {"control 1", "ping answer of 0"}},
        {"server ping", {kServerPing}, {"server ping of 3"}},
    };
    for (const Case& c : cases) {
        CFrameAssembler assembler;
        const Fed fed = Feed(assembler, c.pieces);
        EXPECT_FALSE(fed.malformed) << c.name;
        EXPECT_EQ(fed.messages, c.messages) << c.name;
    }
}

TEST(FrameAssembler, TwoFramesAndTheStartOfAThirdInOneRead) {
    CFrameAssembler assembler;
    const std::string third = StreamFrame("t_next", 0, "", "tail");
    // The five bytes are the whole magic of the third frame and one byte of its length.
    Fed fed = Feed(assembler, {kChat + kReply + third.substr(0, 5)});
    EXPECT_EQ(fed.messages.size(), 2u);
    // The five bytes were kept: the rest completes the third frame.
    fed = Feed(assembler, {third.substr(5)});
    EXPECT_EQ(fed.messages, std::vector<std::string>{"stream t_next [tail]"});
}

TEST(FrameAssembler, EverySplitPointOfAThreeFrameStream) {
    const std::string stream = kChat + kPingAnswer + kReply;
    const std::vector<std::string> expected = {"stream t_chat [body!]", "ping answer of 0",
                                               "control 1"};
    for (size_t first = 0; first <= stream.size(); ++first) {
        // The first cut visits every position, both ends included, while the second moves in steps
        // of 7 to limit the number of runs. Where two cuts coincide, the middle piece is empty and
        // Feed passes over it.
        for (size_t second = first; second <= stream.size(); second += 7) {
            CFrameAssembler assembler;
            const Fed fed =
                Feed(assembler, {stream.substr(0, first), stream.substr(first, second - first),
                                 stream.substr(second)});
            ASSERT_EQ(fed.messages, expected) << first << " " << second;
        }
    }
}

TEST(FrameAssembler, ALengthOfZeroCompletesWithoutParsing) {
    // A stream message with an empty frame body would not parse: it is never
    // asked to.
    CFrameAssembler assembler;
    const Fed fed = Feed(assembler, {U32(0xBAB1F00D) + U32(0)});
    EXPECT_FALSE(fed.malformed);
    // The destination is empty as well, which leaves two spaces in a row.
    EXPECT_EQ(fed.messages, std::vector<std::string>{"stream  []"});
}

TEST(FrameAssembler, MalformedFramesStopTheStreamWithoutReservingTheClaim) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* logged;
    };
    // The first three cases fail on the header alone: 305419896 is 0x12345678 in decimal, 2^31 has
    // the sign bit set, and 4097 is one over the limit set below. The last two have a good header
    // and fail when the properties are parsed, on a type that is not known and on a string that
    // claims 1000 bytes its frame does not have.
    const Case cases[] = {
        {"unknown magic", U32(0x12345678) + U32(0), "Unknown magic number - 305419896"},
        {"length of 2^31", U32(0xBAB1F00D) + U32(0x80000000) + "abc",
         "Frame length 2147483648 is negative"},
        {"length over the limit with a short body", U32(0xBAB1F00D) + U32(4096 + 1) + "abc",
         "Frame length 4097 is over the limit of 4096"},
        {"property type 9", StreamFrame("d", 1, Prop("A", 9, ""), ""), "Unknown property type 9"},
        {"string past the frame", StreamFrame("d", 1, Prop("A", 6, U32(1000)), ""),
         "Property A runs past its frame"},
    };
    for (const Case& c : cases) {
        ScopedTestLog log;
        CFrameAssembler assembler;
        assembler.SetFrameLengthLimit(4096);
        AllocationProbe probe;
        // A valid reply follows the bad frame in the same read and must not come out as a message.
        const Fed fed = Feed(assembler, {c.bytes + kReply});
        // Checked first, while the probe has seen little besides Feed; the checks below allocate
        // strings of their own. The bound is less than the 4097 bytes claimed in the third case.
        EXPECT_LT(probe.Largest(), 2048u) << c.name;
        EXPECT_TRUE(fed.malformed) << c.name;
        EXPECT_TRUE(fed.messages.empty()) << c.name;
        // Nothing more is read in step: the next frame is not taken.
        EXPECT_EQ(Feed(assembler, {kReply}).malformed, true) << c.name;
        EXPECT_NE(log.Text().find(c.logged), std::string::npos) << c.name << "\n" << log.Text();
    }
}

TEST(FrameAssembler, ALargeFrameGrowsWithWhatArrives) {
    // No limit is set in this test, and the claim of 16 MiB is accepted as a valid length.
    constexpr uint32_t kBody = 16u << 20;
    const std::string head = U32(0xBAB1F00D) + U32(kBody);
    CFrameAssembler assembler;
    AllocationProbe probe;
    Feed(assembler, {head, std::string(16384, 'x')});
    // Nothing near the claimed 16 MiB is held for 16 KiB that arrived.
    EXPECT_LE(probe.Largest(), 2u * 16384u);
}
