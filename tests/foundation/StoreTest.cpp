/*
 * Checks the stores and the operators that stream values into them. Values go through the common
 * CPersistentStore interface, so the byte layout is tested on CPersistentMemoryBuffer and the
 * storage rules on each store by itself. Both stores have one position shared by reads and writes,
 * but they differ at the edges: memory returns the bytes it has and recovers on ResetPosition,
 * while a file read past the end returns 0 and fails for good. The file tests then press on the
 * buffering, first through CPersistentFile and then on vsm::BufferedFile directly, comparing with
 * a plain string that gets the same changes. Files are read back from disk after a flush or close,
 * since written bytes may still wait in the buffer.
 */
#include "foundation/BufferedFile.h"
#include "foundation/DataKinds.h"
#include "foundation/PersistentFile.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/RenderParameters.h"
#include "foundation/StreamOperators.h"
#include "foundation/VsmAudioFormat.h"
#include "platform/UserFolders.h"
#include "tests/support/FullDisk.h"
#include "tests/support/Hex.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using vsm::test::Hex;
using vsm::test::readFile;
using vsm::test::TempFolder;
using vsm::test::writeFile;

// Takes the used length, not the capacity, and ignores the position. The length is passed on
// because the stored bytes may contain zeros.
std::string StoredBytes(const CPersistentMemoryBuffer& store) {
    return std::string(static_cast<const char*>(store.GetBuffer()), store.GetSize());
}

// struct tm counts years from 1900 and months from 0, so 101 and 2 stand for March 2001. The other
// fields are zero.
struct tm MarchFifteenth() {
    struct tm value {};
    value.tm_year = 101;
    value.tm_mon = 2;
    value.tm_mday = 15;
    value.tm_hour = 12;
    value.tm_min = 34;
    value.tm_sec = 56;
    return value;
}

struct GoldenCase {
    const char* name;
    std::function<void(CPersistentStore&)> write;
    const char* hex;
};

TEST(StreamOperators, WriteTheGoldenBytes) {
    // Numbers are stored with the highest byte first, and a string as a four-byte length followed
    // by its characters without a terminator. The date words keep the raw struct tm values: 00 65
    // is year 101, 02 the month counted from 0, 0F the day, 00 0C the hour, then 22 and 38 for 34
    // and 56. The date text instead spells month 03 and year 2001.
    const GoldenCase cases[] = {
        {"string abc", [](CPersistentStore& s) { s << std::string("abc"); },
         "00 00 00 03 61 62 63"},
        {"empty string", [](CPersistentStore& s) { s << std::string(); }, "00 00 00 00"},
        {"long 1", [](CPersistentStore& s) { s << int32_t(1); }, "00 00 00 01"},
        {"unsigned long", [](CPersistentStore& s) { s << uint32_t(0xDEADBEEF); }, "DE AD BE EF"},
        {"short -2", [](CPersistentStore& s) { s << int16_t(-2); }, "FF FE"},
        {"unsigned short", [](CPersistentStore& s) { s << uint16_t(0x1234); }, "12 34"},
        {"int64", [](CPersistentStore& s) { s << int64_t(0x0102030405060708); },
         "01 02 03 04 05 06 07 08"},
        {"float 1", [](CPersistentStore& s) { s << 1.0f; }, "3F 80 00 00"},
        {"bool and chars",
         [](CPersistentStore& s) { s << true << false << 'A' << static_cast<unsigned char>(0xFE); },
         "01 00 41 FE"},
        {"date words", [](CPersistentStore& s) { s << MarchFifteenth(); },
         "00 65 02 0F 00 0C 22 38"},
        {"identifier", [](CPersistentStore& s) { s << CId(1, 2, 3, 4); },
         "00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04"},
        {"identifier text",
         [](CPersistentStore& s) { WriteIdHexText(s, CId(0xA, 0, 0, 0xFFFFFFFF)); },
         "00 00 00 20 30 30 30 30 30 30 30 61 30 30 30 30 30 30 30 30 30 30 30 30 30 30 30 30 "
         "66 66 66 66 66 66 66 66"},
        {"fade",
         [](CPersistentStore& s) {
             s << Fade{1.0f, -2.0f, 0.5f};
         },
         "3F 80 00 00 C0 00 00 00 3F 00 00 00"},
        {"edit rate",
         [](CPersistentStore& s) {
             // Three 32-bit words: 30000 is 0x7530, 1001 is 0x3E9, and the units follow as 2.
             s << CVsmEditRate(CRationalNumber{30000, 1001}, CVsmEditRate::EditRateUnitsType(2));
         },
         "00 00 75 30 00 00 03 E9 00 00 00 02"},
        {"time signature", [](CPersistentStore& s) { s << CVsmTimeSignature(3, 4, 24, -8); },
         "00 03 00 04 00 18 FF F8"},
        {"render parameters of 68 bytes",
         [](CPersistentStore& s) {
             // A block of 68 bytes goes out as 24: its length 0x44, the 16 bytes of the kind and
             // one more word. That last word is not set here, so its FF FF FF FF comes from
             // NewRenderParameters.
             RenderParameters* block = NewRenderParameters(68);
             block->kind = CVesmarId(1, 2, 3, 4);
             s << *block;
             DeleteRenderParameters(block);
         },
         "00 00 00 44 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04 FF FF FF FF"},
        {"date text", [](CPersistentStore& s) { WriteDateText(s, MarchFifteenth()); },
         "00 00 00 13 30 33 2F 31 35 2F 32 30 30 31 20 31 32 3A 33 34 3A 35 36"},
    };
    for (const auto& c : cases) {
        // A new store for each case, so that the comparison sees the bytes of that case alone.
        CPersistentMemoryBuffer store(64);
        c.write(store);
        EXPECT_EQ(Hex(StoredBytes(store)), c.hex) << c.name;
    }
}

