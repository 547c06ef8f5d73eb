// Message blocks: layout, payload ownership, copies, and the checks a received
// block passes before it is read.
#include "channel/VsmMsg.h"
#include "channel/MsgBlockReader.h"
#include "foundation/Memory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A block with a payload and one field of its own, as senders lay them out.
struct CTestPayloadMsg : CVsmPayloadMsg {
    // Lands at offset 24, right after the 4-byte payload slot, which makes the whole block 28
    // bytes.
    int32_t value = 0;
    CTestPayloadMsg() : CVsmPayloadMsg(201, sizeof(CTestPayloadMsg)) {}
};

// A fixed block of 20 bytes whose field follows the bare header.
struct CTestFlagMsg : CVsmMsg {
    int32_t flag = 0;
    CTestFlagMsg() : CVsmMsg(105, sizeof(CTestFlagMsg)) {}
};

// Lays the words out in the byte order of this machine and leaves the extra bytes at 0xEE. Six
// words and an extra of 5 give 24 + 5 = 29 bytes.
std::vector<unsigned char> Bytes(std::initializer_list<int32_t> words, size_t extra = 0) {
    std::vector<unsigned char> bytes(words.size() * 4 + extra, 0xEE);
    size_t at = 0;
    for (int32_t word : words) {
        std::memcpy(bytes.data() + at, &word, 4);
        at += 4;
    }
    return bytes;
}

} // namespace

TEST(VsmMsg, LayoutIsFixed) {
    CTestPayloadMsg block;
    // Offsets are measured on a live object because offsetof is only conditionally supported here:
    // base and derived class both hold data, so the type is not standard-layout.
    auto at = [&](const void* field) {
        return static_cast<const char*>(field) - reinterpret_cast<const char*>(&block);
    };
    EXPECT_EQ(at(&block.code), 0);
    EXPECT_EQ(at(&block.size), 4);
    EXPECT_EQ(at(&block.handlerId), 8);
    EXPECT_EQ(at(&block.hasPayload), 12);
    EXPECT_EQ(at(&block.payloadSize), 16);
    EXPECT_EQ(at(&block.payload), 20);
    EXPECT_EQ(at(&block.value), 24);
    CTestFlagMsg flag;
    EXPECT_EQ(reinterpret_cast<const char*>(&flag.flag) - reinterpret_cast<const char*>(&flag), 16);

    // The bare header ends after hasPayload, at 16 bytes. GetPayload must look at the flag first,
    // since such a block has no slot to read.
    CVsmMsg bare(107);
    EXPECT_EQ(bare.size, 16);
    EXPECT_EQ(bare.hasPayload, 0);
    EXPECT_EQ(bare.GetPayload(), nullptr);
    EXPECT_EQ(flag.size, 20);
    EXPECT_EQ(flag.flag, 0);
}

TEST(VsmMsg, InitWithPayloadCopiesTheData) {
    CTestPayloadMsg block;
    char data[5] = {'h', 'e', 'l', 'l', 'o'};
    // The size passed is that of the fixed part, 28. It stays 28 with five payload bytes attached,
    // as payloadSize counts those separately.
    ASSERT_TRUE(block.InitWithPayload(201, 28, data, 5));
    EXPECT_EQ(block.hasPayload, 1);
    EXPECT_EQ(block.payloadSize, 5);
    EXPECT_EQ(block.size, 28);
    ASSERT_NE(block.GetPayload(), nullptr);
    EXPECT_NE(block.GetPayload(), static_cast<void*>(data));
    // Changing the source afterwards shows that the block holds its own bytes and not a reference
    // to the caller's.
    data[0] = 'j';
    EXPECT_EQ(std::memcmp(block.GetPayload(), "hello", 5), 0);

    CVsmMsg* copy = block.Clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->size, 28);
    EXPECT_NE(copy->GetPayload(), block.GetPayload()) << "the copy owns its own payload";
    EXPECT_EQ(std::memcmp(copy->GetPayload(), "hello", 5), 0);
    // The original's payload goes first. If the clone shared that allocation, the comparison below
    // would read freed memory.
    block.FreePayload();
    EXPECT_EQ(block.GetPayload(), nullptr);
    EXPECT_EQ(std::memcmp(copy->GetPayload(), "hello", 5), 0);
    CVsmMsg::Free(copy);
}

