/*
 * Writes spools through CSpoolFile and checks both what a second spool reads back and the raw
 * bytes on disk. The header takes 24 bytes: "FORM", a length word, "VXSFMETA", the word 4 and the
 * record count, so WordAt looks at offsets 4 and 20. Length and count are right on disk after a
 * close, which is why the writing spools sit in inner scopes or are closed by hand before the file
 * is read. A spool that ends while reading may delete its file, so tests that need the file
 * afterwards call SetKeep(true).
 */
#include "foundation/SpoolFile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using vsm::test::readFile;
using vsm::test::TempFolder;
using vsm::test::writeFile;

// Joins four bytes with the highest first. Each passes through uint8_t because a plain char of
// 0x80 or more may be negative and would fill the upper bits with ones. The caller must make sure
// that offset + 3 lies inside the string.
uint32_t WordAt(const std::string& bytes, size_t offset) {
    return uint32_t(uint8_t(bytes[offset])) << 24 | uint32_t(uint8_t(bytes[offset + 1])) << 16 |
           uint32_t(uint8_t(bytes[offset + 2])) << 8 | uint32_t(uint8_t(bytes[offset + 3]));
}

bool Exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

// A record as the spool's users frame theirs: tag, length, bytes.
void WriteRecord(CSpoolFile& spool, uint32_t tag, const std::string& body) {
    // The frame adds 8 bytes to the body, so "hello" takes 13. The spool does not count records by
    // itself: without the increment below, the bytes would be stored but the header's count would
    // miss them.
    spool << tag << static_cast<uint32_t>(body.size());
    spool.Write(body.data(), 1, static_cast<unsigned>(body.size()));
    spool.IncrementRecordCount();
}

TEST(SpoolFile, HeaderIsPatchedOnClose) {
    struct Case {
        int records;
        uint32_t lengthWord;
    };
    // The length word leaves out the first 8 bytes of the file: 24 - 8 = 16 without records, and
    // 24 + 3 * 10 - 8 = 46 with three.
    for (const Case c : {Case{0, 16}, Case{3, 46}}) {
        TempFolder folder;
        const std::string name = folder.file("s.vxsf");
        {
            CSpoolFile spool(name, CSpoolFile::MODE_WRITE);
            for (int i = 0; i < c.records; ++i) {
                spool.Write("0123456789", 1, 10);
                spool.IncrementRecordCount();
            }
        }
        const std::string bytes = readFile(name);
        ASSERT_EQ(bytes.size(), 24u + 10u * c.records);
        EXPECT_EQ(bytes.substr(0, 4), "FORM");
        EXPECT_EQ(WordAt(bytes, 4), c.lengthWord);
        EXPECT_EQ(bytes.substr(8, 8), "VXSFMETA");
        EXPECT_EQ(WordAt(bytes, 16), 4u);
        EXPECT_EQ(WordAt(bytes, 20), uint32_t(c.records));
    }
}

TEST(SpoolFile, ReopenForReadingThenDeleteUnlessKept) {
    for (bool keep : {false, true}) {
        std::string name;
        {
            CSpoolFile spool(true);
            name = spool.GetFilename();
            ASSERT_FALSE(name.empty());
            WriteRecord(spool, 0x41424344u, "hello");
            WriteRecord(spool, 0x41424344u, "world!");
            // Leaves the position just behind the header, so the first read meets the first
            // record's tag. The second record stays unread, which shows that the deletion does not
            // wait for the reader to reach the end.
            spool.ReopenForReading();
            EXPECT_EQ(spool.GetRecordCount(), 2);
            EXPECT_EQ(spool.GetPosition(), CSpoolFile::kHeaderSize);
            uint32_t tag = 0, length = 0;
            spool >> tag >> length;
            EXPECT_EQ(tag, uint32_t(0x41424344u));
            EXPECT_EQ(length, 5u);
            spool.SetKeep(keep);
        }
        EXPECT_EQ(Exists(name), keep);
        // This spool chose its own file name outside a TempFolder, so a kept file has to be
        // removed by hand.
        if (keep)
            unlink(name.c_str());
    }
}