TEST(StreamOperators, ReadBackWhatWasWritten) {
    CPersistentMemoryBuffer store(16);
    const struct tm date = MarchFifteenth();
    // The stream carries no type marks, so the reads below must ask for the same types in the same
    // order. The values sit at the edges of signed and unsigned types, where a wrong widening
    // would show.
    store << std::string("abc") << std::string() << int32_t(-7) << uint32_t(0xFFFFFFFE)
          << int16_t(-2) << uint16_t(65535) << int64_t(-3) << 2.5f << true << 'x' << date;
    WriteDateText(store, date);
    store << CId(5, 6, 7, 8) << Fade{1.5f, -0.0f, 3.0f};
    WriteIdHexText(store, CId(9, 10, 11, 12));
    // Writing leaves the position behind the last byte; without this the first read would find
    // nothing.
    store.ResetPosition();

    // Both strings start filled, so the empty one has to be cleared by the read and not just left
    // alone.
    std::string a = "junk", empty = "junk";
    int32_t l = 0;
    uint32_t ul = 0;
    int16_t s = 0;
    uint16_t us = 0;
    int64_t ll = 0;
    float f = 0;
    bool b = false;
    char c = 0;
    struct tm words {
    }, text{};
    store >> a >> empty >> l >> ul >> s >> us >> ll >> f >> b >> c >> words;
    ReadDateText(store, text);
    CId id, hexId;
    Fade fade;
    store >> id >> fade;
    ReadIdHexText(store, hexId);
    EXPECT_EQ(id, CId(5, 6, 7, 8));
    EXPECT_EQ(hexId, CId(9, 10, 11, 12));
    EXPECT_EQ(fade, (Fade{1.5f, 0.0f, 3.0f}));
    EXPECT_EQ(a, "abc");
    EXPECT_EQ(empty, "");
    EXPECT_EQ(l, -7);
    EXPECT_EQ(ul, 0xFFFFFFFEu);
    EXPECT_EQ(s, -2);
    EXPECT_EQ(us, 65535);
    EXPECT_EQ(ll, -3);
    EXPECT_EQ(f, 2.5f);
    EXPECT_TRUE(b);
    EXPECT_EQ(c, 'x');
    for (const struct tm* value : {&words, &text}) {
        EXPECT_EQ(value->tm_year, 101);
        EXPECT_EQ(value->tm_mon, 2);
        EXPECT_EQ(value->tm_mday, 15);
        EXPECT_EQ(value->tm_hour, 12);
        EXPECT_EQ(value->tm_min, 34);
        EXPECT_EQ(value->tm_sec, 56);
    }
    EXPECT_FALSE(store.IsFailed());
    // Every byte written was taken again. A type whose read and write disagree on the width would
    // leave the position elsewhere.
    EXPECT_EQ(store.GetPosition(), store.GetSize());
}

TEST(StreamOperators, ShortReadsLeaveValuesAndFailTheStore) {
    // One byte fewer than the four that an int32_t or a float needs.
    const unsigned char three[] = {0x00, 0x00, 0x01};
    CPersistentMemoryBuffer store(0);
    store.Write(three, 1, sizeof three);
    store.ResetPosition();
    int32_t value = 42;
    store >> value;
    EXPECT_EQ(value, 42);
    EXPECT_TRUE(store.IsFailed());
    // For the memory store, going back to the start also clears the failure. A file store keeps
    // it, as ReadingPastTheEndFailsTheStreamForGood shows.
    store.ResetPosition();
    EXPECT_FALSE(store.IsFailed());
    // Floats differ from integers here: the old 9 is overwritten, so a caller cannot put a default
    // in the variable and expect it to survive a short read.
    float f = 9.0f;
    store >> f;
    EXPECT_EQ(f, 0.0f) << "a short float reads as 0";
}

TEST(StreamOperators, HostileStringLengthsAllocateNothing) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The first case claims almost four gigabytes with 3 bytes present, the second claims 4 with 3
    // present, and the third ends inside the length itself. The literals are split before "abc"
    // because a, b and c would be read as further digits of the hex escape.
    const Case cases[] = {
        {"length beyond the data", std::string("\xFF\xFF\xFF\xF0"
                                               "abc",
                                               7)},
        {"one byte missing", std::string("\x00\x00\x00\x04"
                                         "abc",
                                         7)},
        {"length cut short", std::string("\x00\x00", 2)},
    };
    for (const auto& c : cases) {
        CPersistentMemoryBuffer store(0);
        store.Write(c.bytes.data(), 1, static_cast<unsigned>(c.bytes.size()));
        store.ResetPosition();
        // The old text must go even though the read fails; a caller sees an empty string, not the
        // previous value.
        std::string text = "previous";
        int32_t after = 5;
        store >> text >> after;
        EXPECT_EQ(text, "") << c.name;
        EXPECT_TRUE(store.IsFailed()) << c.name;
        EXPECT_EQ(after, 5) << c.name << ": nothing is read after a bad length";
    }
}

// The date text is written without printf; its form stays printf's for every
// field value, signs and widths included.
TEST(StreamOperators, DateTextSpellsEveryFieldAsPrintfDoes) {
    // The values straddle the field widths and include both signs. The ends of int are there
    // because the month adds 1 and the year 1900, which would overflow in plain int.
    const int values[] = {0,  1,  9,   10,  99,   100,   1999,   9999,    12345,
                          -1, -9, -10, -99, -100, -1901, -12345, INT_MAX, INT_MIN};
    for (int v : values) {
        struct tm value {};
        value.tm_mon = v;
        value.tm_mday = v;
        value.tm_year = v;
        value.tm_hour = v;
        value.tm_min = v;
        value.tm_sec = v;
        char expected[64];
        // The LL constants make the sums in 64 bits: INT_MAX gives month 2147483648 % 100 = 48 and
        // year 2147485547 % 10000 = 5547. The sign counts as part of the width, so -1901 gives a
        // year of -1, spelled "-001".
        std::snprintf(expected, sizeof expected, "%02lld/%02lld/%04lld %02lld:%02lld:%02lld",
                      (v + 1LL) % 100, v % 100LL, (v + 1900LL) % 10000, v % 100LL, v % 100LL,
                      v % 100LL);
        EXPECT_EQ(FormatDateText(value), expected) << v;
        CPersistentMemoryBuffer store(64);
        // The same text must come out of the store as an ordinary string, which ties WriteDateText
        // to FormatDateText and to the string operator.
        WriteDateText(store, value);
        store.ResetPosition();
        std::string written;
        store >> written;
        EXPECT_EQ(written, expected) << v;
    }
}

TEST(StreamOperators, DateTextTakesRemaindersAndKeepsOtherFields) {
    struct tm odd {};
    odd.tm_year = 8200; // year 10100
    odd.tm_mon = 11;
    odd.tm_mday = 131;
    odd.tm_hour = -5;
    // Each field is cut to its width by a remainder: 8200 + 1900 = 10100 becomes 0100 and day 131
    // becomes 31. Hour -5 fills its two places with the sign, so no zero is added.
    EXPECT_EQ(FormatDateText(odd), "12/31/0100 -5:00:00");

    struct tm value {};
    // Parsing sets the fields that the text names and leaves the others as they were, so a caller
    // who wants them cleared has to do it first. UnpackDateTime in the next test does clear them.
    value.tm_wday = 3;
    value.tm_isdst = 1;
    EXPECT_TRUE(ParseDateText("03/15/2001 12:34:56", value));
    EXPECT_EQ(value.tm_year, 101);
    EXPECT_EQ(value.tm_wday, 3);
    EXPECT_EQ(value.tm_isdst, 1);

    struct tm untouched = MarchFifteenth();
    // Nothing at all, a text that stops after the day, a month that is no number and a month too
    // large for int. After each refusal the year is still the old one.
    for (const char* bad : {"", "03/15", "xx/15/2001 12:34:56", "99999999999/1/1 1:1:1"}) {
        EXPECT_FALSE(ParseDateText(bad, untouched)) << bad;
        EXPECT_EQ(untouched.tm_year, 101) << bad;
    }
}