TEST(VsmMsg, InitWithPayloadWithoutDataCarriesNone) {
    CTestPayloadMsg block;
    // With null data the length is ignored, even 5 or -3: the call succeeds and the size becomes
    // 0. The flag stays 1 because it tells which layout the block has, not whether bytes are
    // attached.
    for (int32_t length : {0, 5, -3}) {
        ASSERT_TRUE(block.InitWithPayload(201, 24, nullptr, length));
        EXPECT_EQ(block.hasPayload, 1);
        EXPECT_EQ(block.GetPayloadSize(), 0);
        EXPECT_EQ(block.GetPayload(), nullptr);
    }
    CVsmMsg bare(107);
    // The payload fields end at offset 24, so a 16-byte block is refused and its flag stays 0.
    EXPECT_FALSE(bare.InitWithPayload(107, 16, "x", 1)) << "no room for the payload fields";
    EXPECT_EQ(bare.hasPayload, 0);
}

TEST(MsgBlockReader, RefusesBlocksThatDoNotFitTheBytes) {
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    // Each row breaks one rule and keeps the earlier ones. In "payload beyond the bytes" 24 + 6 =
    // 30 exceeds the 29 bytes given. In the last row 24 + 0x7FFFFFFF does not fit a signed 32-bit
    // sum, so a check that added in that type could be passed by mistake.
    const Case cases[] = {
        {"fewer than 16 bytes", Bytes({100, 16, 1})},
        {"size below 16", Bytes({100, 12, 1, 0})},
        {"size beyond the bytes", Bytes({100, 20, 1, 0})},
        {"payload flag 2", Bytes({100, 16, 1, 2})},
        {"payload block of 20 bytes", Bytes({100, 20, 1, 1, 0})},
        {"negative payload size", Bytes({100, 24, 1, 1, -1, 0})},
        {"payload beyond the bytes", Bytes({100, 24, 1, 1, 6, 0}, 5)},
        {"huge payload size", Bytes({100, 24, 1, 1, 0x7FFFFFFF, 0}, 5)},
    };
    for (const Case& c : cases) {
        std::string reason;
        EXPECT_EQ(vsm::msgblock::ReadReceivedMsg(c.bytes.data(), c.bytes.size(), reason), nullptr)
            << c.what;
        EXPECT_FALSE(reason.empty()) << c.what;
    }
    std::string reason;
    // A null pointer must be refused even when the length claims a full header.
    EXPECT_EQ(vsm::msgblock::ReadReceivedMsg(nullptr, 16, reason), nullptr);
}