TEST(SpoolFile, NotASpoolYieldsNoRecords) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The lengths are given because the bytes contain zeros, at which a string built from a plain
    // literal would end. The literal is split before "AIFF" because \x10 would otherwise take the
    // A as a further hex digit. The first two cases carry a count of 7 that must not be believed.
    const Case cases[] = {
        {"other form type", std::string("FORM\0\0\0\x10"
                                        "AIFFMETA\0\0\0\x04\0\0\0\x07",
                                        24)},
        {"other tag", std::string("RIFF\0\0\0\x10"
                                  "VXSFMETA\0\0\0\x04\0\0\0\x07",
                                  24)},
        {"cut short", std::string("FORM\0\0", 6)},
        {"empty", std::string()},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        const std::string name = folder.file("x");
        writeFile(name, c.bytes);
        {
            CSpoolFile spool(name, CSpoolFile::MODE_READ);
            EXPECT_EQ(spool.GetRecordCount(), 0) << c.name;
            EXPECT_FALSE(spool.IsOpen()) << c.name;
            char byte;
            EXPECT_EQ(spool.Read(&byte, 1, 1), 0u) << c.name << ": no records";
            spool.SetKeep(true);
        }
        EXPECT_EQ(readFile(name), c.bytes) << c.name << ": left unchanged";
    }
}

TEST(SpoolFile, AppendAndUpdateKeepTheCount) {
    TempFolder folder;
    const std::string name = folder.file("a.vxsf");
    {
        CSpoolFile spool(name, CSpoolFile::MODE_WRITE);
        WriteRecord(spool, 1, "first");
    }
    {
        CSpoolFile spool(name, CSpoolFile::MODE_UPDATE);
        EXPECT_EQ(spool.GetRecordCount(), 1);
        // Puts the new record behind the first one. The count goes on from the 1 read out of the
        // header, giving 2.
        spool.ReopenForAppend();
        WriteRecord(spool, 2, "second");
    }
    CSpoolFile reader(name, CSpoolFile::MODE_READ);
    reader.SetKeep(true);
    EXPECT_EQ(reader.GetRecordCount(), 2);
    const std::string bytes = readFile(name);
    // The records take 13 and 14 bytes, so the file has 24 + 13 + 14 = 51 and the word holds 43.
    EXPECT_EQ(WordAt(bytes, 4), bytes.size() - 8);

    reader.ReopenForUpdate();
    EXPECT_EQ(reader.GetMode(), CSpoolFile::MODE_UPDATE);
    EXPECT_EQ(reader.GetPosition(), CSpoolFile::kHeaderSize);
}

TEST(SpoolFile, UpdateModeGivesANewFileAHeader) {
    TempFolder folder;
    // A missing file and one too short for a header are treated alike. The 33 bytes expected are
    // 24 + 9, so the old "FORM" is not kept in front of the new header.
    for (const std::string& start : {std::string("missing"), std::string("short")}) {
        const std::string name = folder.file(start);
        if (start == "short")
            writeFile(name, "FORM");
        {
            CSpoolFile spool(name, CSpoolFile::MODE_UPDATE);
            WriteRecord(spool, 9, "x");
        }
        const std::string bytes = readFile(name);
        ASSERT_EQ(bytes.size(), 24u + 9u) << start;
        EXPECT_EQ(WordAt(bytes, 20), 1u) << start;
        EXPECT_EQ(WordAt(bytes, 4), 25u) << start;
    }
}

TEST(SpoolFile, SkipRecordsStandsOnTheRecordAsked) {
    TempFolder folder;
    const std::string name = folder.file("skip.vxsf");
    {
        CSpoolFile spool(name, CSpoolFile::MODE_WRITE);
        WriteRecord(spool, 1, std::string(10, 'a'));
        WriteRecord(spool, 2, std::string(20, 'b'));
    }
    CSpoolFile spool(name, CSpoolFile::MODE_READ);
    spool.SetKeep(true);
    struct Case {
        int32_t n;
        int32_t result;
        int32_t position;
    };
    // Records count from 1 and start at 24, 24 + 18 = 42 and 42 + 28 = 70, the last being the end
    // of the file. A number too high stops there with result 3 and does not fail the spool. Each
    // call counts from the start, not from where the last one stopped.
    const Case cases[] = {
        {0, 1, 0}, {1, 1, 24}, {2, 2, 42}, {3, 3, 70}, {5, 3, 70},
    };
    for (const Case c : cases) {
        EXPECT_EQ(spool.SkipRecords(c.n), c.result) << c.n;
        EXPECT_EQ(spool.GetPosition(), c.position) << c.n;
        EXPECT_FALSE(spool.IsFailed()) << c.n;
    }
}