TEST(StreamOperators, UnpackClearsAndKeepsTheYearSign) {
    struct tm value {};
    value.tm_yday = 77;
    // The first word holds the year in its upper 16 bits, then month and day; the second holds the
    // hour in its upper 16 bits, then minute and second. 0xFFFF must be read as a signed 16-bit
    // number to give -1 and not 65535, and 0x0017 is hour 23.
    UnpackDateTime(0xFFFF0102u, 0x00170000u, value);
    EXPECT_EQ(value.tm_year, -1);
    EXPECT_EQ(value.tm_mon, 1);
    EXPECT_EQ(value.tm_mday, 2);
    EXPECT_EQ(value.tm_hour, 23);
    EXPECT_EQ(value.tm_yday, 0);
    EXPECT_EQ(ReverseBytes64(0x0102030405060708ull), 0x0807060504030201ull);
}

TEST(StreamOperators, BlocksReadBackWithTheirData) {
    CVsmAudioFormat* format = CVsmAudioFormat::New(100);
    ASSERT_NE(format, nullptr);
    format->SetChannels(2);
    format->SetSampleRate(44100);
    format->SetValue(7);
    // The data after the 68-byte header is 100 - 68 = 32 bytes, so index 31 is its last byte. A
    // copy that stops early would lose this mark.
    format->GetKindData()[99 - 68] = 0x5A;
    RenderParameters* block = NewRenderParameters(72);
    block->kind = CVesmarId(9, 8, 7, 6);
    block->value = 3;
    // 72 - 68 leaves exactly 4 bytes of parameters, so the text goes in without its terminator.
    std::memcpy(block->GetParameters(), "parm", 4);

    CPersistentMemoryBuffer store(64);
    store << *format << *block;
    // 56 + 28 = 84 bytes. Of the 68 header bytes in memory, 24 are stored, and the data follows
    // them in full.
    EXPECT_EQ(store.GetSize(), (100 - 44) + (72 - 44)) << "the stream header is 44 bytes shorter";
    store.ResetPosition();
    // The reads allocate the blocks and hand them over through these pointers, so the test has to
    // delete them at the end along with its own.
    CVsmMediaFormat* readFormat = nullptr;
    RenderParameters* readBlock = nullptr;
    store >> readFormat >> readBlock;
    ASSERT_NE(readFormat, nullptr);
    ASSERT_NE(readBlock, nullptr);
    EXPECT_EQ(readFormat->GetLength(), 100u);
    EXPECT_EQ(readFormat->GetDataKind(), DATAKIND_VESMAR_AUDIO);
    EXPECT_EQ(readFormat->GetValue(), 7);
    EXPECT_EQ(std::memcmp(readFormat->GetKindData(), format->GetKindData(), 32), 0);
    EXPECT_EQ(readBlock->length, 72u);
    EXPECT_EQ(readBlock->kind, CVesmarId(9, 8, 7, 6));
    EXPECT_EQ(readBlock->value, 3);
    EXPECT_EQ(std::memcmp(readBlock->GetParameters(), "parm", 4), 0);

    CVsmMediaFormat* base = format;
    CVsmMediaFormat::Delete(base);
    CVsmMediaFormat::Delete(readFormat);
    DeleteRenderParameters(block);
    DeleteRenderParameters(readBlock);
}

TEST(StreamOperators, HostileBlockLengthsGiveNull) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The lengths count the 68-byte header in memory, of which the stream holds 24 including the
    // length word. 0x40 is 64, below that header. 0x50 is 80 and needs 80 - 44 = 36 stored bytes,
    // but 4 + 30 = 34 are there. 0x44 is 68 and needs 24, but only 14 are there.
    const Case cases[] = {
        {"below the header", std::string("\x00\x00\x00\x40", 4) + std::string(20, '\0')},
        {"four gigabytes", std::string("\xFF\xFF\xFF\xFF", 4) + std::string(20, '\0')},
        {"data missing", std::string("\x00\x00\x00\x50", 4) + std::string(30, '\0')},
        {"header missing", std::string("\x00\x00\x00\x44", 4) + std::string(10, '\0')},
    };
    for (const auto& c : cases) {
        // Both readers meet the same bytes, since media formats and render parameters each check
        // the length on their own reading path.
        for (bool format : {false, true}) {
            CPersistentMemoryBuffer store(0);
            store.Write(c.bytes.data(), 1, static_cast<unsigned>(c.bytes.size()));
            store.ResetPosition();
            CVsmMediaFormat* readFormat = nullptr;
            RenderParameters* readBlock = nullptr;
            if (format)
                store >> readFormat;
            else
                store >> readBlock;
            EXPECT_EQ(readFormat, nullptr) << c.name;
            EXPECT_EQ(readBlock, nullptr) << c.name;
            EXPECT_TRUE(store.IsFailed()) << c.name;
        }
    }
}

TEST(StreamOperators, EditRatesAndTimeSignaturesReadBack) {
    CPersistentMemoryBuffer store(64);
    const CVsmEditRate rate(CRationalNumber{-1, 1}, CVsmEditRate::EditRateUnitsType(5));
    const CVsmTimeSignature signature(7, 8, 24, 8);
    store << rate << signature;
    store.ResetPosition();
    CVsmEditRate readRate;
    CVsmTimeSignature readSignature;
    store >> readRate >> readSignature;
    EXPECT_EQ(readRate, rate);
    EXPECT_EQ(readSignature, signature);
}

// --- memory store -----------------------------------------------------------

TEST(PersistentMemoryBuffer, GrowsInIncrements) {
    // The argument is also the step of growth: 10 + 300 = 310 bytes do not fit into 256, so the
    // capacity goes to the next multiple, 512.
    CPersistentMemoryBuffer store(256);
    char bytes[300] = {};
    EXPECT_EQ(store.Write(bytes, 1, 10), 10u);
    EXPECT_EQ(store.GetCapacity(), 256u);
    EXPECT_EQ(store.Write(bytes, 1, 300), 300u);
    EXPECT_EQ(store.GetCapacity(), 512u);
    EXPECT_EQ(store.GetSize(), 310);
    EXPECT_EQ(store.GetPosition(), 310);
}