// Two runs read as their bytes joined, wherever they split; a tail that is
// exactly the payload and may be kept becomes the payload without a copy.
TEST(MsgBlockReader, ReadsTwoRunsAsOneAndKeepsATailThatIsThePayload) {
    // Seven words make the 28-byte fixed part, and five letters bring the total to 33. The 0x1234
    // sits in the payload slot: it is just a number from the sender, which the reader has to
    // replace with a pointer of its own.
    auto bytes = Bytes({201, 28, 2, 1, 5, 0x1234, 77});
    bytes.insert(bytes.end(), {'a', 'b', 'c', 'd', 'e'});
    // The splits cover an empty head, a cut inside handlerId (10), one just before the payload
    // slot (20), the exact payload boundary (28), one inside the payload (31) and an empty tail
    // (33).
    for (size_t split : {size_t(0), size_t(10), size_t(20), size_t(28), size_t(31), bytes.size()}) {
        // The extra byte matters at the last split, where the tail is empty: malloc(0) may return
        // null, which the assertion below would take for a failure.
        void* tailBlock = std::malloc(bytes.size() - split + 1);
        ASSERT_NE(tailBlock, nullptr);
        std::memcpy(tailBlock, bytes.data() + split, bytes.size() - split);
        vsm::msgblock::ReceivedRuns runs;
        runs.head = bytes.data();
        runs.headLength = split;
        runs.tail = tailBlock;
        runs.tailLength = bytes.size() - split;
        // Passing the address of the pointer offers the allocation to the reader. A reader that
        // keeps it sets the pointer to null, which tells the caller not to free it.
        runs.tailBlock = &tailBlock;
        // Remembers the address, since tailBlock itself may be null after the read.
        void* const tail = tailBlock;
        std::string reason;
        CVsmMsg* block = vsm::msgblock::ReadReceivedMsg(runs, reason);
        ASSERT_NE(block, nullptr) << split << ": " << reason;
        EXPECT_EQ(static_cast<CTestPayloadMsg*>(block)->value, 77) << split;
        ASSERT_EQ(block->GetPayloadSize(), 5) << split;
        EXPECT_EQ(std::memcmp(block->GetPayload(), "abcde", 5), 0) << split;
        // Kept only when the tail is the payload, nothing more or less.
        EXPECT_EQ(block->GetPayload() == tail, split == 28) << split;
        EXPECT_EQ(tailBlock == nullptr, split == 28) << split;
        CVsmMsg::Free(block);
        // At split 28 the block has taken the tail over and tailBlock is null, so this does
        // nothing. At the other splits the tail still belongs to the test.
        std::free(tailBlock);
    }
    // The checks hold across the runs: the payload claims a byte more than came.
    vsm::msgblock::ReceivedRuns runs;
    // 28 + 4 = 32 bytes arrive where the block needs 33. No tailBlock is set, because this tail
    // points into the vector and could not be handed over.
    runs.head = bytes.data();
    runs.headLength = 28;
    runs.tail = bytes.data() + 28;
    runs.tailLength = 4;
    std::string reason;
    EXPECT_EQ(vsm::msgblock::ReadReceivedMsg(runs, reason), nullptr);
    EXPECT_FALSE(reason.empty());
}

TEST(MsgBlockReader, RebuildsThePayloadInAnAllocationOfItsOwn) {
    auto bytes = Bytes({201, 28, 2, 1, 5, 0x1234, 77});
    bytes.insert(bytes.end(), {'a', 'b', 'c', 'd', 'e'});
    std::string reason;
    CVsmMsg* block = vsm::msgblock::ReadReceivedMsg(bytes.data(), bytes.size(), reason);
    ASSERT_NE(block, nullptr) << reason;
    EXPECT_EQ(block->code, 201);
    EXPECT_EQ(block->handlerId, 2);
    EXPECT_EQ(block->GetPayloadSize(), 5);
    ASSERT_NE(block->GetPayload(), nullptr);
    EXPECT_EQ(std::memcmp(block->GetPayload(), "abcde", 5), 0);
    // The cast relies on the bytes having the layout of CTestPayloadMsg: the seventh word, 77, is
    // at offset 24.
    EXPECT_EQ(static_cast<CTestPayloadMsg*>(block)->value, 77);
    CVsmMsg::Free(block);

    // A payload block that carries no payload bytes, and a bare block.
    auto empty = Bytes({201, 24, 2, 1, 0, 0});
    // A payload size of 0 is valid: the block is accepted and its payload pointer is null.
    block = vsm::msgblock::ReadReceivedMsg(empty.data(), empty.size(), reason);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->GetPayload(), nullptr);
    CVsmMsg::Free(block);
    auto bare = Bytes({107, 16, 1, 0});
    block = vsm::msgblock::ReadReceivedMsg(bare.data(), bare.size(), reason);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->size, 16);
    CVsmMsg::Free(block);
}