TEST(SpoolFile, SkipRecordsStopsBeforeARecordCutShort) {
    TempFolder folder;
    const std::string name = folder.file("cut.vxsf");
    {
        CSpoolFile spool(name, CSpoolFile::MODE_WRITE);
        WriteRecord(spool, 1, std::string(10, 'a'));
        spool << uint32_t(2) << uint32_t(1000) << int32_t(0); // interrupted record
    }
    CSpoolFile spool(name, CSpoolFile::MODE_UPDATE);
    // The record at 42 claims 1000 bytes, but the file ends at 54, so the skip stops in front of
    // it and the next write replaces it.
    EXPECT_EQ(spool.SkipRecords(4), 2);
    EXPECT_EQ(spool.GetPosition(), 42);
    // One whole record remains; WriteRecord then raises the count to 2.
    spool.SetRecordCount(1);
    WriteRecord(spool, 3, "resumed");
    spool.Close();
    const std::string bytes = readFile(name);
    EXPECT_EQ(WordAt(bytes, 20), 2u);
    EXPECT_EQ(bytes.substr(42 + 8, 7), "resumed");
}

TEST(SpoolFile, LengthsOfFourGigabytesAreNotWrapped) {
    TempFolder folder;
    const std::string name = folder.file("huge.vxsf");
    CSpoolFile spool(name, CSpoolFile::MODE_WRITE);
    WriteRecord(spool, 1, "x");
    ASSERT_TRUE(spool.Flush());
    // A sparse file: nothing of this is written to disk.
    if (truncate(name.c_str(), (int64_t(1) << 32) + 100) != 0)
        GTEST_SKIP() << "no sparse files here";
    EXPECT_EQ(CPersistentFile::GetFileSize(name), 0u) << "the size does not fit 32 bits";
    spool.Close();
    EXPECT_TRUE(spool.IsFailed());
    CSpoolFile reader(name, CSpoolFile::MODE_READ);
    reader.SetKeep(true);
    EXPECT_EQ(reader.GetRecordCount(), 1) << "the count is patched";
    // Starts at 1 so that a read that fails, and leaves the value alone, cannot pass for the
    // expected 0.
    uint32_t length = 1;
    reader.SetPosition(4);
    reader >> length;
    EXPECT_EQ(length, 0u) << "the length is left as it was, not wrapped";
}

VSM_TEST_CHILD(spool_writer) {
    CSpoolFile spool(args.at(0), CSpoolFile::MODE_WRITE);
    for (int i = 0; i < 1000; ++i) {
        spool << int32_t(i) << std::string(static_cast<size_t>(i % 17), 'q');
        spool.IncrementRecordCount();
    }
    // Taken before the destructor closes the spool, so the status speaks for the writes; the
    // parent's look at the count covers the header.
    return spool.IsFailed() ? 1 : 0;
}

TEST(SpoolFile, WrittenByOneProcessReadByAnother) {
    TempFolder folder;
    const std::string name = folder.file("shared.vxsf");
    auto child = vsm::test::ChildProcess::start("spool_writer", {name});
    ASSERT_EQ(child.wait(), 0);
    {
        CSpoolFile spool(name, CSpoolFile::MODE_READ);
        ASSERT_EQ(spool.GetRecordCount(), 1000);
        for (int i = 0; i < spool.GetRecordCount(); ++i) {
            int32_t value = -1;
            std::string text;
            spool >> value >> text;
            ASSERT_EQ(value, i);
            ASSERT_EQ(text.size(), static_cast<size_t>(i % 17));
        }
        EXPECT_FALSE(spool.IsFailed());
        // Nothing is left over: the reads took exactly the bytes the other process wrote.
        EXPECT_EQ(spool.GetPosition(), spool.GetSize());
    }
    EXPECT_FALSE(Exists(name)) << "a spool read to the end is deleted";
}

} // namespace