TEST(PersistentMemoryBuffer, FixedBlockRefusesToGrow) {
    // The block comes from malloc, and the test does not free it after handing it to the store.
    // All 20 bytes count as used from the start, with the position at 0.
    void* block = std::malloc(20);
    std::memset(block, 'z', 20);
    CPersistentMemoryBuffer store(block, 20);
    char bytes[300] = {};
    // A write that does not fit is refused whole: no 20 bytes are stored, the position does not
    // move and the old contents stay.
    EXPECT_EQ(store.Write(bytes, 1, 300), 0u);
    EXPECT_EQ(store.GetSize(), 20);
    EXPECT_EQ(store.GetPosition(), 0);
    EXPECT_EQ(store.GetBuffer(), block);
    EXPECT_EQ(static_cast<char*>(store.GetBuffer())[0], 'z');
    EXPECT_EQ(store.Write(bytes, 0, 5), 0u);
}

TEST(PersistentMemoryBuffer, WriteSetsTheUsedLength) {
    CPersistentMemoryBuffer store(128);
    char bytes[100] = {};
    store.Write(bytes, 1, 100);
    store.ResetPosition();
    store << int32_t(7);
    // A write before the end keeps what lies behind it: lengths get patched.
    EXPECT_EQ(store.GetSize(), 100);
    // Starts two bytes before the end, so the four bytes run over it and the used length grows
    // from 100 to 102.
    store.SetPosition(98);
    store << int32_t(-1);
    EXPECT_EQ(store.GetSize(), 102);
}

TEST(PersistentMemoryBuffer, TruncateDropsTheEndForReuse) {
    struct Case {
        int32_t length;
        int32_t size;
        int32_t position;
    };
    // The store holds 10 bytes with the position at 6.
    const Case cases[] = {{20, 10, 6}, {10, 10, 6}, {8, 8, 6}, {4, 4, 4}, {0, 0, 0}, {-3, 0, 0}};
    for (const Case& c : cases) {
        CPersistentMemoryBuffer store(16);
        store.Write("0123456789", 1, 10);
        store.SetPosition(6);
        store.Truncate(c.length);
        EXPECT_EQ(store.GetSize(), c.size) << c.length;
        EXPECT_EQ(store.GetPosition(), c.position) << c.length;
    }

    CPersistentMemoryBuffer reused(16);
    reused << std::string("a long first text");
    reused.Truncate(0);
    // The write starts at 0 again, and the used length of 4 hides what remains of the longer text.
    reused << int32_t(7);
    EXPECT_EQ(Hex(StoredBytes(reused)), "00 00 00 07");
}

TEST(PersistentMemoryBuffer, ReadStopsAtTheUsedLength) {
    CPersistentMemoryBuffer store(16);
    store.Write("12345678901", 1, 11);
    store.SetPosition(6);
    char out[8];
    // Only 11 - 6 = 5 bytes are left, and they are delivered with their count. A CPersistentFile
    // asked for more than it has returns 0 instead.
    EXPECT_EQ(store.Read(out, 1, 8), 5u);
    EXPECT_EQ(store.GetPosition(), 11);
    EXPECT_EQ(store.Read(out, 1, 8), 0u);
}

TEST(PersistentMemoryBuffer, SetPositionIsBoundedByTheCapacity) {
    CPersistentMemoryBuffer store(32);
    store << int32_t(1);
    // The limit is the capacity of 32, not the 4 bytes used so far. Going too far leaves the
    // position alone, but a negative position is reported as an error and still moves the store to
    // 0.
    EXPECT_EQ(store.SetPosition(32), 0);
    EXPECT_EQ(store.SetPosition(33), static_cast<int32_t>(0x84140103));
    EXPECT_EQ(store.GetPosition(), 32);
    EXPECT_NE(store.SetPosition(-1), 0);
    EXPECT_EQ(store.GetPosition(), 0);
}

TEST(PersistentMemoryBuffer, GapBeforeAWriteHoldsZeros) {
    CPersistentMemoryBuffer store(64);
    store << int32_t(-1);
    store.SetPosition(60);
    store << uint16_t(0xABCD);
    ASSERT_EQ(store.GetSize(), 62);
    const auto* bytes = static_cast<const unsigned char*>(store.GetBuffer());
    // The used length jumps from 4 to 62, which makes the skipped bytes 4 to 59 part of the
    // contents. They have to be cleared, or a reader would get whatever the memory held before.
    for (int i = 4; i < 60; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
}

TEST(PersistentMemoryBuffer, CopyFromAStoreCountsOnlyTheBytesRead) {
    CPersistentMemoryBuffer source(16);
    source.Write("abcdef", 1, 6);
    source.SetPosition(2);
    CPersistentMemoryBuffer target(16);
    target.Write("XXXXXXXXXX", 1, 10);
    target.SetPosition(1);
    // The source is read from its position, 2, so "cdef" is all it can give of the 100 bytes
    // asked. Both positions move by the 4 bytes really copied, and the second call finds the
    // source at its end.
    EXPECT_EQ(target.Write(&source, 100), 4u);
    EXPECT_EQ(target.GetPosition(), 5);
    EXPECT_EQ(source.GetPosition(), 6);
    EXPECT_EQ(target.Write(&source, 10), 0u);
    // The copy ended inside the old contents, which stay.
    EXPECT_EQ(target.GetSize(), 10);
    EXPECT_EQ(StoredBytes(target), "XcdefXXXXX");
}

TEST(PersistentMemoryBuffer, CopyDetachAndAttach) {
    CPersistentMemoryBuffer store(8);
    store << std::string("hello");
    // The copy has a block of its own, so the two stores can change independently, but it takes
    // over the position as well as the bytes.
    CPersistentMemoryBuffer copy(store);
    EXPECT_EQ(StoredBytes(copy), StoredBytes(store));
    EXPECT_NE(copy.GetBuffer(), store.GetBuffer());
    EXPECT_EQ(copy.GetPosition(), store.GetPosition());

    // Has to be taken before Detach, which leaves the store with size 0; Attach needs it to know
    // how many bytes of the block are in use.
    const int32_t size = store.GetSize();
    void* block = store.Detach();
    EXPECT_EQ(store.GetBuffer(), nullptr);
    EXPECT_EQ(store.GetSize(), 0);
    store << int32_t(3); // still usable
    EXPECT_EQ(store.GetSize(), 4);
    // Replaces what the store held in the meantime. The position is at the start again, as the
    // read below needs no reset.
    store.Attach(block, static_cast<uint32_t>(size));
    std::string text;
    store >> text;
    EXPECT_EQ(text, "hello");
}

// --- file store --------------------------------------------------------------

TEST(PersistentFile, WritesAndReadsThroughANewStore) {
    TempFolder folder;
    const std::string name = folder.file("a.bin");
    {
        CPersistentFile out(name, true);
        EXPECT_TRUE(out.IsOpen());
        out << std::string("abc") << int32_t(1);
        char byte;
        EXPECT_EQ(out.Read(&byte, 1, 1), 0u) << "created for writing only";
    }
    // 4 + 3 bytes for the string and 4 for the number. The scope above has closed the store, so
    // its buffered bytes are in the file.
    EXPECT_EQ(Hex(readFile(name)), "00 00 00 03 61 62 63 00 00 00 01");
    CPersistentFile in(name, false);
    EXPECT_FALSE(in.IsOpen()) << "opens on first access";
    EXPECT_EQ(in.GetSize(), 11);
    EXPECT_TRUE(in.IsOpen());
    std::string text;
    int32_t value = 0;
    in >> text >> value;
    EXPECT_EQ(text, "abc");
    EXPECT_EQ(value, 1);
    EXPECT_EQ(in.GetFilenameNoPath(), "a.bin");
    EXPECT_EQ(CPersistentFile::GetFileSize(name), 11u);
}

TEST(PersistentFile, ReadingPastTheEndFailsTheStreamForGood) {
    TempFolder folder;
    writeFile(folder.file("f"), "12345");
    CPersistentFile store(folder.file("f"), CPersistentFile::kOpenForReadingAndWriting);
    char out[8];
    // The 5 bytes present are not reported as a partial read. From here on the store answers -1
    // for size and position, and neither ResetPosition nor SetPosition brings it back.
    EXPECT_EQ(store.Read(out, 1, 8), 0u);
    EXPECT_TRUE(store.IsFailed());
    EXPECT_EQ(store.GetSize(), -1);
    EXPECT_EQ(store.GetPosition(), -1);
    store.ResetPosition();
    EXPECT_EQ(store.Read(out, 1, 1), 0u);
    EXPECT_EQ(store.Write("x", 1, 1), 0u);
    EXPECT_NE(store.SetPosition(0), 0);
}

TEST(PersistentFile, MissingFileStaysClosed) {
    TempFolder folder;
    // With false the file must already exist: the write attempt below opens nothing and creates
    // nothing. The size is 0 here and not the -1 of a failed stream.
    CPersistentFile store(folder.file("none"), false);
    char byte = 0;
    EXPECT_EQ(store.Write(&byte, 1, 1), 0u);
    EXPECT_EQ(store.Read(&byte, 1, 1), 0u);
    EXPECT_EQ(store.GetSize(), 0);
    EXPECT_FALSE(store.IsOpen());
    CPersistentFile reading(folder.file("none"), CPersistentFile::kOpenForReading);
    EXPECT_FALSE(reading.IsOpen());
    EXPECT_FALSE(CPersistentFile::FileExists(folder.file("none")));
    EXPECT_EQ(CPersistentFile::GetFileSize(folder.file("none")), 0u);
    EXPECT_EQ(CPersistentFile::GetFileSize(folder.path()), 0u) << "a folder counts 0";
}

TEST(PersistentFile, ReadOnlyStoresRefuseWrites) {
    TempFolder folder;
    const std::string name = folder.file("ro");
    writeFile(name, "data");
    CPersistentFile explicitReader(name, CPersistentFile::kOpenForReading);
    EXPECT_TRUE(explicitReader.IsReadOnly());
    EXPECT_EQ(explicitReader.Write("x", 1, 1), 0u);
    char out[4];
    // A refused write does not fail the store, so reading goes on as before.
    EXPECT_EQ(explicitReader.Read(out, 1, 4), 4u);

    // Root may write to a file whatever its mode, so the rest would not meet the refusal it tests.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    chmod(name.c_str(), 0444);
    CPersistentFile lazy(name, false);
    // The first access is a write, which the file's mode forbids. The store then turns out to be
    // open for reading, and the read after it works.
    EXPECT_EQ(lazy.Write("x", 1, 1), 0u);
    EXPECT_TRUE(lazy.IsReadOnly());
    EXPECT_EQ(lazy.Read(out, 1, 4), 4u);
}

TEST(PersistentFile, SetPositionStopsAtTheEnd) {
    TempFolder folder;
    writeFile(folder.file("100"), std::string(100, 'x'));
    CPersistentFile store(folder.file("100"), CPersistentFile::kOpenForReadingAndWriting);
    // A position past the end is no error for a file: it becomes the end, 100. The memory store
    // allows such positions up to its capacity.
    EXPECT_EQ(store.SetPosition(150), 0);
    EXPECT_EQ(store.GetPosition(), 100);
    store.Close();
    EXPECT_NE(store.SetPosition(0), 0) << "closed for good";
    EXPECT_EQ(store.GetSize(), 0);
}

// The size a store knows follows its own writes, buffered ones too; a move
// past it still finds what another writer added to the file.
TEST(PersistentFile, MovesWithinWhatItsOwnWritesAndOtherWritersAdded) {
    TempFolder folder;
    const std::string path = folder.file("grown");
    writeFile(path, std::string(100, 'x'));
    CPersistentFile store(path, CPersistentFile::kOpenForReadingAndWriting);
    ASSERT_EQ(store.SetPosition(100), 0);
    store.Write("0123456789", 1, 10);
    EXPECT_EQ(store.SetPosition(150), 0);
    EXPECT_EQ(store.GetPosition(), 110) << "the buffered bytes count";
    // The other writer appends at the end of the file on disk. Without the flush that would be 100
    // and not 110, and its bytes would take the place of the ten still buffered.
    ASSERT_TRUE(store.Flush());
    {
        FILE* other = std::fopen(path.c_str(), "ab");
        ASSERT_NE(other, nullptr);
        std::fputs("abcde", other);
        std::fclose(other);
    }
    EXPECT_EQ(store.SetPosition(200), 0);
    EXPECT_EQ(store.GetPosition(), 115) << "another writer's bytes are found past the known end";
    ASSERT_EQ(store.SetPosition(110), 0);
    char added[5];
    ASSERT_EQ(store.Read(added, 1, 5), 5u);
    EXPECT_EQ(std::string(added, 5), "abcde");
    char more = 0;
    EXPECT_EQ(store.Read(&more, 1, 1), 0u) << "reads stop at the end";
}

TEST(PersistentFile, MixesReadsAndWritesAtOnePosition) {
    TempFolder folder;
    writeFile(folder.file("m"), "abcdefgh");
    CPersistentFile store(folder.file("m"), CPersistentFile::kOpenForReadingAndWriting);
    char two[2];
    store.Read(two, 1, 2);
    // No seek is needed between reading and writing, as it would be on a C stream. "ab" is read,
    // "XY" lands on "cd", and the next read goes on with "ef".
    store.Write("XY", 1, 2);
    store.Read(two, 1, 2);
    EXPECT_EQ(std::string(two, 2), "ef");
    store.SetPosition(8);
    store.Write("!", 1, 1);
    EXPECT_EQ(store.GetSize(), 9);
    store.Close();
    EXPECT_EQ(readFile(folder.file("m")), "abXYefgh!");
}

// Bytes written back over those not yet on disk (a record's length filled in
// once its end is known), or running on past them or past the buffer, land
// where they were written and the rest stays.
TEST(PersistentFile, WritesOverPendingBytesKeepEveryByte) {
    const size_t buffer = vsm::BufferedFile::kBufferSize;
    // The offset is absolute. SetPosition stops at the end of the file, so it must not lie beyond
    // what the earlier writes of the case have reached.
    struct Write {
        size_t at;
        std::string bytes;
    };
    struct Case {
        const char* name;
        std::vector<Write> writes;
        std::string expected;
    };
    // Two bytes short of a full buffer. The last case then writes 8 bytes at buffer - 4: two
    // replace pending bytes, two fill the buffer and four go past it.
    const std::string filled(buffer - 2, 'a');
    const Case cases[] = {
        {"a length filled in, then the rest",
         {{0, "L...body"}, {0, "LEN4"}, {8, "tail"}},
         "LEN4bodytail"},
        {"over the end of the pending bytes", {{0, "abcd"}, {2, "XYZW"}}, "abXYZW"},
        {"at the end of the pending bytes", {{0, "abcd"}, {4, "ef"}, {1, "B"}}, "aBcdef"},
        {"past the buffer's end",
         {{0, filled}, {buffer - 4, "BBBBBBBB"}},
         std::string(buffer - 4, 'a') + "BBBBBBBB"},
    };
    TempFolder folder;
    for (const Case& test : cases) {
        const std::string path = folder.file(test.name);
        {
            CPersistentFile store(path, CPersistentFile::kCreateForWriting);
            for (const Write& write : test.writes) {
                store.SetPosition(static_cast<int32_t>(write.at));
                ASSERT_EQ(
                    store.Write(write.bytes.data(), 1, static_cast<uint32_t>(write.bytes.size())),
                    write.bytes.size())
                    << test.name;
            }
            // Asked before the close, so the size has to include bytes that are still pending.
            EXPECT_EQ(store.GetSize(), static_cast<int32_t>(test.expected.size())) << test.name;
            store.Close();
        }
        EXPECT_EQ(readFile(path), test.expected) << test.name;
    }
}

// A mark written into bytes just read (a catalogue entry marked done while the
// next ones are read) reaches the file, and the reads after it see it and the
// bytes around it as they are.
TEST(PersistentFile, WritesIntoBytesJustReadReachTheFileAndTheReadsAfter) {
    TempFolder folder;
    writeFile(folder.file("c"), "entry1entry2entry3");
    {
        CPersistentFile store(folder.file("c"), CPersistentFile::kOpenForReadingAndWriting);
        char entry[6];
        ASSERT_EQ(store.Read(entry, 1, 6), 6u);
        store.SetPosition(0);
        store.Write("E", 1, 1);
        store.SetPosition(5);
        store.Write("!", 1, 1);
        ASSERT_TRUE(store.Flush());
        EXPECT_EQ(readFile(folder.file("c")), "Entry!entry2entry3") << "on disk once flushed";
        ASSERT_EQ(store.Read(entry, 1, 6), 6u);
        EXPECT_EQ(std::string(entry, 6), "entry2");
        store.SetPosition(0);
        ASSERT_EQ(store.Read(entry, 1, 6), 6u);
        EXPECT_EQ(std::string(entry, 6), "Entry!");
        // Leaves two separate changes in different places: "entry4" at the end and an "E" at
        // offset 6. The read at 12 lies between them and must still find "entry3" untouched.
        store.SetPosition(18);
        store.Write("entry4", 1, 6);
        store.SetPosition(6);
        store.Write("E", 1, 1);
        store.SetPosition(12);
        ASSERT_EQ(store.Read(entry, 1, 6), 6u);
        EXPECT_EQ(std::string(entry, 6), "entry3");
        store.Close();
    }
    EXPECT_EQ(readFile(folder.file("c")), "Entry!Entry2entry3entry4");
}

// A large read that starts among the buffered bytes takes them, a mark still
// pending among them included, and the rest from the file: read after read,
// the bytes run on without a gap or a repeat up to the file's end.
TEST(PersistentFile, LargeReadsFromAmongBufferedBytesRunOnThroughTheFile) {
    const size_t buffer = vsm::BufferedFile::kBufferSize;
    std::string file(3 * buffer + 100, '\0');
    // i * 7 alone would repeat every 256 bytes, and a shift by that much would go unseen. The
    // slowly growing second term breaks the repetition.
    for (size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<char>(i * 7 + i / 251);
    TempFolder folder;
    writeFile(folder.file("f"), file);
    CPersistentFile store(folder.file("f"), CPersistentFile::kOpenForReadingAndWriting);
    char header[10];
    ASSERT_EQ(store.Read(header, 1, sizeof header), sizeof header);
    store.SetPosition(20);
    store.Write("MARK", 1, 4);
    file.replace(20, 4, "MARK");
    // Steps back to 12, among the bytes the first small read brought in and in front of the mark
    // at 20. The first large read therefore has to take the pending mark from the buffer and go on
    // in the file.
    store.SetPosition(12);
    std::string got;
    std::vector<char> run(buffer);
    for (size_t left = file.size() - 12; left > 0;) {
        // The last request is cut to what is left, since asking for more would return 0 and fail
        // the store.
        const auto n = static_cast<uint32_t>(std::min(left, run.size()));
        ASSERT_EQ(store.Read(run.data(), 1, n), n) << "at " << got.size();
        got.append(run.data(), n);
        left -= n;
    }
    EXPECT_TRUE(got == file.substr(12)) << "read " << got.size() << " of " << file.size() - 12;
    store.Close();
    EXPECT_TRUE(readFile(folder.file("f")) == file);
}

// Small reads run on through fills of every size the buffer grows through,
// and a write of a few pages among them lands where it was written.
TEST(PersistentFile, SmallReadsRunOnAcrossGrowingFills) {
    const size_t buffer = vsm::BufferedFile::kBufferSize;
    std::string file(3 * buffer, '\0');
    for (size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<char>(i * 13 + i / 509);
    TempFolder folder;
    writeFile(folder.file("f"), file);
    // Put into the expected bytes only after the file was written, so the disk still holds the old
    // ones until the loop reaches this place. Its size lies just above kWriteThroughSize.
    const std::string block(vsm::BufferedFile::kWriteThroughSize + 3, 'W');
    const size_t blockAt = 2 * buffer - 1000;
    file.replace(blockAt, block.size(), block);
    CPersistentFile store(folder.file("f"), CPersistentFile::kOpenForReadingAndWriting);
    std::string got;
    // 997 is a prime, so the ends of the reads drift against the ends of the fills and do not
    // always meet them at the same place.
    char run[997];
    while (got.size() + sizeof run <= file.size()) {
        if (got.size() == blockAt) {
            ASSERT_EQ(store.Write(block.data(), 1, static_cast<uint32_t>(block.size())),
                      block.size());
            // The write leaves the position behind the block; going back makes the following reads
            // check the block itself.
            store.SetPosition(static_cast<int32_t>(blockAt));
        }
        // Shortens the one read that would cross the start of the block, so that the next pass
        // begins exactly there and makes the write.
        if (got.size() < blockAt && got.size() + sizeof run > blockAt) {
            ASSERT_EQ(store.Read(run, 1, static_cast<uint32_t>(blockAt - got.size())),
                      blockAt - got.size());
            got.append(run, blockAt - got.size());
            continue;
        }
        ASSERT_EQ(store.Read(run, 1, sizeof run), sizeof run) << "at " << got.size();
        got.append(run, sizeof run);
    }
    EXPECT_TRUE(got == file.substr(0, got.size())) << "read " << got.size();
    store.Close();
    EXPECT_TRUE(readFile(folder.file("f")) == file);
}

// Any mix of seeks, reads and writes of every size the buffer treats
// differently (within a fill, straight through, around a quarter and a whole
// buffer), with flushes and another writer lengthening the file, reads what an
// array of bytes would hold and leaves it on disk.
TEST(BufferedFile, MixedAccessMatchesAPlainArrayOfBytes) {
    using vsm::BufferedFile;
    const size_t buffer = BufferedFile::kBufferSize, quarter = BufferedFile::kWriteThroughSize;
    // One byte either side of 4096, a quarter of the buffer and the whole buffer are covered,
    // since an error in choosing the path would show at such a border.
    const size_t sizes[] = {1,
                            7,
                            100,
                            4095,
                            4097,
                            quarter - 1,
                            quarter,
                            quarter + 5,
                            buffer / 2 + 3,
                            buffer - 1,
                            buffer,
                            buffer + 3,
                            2 * buffer + 17};
    TempFolder folder;
    // Fixed seeds give the same steps on every run, and the trace names the seed of a failure.
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::string path = folder.file("model" + std::to_string(seed));
        std::string model(3 * buffer + 333, '\0');
        for (size_t i = 0; i < model.size(); ++i)
            model[i] = static_cast<char>(i * 31 + i / 4093);
        writeFile(path, model);
        auto file = BufferedFile::open(path, O_RDWR, BufferedFile::Access::ReadWrite);
        ASSERT_TRUE(file);
        std::mt19937 random(seed);
        const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
        std::vector<char> got;
        unsigned char stamp = 0;
        for (int step = 0; step < 400; ++step) {
            // Out of ten steps, about two seek, four read, three write and one flushes, with or
            // without another writer adding bytes.
            const size_t op = pick(10);
            const size_t n = sizes[pick(std::size(sizes))];
            if (op < 2) {
                // Anywhere, past the end too; near the last position often.
                const int64_t near = file->position() + static_cast<int64_t>(pick(9000)) - 4500;
                const int64_t to = pick(2) ? std::max<int64_t>(0, near)
                                           : static_cast<int64_t>(pick(model.size() + 5000));
                ASSERT_TRUE(file->seek(to));
            } else if (op < 6) {
                const auto at = static_cast<size_t>(file->position());
                got.assign(n, '?');
                // BufferedFile gives the part of a read that exists, and 0 from a position at or
                // past the end. This differs from CPersistentFile, which refuses a read it cannot
                // fill.
                const size_t expected = at >= model.size() ? 0 : std::min(n, model.size() - at);
                ASSERT_EQ(file->read(got.data(), n), expected) << "step " << step << " at " << at;
                ASSERT_TRUE(std::equal(got.begin(), got.begin() + expected, model.begin() + at))
                    << "step " << step << " read " << n << " at " << at;
                ASSERT_EQ(file->position(), static_cast<int64_t>(at + expected));
            } else if (op < 9) {
                const auto at = static_cast<size_t>(file->position());
                std::string bytes(n, '\0');
                for (char& c : bytes)
                    c = static_cast<char>(++stamp);
                ASSERT_TRUE(file->write(bytes.data(), n)) << "step " << step;
                // A seek may have gone past the end. The bytes between the old end and the write
                // then read as zeros, which the model has to copy.
                if (model.size() < at + n)
                    model.resize(at + n, '\0');
                model.replace(at, n, bytes);
                ASSERT_EQ(file->size(), static_cast<int64_t>(model.size())) << "step " << step;
            } else if (pick(2)) {
                ASSERT_TRUE(file->flush());
                ASSERT_TRUE(readFile(path) == model) << "step " << step;
            } else {
                // The pending bytes must reach the disk first, so that the other writer appends
                // where the model ends.
                ASSERT_TRUE(file->flush());
                const std::string added(pick(3000) + 1, static_cast<char>(++stamp));
                FILE* other = std::fopen(path.c_str(), "ab");
                ASSERT_NE(other, nullptr);
                std::fwrite(added.data(), 1, added.size(), other);
                std::fclose(other);
                model += added;
                // size() follows this object's own writes; refreshSize is what brings in the bytes
                // added by the other writer.
                ASSERT_EQ(file->refreshSize(), static_cast<int64_t>(model.size()));
            }
        }
        // Destroying the file writes out what is still pending, so the last comparison covers
        // steps after the last flush too.
        file.reset();
        EXPECT_TRUE(readFile(path) == model);
    }
}

// A write that goes straight to the file while earlier bytes wait in the
// buffer writes those first; when the disk fills, the write says so, the
// position stays before it, and reads after it find only what is on disk.
TEST(BufferedFile, AWriteStraightToAFullDiskClaimsNothing) {
    using vsm::BufferedFile;
    const std::string pending(100, 'p'), gap(50, '\0');
    const std::string large(BufferedFile::kWriteThroughSize + 11, 'L');
    // Behind the 4 bytes of "head" and the 100 pending ones, a gap of 50 is left by seeking past
    // the end.
    const int64_t largeAt = 4 + 100 + 50;
    struct Case {
        const char* name;
        int64_t room;
        bool written;
        std::string onDisk;
    };
    // The room counts bytes written, and the gap costs none because it is seeked over: 107 bytes
    // take the 100 pending ones and 7 of the large write. With room for 40 the pending bytes
    // already fail, so the large write is not begun and no gap appears.
    const Case cases[] = {
        {"room for both", 1 << 20, true, "head" + pending + gap + large},
        {"room for the pending bytes and part of the write", 100 + 7, false,
         "head" + pending + gap + large.substr(0, 7)},
        {"room for part of the pending bytes", 40, false, "head" + pending.substr(0, 40)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TempFolder folder;
        const std::string path = folder.file("f");
        writeFile(path, "head");
        auto file = BufferedFile::open(path, O_RDWR, BufferedFile::Access::ReadWrite);
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->seek(4));
        ASSERT_TRUE(file->write(pending.data(), pending.size()));
        ASSERT_TRUE(file->seek(largeAt));
        {
            // The limit ends with this scope, so it holds for the one write under test and not for
            // the checks after it.
            vsm::test::FullDisk full(folder.path(), test.room);
            EXPECT_EQ(file->write(large.data(), large.size()), test.written);
        }
        EXPECT_EQ(file->position(), largeAt + (test.written ? int64_t(large.size()) : 0));
        EXPECT_TRUE(readFile(path) == test.onDisk) << readFile(path).size();
        ASSERT_TRUE(file->seek(0));
        // Has room for the whole failed write as well. A read that returned more than what is on
        // disk would show bytes kept in the buffer although they were never stored.
        std::string back(test.onDisk.size() + large.size(), '\0');
        EXPECT_EQ(file->read(back.data(), back.size()), test.onDisk.size());
        EXPECT_TRUE(back.substr(0, test.onDisk.size()) == test.onDisk);
        EXPECT_EQ(file->refreshSize(), static_cast<int64_t>(test.onDisk.size()));
    }
}

TEST(PersistentFile, CopiesFromMemoryAndFromFiles) {
    TempFolder folder;
    CPersistentMemoryBuffer memory(16);
    memory.Write("0123456789", 1, 10);
    // Has no effect on the copy: a memory source is taken from its start, and its position then
    // stands behind the bytes copied. The memory store's own Write from a store begins at the
    // source's position instead.
    memory.SetPosition(4);
    {
        CPersistentFile out(folder.file("copy"), true);
        EXPECT_EQ(out.Write(&memory, 100), 10u) << "from offset 0, at most the used length";
        EXPECT_EQ(memory.GetPosition(), 10);
    }
    EXPECT_EQ(readFile(folder.file("copy")), "0123456789");

    std::string big(100000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    writeFile(folder.file("big"), big);
    CPersistentFile source(folder.file("big"), CPersistentFile::kOpenForReading);
    // A file source is read from its position. 99990 bytes from offset 1 reach 99991, so the next
    // request for 50 finds the last 9.
    source.SetPosition(1);
    {
        CPersistentFile out(folder.file("big2"), true);
        EXPECT_EQ(out.Write(&source, 99990), 99990u);
        EXPECT_EQ(out.Write(&source, 50), 9u) << "stops where the source ends";
    }
    EXPECT_EQ(readFile(folder.file("big2")), big.substr(1));
}

TEST(PersistentFile, TemporaryFilesArePrivateAndExclusive) {
    CPersistentFile store;
    ASSERT_TRUE(store.IsOpen());
    const std::string name = store.GetFilename();
    EXPECT_EQ(name.substr(name.size() - 4), ".vsm");
    struct stat info {};
    // lstat looks at the name itself, so a symbolic link would show its own mode and not that of
    // its target. 0600 gives access to the owner alone.
    ASSERT_EQ(lstat(name.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NE(name, CPersistentFile().GetFilename());
    const CVsmFileLocator locator = CPersistentFile::GetUniqueTempFileLocator();
    ASSERT_FALSE(locator.IsEmpty());
    EXPECT_TRUE(CPersistentFile::FileExists(locator)) << "the name is taken at once";
    EXPECT_EQ(CPersistentFile::GetFileSize(locator.GetPath()), 0u);
    unlink(locator.GetPath());
    const std::string other = CPersistentFile::CreateUniqueTempFile(".wav");
    EXPECT_EQ(other.substr(other.size() - 4), ".wav");
    EXPECT_TRUE(CPersistentFile::FileExists(other));
    // A suffix that would lead out of the folder gives an empty name instead of a file.
    EXPECT_EQ(CPersistentFile::CreateUniqueTempFile("/../x"), "");
    unlink(name.c_str());
    unlink(other.c_str());
}

// A killed program leaves its spools behind: a start removes the temporary
// files whose maker has ended, and none of a process still running, of a
// name that does not say who made it, or that someone here still owns.
TEST(PersistentFile, TheTemporaryFilesOfEndedProcessesAreRemoved) {
    // Provides a process number that belonged to a real process. The child leaves through _exit so
    // that it does not run the exit handlers and stream flushes copied from the test program.
    const pid_t ended = fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        _exit(0);
    // Until the child is waited for, its number stays in use as a zombie and could still look like
    // a running process.
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    const std::string folder = vsm::platform::privateTempFolder() + "/";
    // The number in front of the first dash names the maker. "nomaker" has none, and the link has
    // an ended maker's number but is not a regular file, so both must stay.
    const std::string left = folder + std::to_string(ended) + "-left.vsm";
    const std::string unnamed = folder + "nomaker.vsm";
    const std::string linked = folder + std::to_string(ended) + "-link.vsm";
    const std::string owned = folder + std::to_string(ended) + "-owned.vsm";
    writeFile(left, "spool");
    writeFile(unnamed, "spool");
    writeFile(owned, "spool");
    ASSERT_EQ(symlink(unnamed.c_str(), linked.c_str()), 0);
    CPersistentFile own;
    const std::string mine = own.GetFilename();
    // Searching backwards from position 0 can only match at the start, which makes this a test for
    // the prefix. It shows that a store's own temporary file carries the running process's number.
    EXPECT_EQ(mine.rfind(folder + std::to_string(getpid()) + "-", 0), 0u) << mine;

    // A file someone still owns stays, however its path is written.
    const std::vector<std::string> kept{folder + "./" + std::to_string(ended) + "-owned.vsm"};
    EXPECT_EQ(CPersistentFile::RemoveTempFilesOfEndedProcesses(kept), 1);
    EXPECT_FALSE(CPersistentFile::FileExists(left));
    for (const std::string& stays : {mine, unnamed, linked, owned})
        EXPECT_TRUE(CPersistentFile::FileExists(stays)) << stays;
    for (const std::string& path : {mine, unnamed, linked, owned})
        unlink(path.c_str());
}

TEST(PersistentFile, MoveHandsOverTheOpenFile) {
    TempFolder folder;
    CPersistentFile first(folder.file("mv"), true);
    first << int32_t(5);
    // The first value may still be in the buffer, so the move has to hand over pending bytes and
    // position along with the open file. The 6 then follows the 5, while the emptied store refuses
    // writes and does not open the file again.
    CPersistentFile second(std::move(first));
    EXPECT_FALSE(first.IsOpen());
    EXPECT_EQ(first.Write("x", 1, 1), 0u);
    second << int32_t(6);
    second.Close();
    EXPECT_EQ(Hex(readFile(folder.file("mv"))), "00 00 00 05 00 00 00 06");
}

} // namespace
