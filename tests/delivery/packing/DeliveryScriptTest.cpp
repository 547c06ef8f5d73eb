/*
 * Checks how a delivery's spool and the script made from it work together: which chunks carry an
 * entry for a data file to fetch, how a script serves a second attempt, and what happens when it
 * is damaged or the disk is full. Several tests build objects from small files with Object, store
 * them with WriteSpool and hand the spool's name to a new CDeliveryScript, whose Process writes
 * the .vxss file beside it. Others drive a sending script directly, where SwitchToScript ends the
 * writing of chunks and lets the catalogue be read.
 */
#include "delivery/packing/DeliveryScript.h"

#include "delivery/packing/DeliveryObject.h"
#include "delivery/packing/SpoolDelivAdapter.h"
#include "foundation/SpoolFile.h"
#include "tests/delivery/packing/DeliveryTestSupport.h"
#include "tests/support/FullDisk.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace vsm::test;
using namespace vsm::test::delivery;

namespace {

// Ignores the reported work and answers VSM_OK, so no step in these tests is cancelled through the
// callback.
int32_t NoWork(int32_t, int32_t, int32_t) {
    return VSM_OK;
}

class DeliveryScriptTest : public ::testing::Test {
protected:
    // The catalogue test lists this folder without making it itself, so it has to be there before
    // a test body runs.
    void SetUp() override { fs::create_directories(source.path() + "/sub"); }

    // Makes a file, or a folder when the name ends in a slash, below the source folder, and an
    // object for it. The name must not be empty, since its last character is read.
    std::unique_ptr<CDeliveryObject> Object(const std::string& name, const std::string& bytes) {
        const std::string path = source.path() + "/" + name;
        if (name.back() == '/')
            fs::create_directories(path);
        else
            writeFile(path, bytes);
        auto object = std::make_unique<CDeliveryObject>(DELIVERY_PROGRESS_ID, &NoWork);
        // The slash has done its work by choosing the folder branch and is cut off: for "sub/" the
        // object gets a path ending in "/sub".
        EXPECT_EQ(object->SetFile(path.back() == '/' ? path.substr(0, path.size() - 1) : path,
                                  source.path()),
                  VSM_OK);
        return object;
    }

    // Writes the objects into a new delivery's spool and returns its name; the
    // spool file outlives the script.
    std::string WriteSpool(const std::vector<std::unique_ptr<CDeliveryObject>>& objects) {
        CDeliveryScript script;
        for (const auto& object : objects)
            EXPECT_EQ(script.WriteObject(object.get()), VSM_OK);
        // Ends the writing of chunks before the spool file is moved away.
        script.SwitchToScript();
        std::string name;
        script.GetSpoolFilename(name);
        const std::string kept = received.file("delivery_spool.vxsf");
        // The fixed name lets the tests foretell the script's name, delivery_spool.vxss in the
        // same folder. A rename works only within one file system, so both places must be on the
        // same one.
        fs::rename(name, kept);
        std::string catalogue;
        script.GetScriptFilename(catalogue);
        // Only the spool goes to the receiver, whose own script is made from it.
        fs::remove(catalogue);
        return kept;
    }

    // Kept apart so that a test can limit the room where the script is written without touching
    // the files being sent.
    TempFolder source, received;
};

// One spool holds the three cases: bytes carried inside the chunk, 200000 random bytes kept in a
// separate data file, and a folder without data.
TEST_F(DeliveryScriptTest, ChunksCarryTheEntriesOfObjectsWithSeparateData) {
    std::vector<std::unique_ptr<CDeliveryObject>> objects;
    objects.push_back(Object("small.txt", "inline"));
    objects.push_back(Object("sub/large.bin", RandomBytes(200000)));
    objects.push_back(Object("sub/", ""));
    const std::string spoolName = WriteSpool(objects);

    CSpoolFile spool(spoolName, CSpoolFile::MODE_READ);
    spool.SetKeep(true);
    ASSERT_EQ(spool.GetRecordCount(), 3);
    CSpoolDelivAdapter adapter(&spool);

    // Read as script entries: only the chunk with separate data has one.
    DeliveryScriptEntry entry;
    // A marker value: a chunk without separate data must leave the caller's entry as it was.
    entry.path = "untouched";
    const int32_t second = spool.GetPosition();
    // Not finding an entry still steps over the chunk. The next call therefore reads the second
    // chunk with no positioning in between.
    EXPECT_EQ(adapter.ReadScriptEntry(entry), VSM_E_OBJECT_NOT_FOUND);
    EXPECT_EQ(entry.path, "untouched");
    ASSERT_EQ(adapter.ReadScriptEntry(entry), VSM_OK);
    EXPECT_EQ(entry.path, objects[1]->GetDataName());
    EXPECT_EQ(entry.digestText, objects[1]->GetDigestText());
    EXPECT_EQ(entry.size, 200000u);
    EXPECT_EQ(entry.storedSize, 200000u);
    // No byte of this object travels in its chunk, and its data is the source file itself rather
    // than a temporary one.
    EXPECT_EQ(entry.inlineBytes, 0u);
    EXPECT_EQ(entry.inTempFile, 0);
    EXPECT_EQ(adapter.ReadScriptEntry(entry), VSM_E_OBJECT_NOT_FOUND);
    // Three reads for three chunks end exactly at the end of the file, whether or not a chunk had
    // an entry.
    EXPECT_EQ(spool.GetPosition(), spool.GetSize());

    // Read as objects, every chunk gives its object back.
    spool.SetPosition(CSpoolFile::kHeaderSize);
    for (const auto& sent : objects) {
        CDeliveryObject read(DELIVERY_PROGRESS_ID, &NoWork);
        ASSERT_EQ(adapter.ReadObject(&read), VSM_OK);
        CId id;
        read.GetVesmarIdProperty(PROP_OBJECT_ID, &id);
        // The object's id, written as hexadecimal, is the same text as its digest, so this
        // compares identity across the transport.
        EXPECT_EQ(id.ToHexString(), sent->GetDigestText());
        EXPECT_EQ(read.HasExternalData(), sent->HasExternalData());
    }
    EXPECT_NE(second, 0);
}

// Only the two objects with separate data count: 150000 + 160000 gives the total of 310000, and
// b.txt adds neither an entry nor bytes. The different seeds keep the two data files from having
// equal contents.
TEST_F(DeliveryScriptTest, ProcessingListsTheDataFilesToFetch) {
    std::vector<std::unique_ptr<CDeliveryObject>> objects;
    objects.push_back(Object("a.bin", RandomBytes(150000, 1)));
    objects.push_back(Object("b.txt", "inline"));
    objects.push_back(Object("c.bin", RandomBytes(160000, 2)));
    const std::string spoolName = WriteSpool(objects);
    {
        CDeliveryScript script(spoolName.c_str());
        ASSERT_EQ(script.Process(&NoWork), VSM_OK);
        EXPECT_EQ(script.GetState(), CDeliveryScript::STATE_RECEIVING);
        EXPECT_EQ(script.GetTotal(), 310000);
        EXPECT_EQ(script.GetEntryCount(), 2);
        DeliveryScriptEntry entry;
        int32_t position = 0;
        ASSERT_EQ(script.ReadEntry(entry, position), VSM_OK);
        EXPECT_EQ(entry.path, objects[0]->GetDataName());
        // ReadEntry has set the position to that of the entry it read, which is where the mark
        // belongs. The four values are told apart by being different.
        script.WriteMark(position, 1, 2, 3, 4);
        // The script file has to outlast this object, because the second attempt below starts from
        // it.
        script.KeepFiles();
    }
    const std::string scriptName = received.file("delivery_spool.vxss");
    ASSERT_TRUE(fs::exists(scriptName));

    // A second attempt keeps the script and its mark.
    CDeliveryScript again(spoolName.c_str());
    ASSERT_EQ(again.Process(&NoWork), VSM_OK);
    DeliveryScriptEntry entry;
    int32_t position = 0;
    // A marked entry is still filled in, and the mark shows only in the result. The stored size is
    // now the 4 from the mark, while the size stays 150000.
    ASSERT_EQ(again.ReadEntry(entry, position), DELIVERY_ENTRY_MARKED);
    EXPECT_EQ(entry.zlibSaving, 1u);
    EXPECT_EQ(entry.storedSize, 4u);
    EXPECT_EQ(entry.size, 150000u);
    // The mark belongs to one entry; the one after it still reads as not yet done.
    ASSERT_EQ(again.ReadEntry(entry, position), VSM_OK);
    EXPECT_EQ(entry.path, objects[2]->GetDataName());
}

// A script left empty or cut short by a full disk is made again from the
// spool, rather than taken for a delivery with nothing to fetch.
TEST_F(DeliveryScriptTest, AScriptThatDoesNotReadBackWholeIsMadeAgain) {
    std::vector<std::unique_ptr<CDeliveryObject>> objects;
    objects.push_back(Object("a.bin", RandomBytes(150000, 1)));
    objects.push_back(Object("c.bin", RandomBytes(160000, 2)));
    const std::string spoolName = WriteSpool(objects);
    const std::string scriptName = received.file("delivery_spool.vxss");
    {
        CDeliveryScript script(spoolName.c_str());
        ASSERT_EQ(script.Process(&NoWork), VSM_OK);
        script.KeepFiles();
    }
    const std::string whole = readFile(scriptName);
    // Nothing at all, a cut inside the file header, and a last entry short of 5 bytes. In the last
    // case the header and the first entry are still there, so a look at the start alone would not
    // notice.
    for (const size_t kept : {size_t{0}, size_t{10}, whole.size() - 5}) {
        SCOPED_TRACE(kept);
        writeFile(scriptName, whole.substr(0, kept));
        CDeliveryScript script(spoolName.c_str());
        ASSERT_EQ(script.Process(&NoWork), VSM_OK);
        EXPECT_EQ(script.GetEntryCount(), 2);
        // The next round reads the spool again and the final comparison reads the script, so both
        // must outlast this object.
        script.KeepFiles();
    }
    // The script made again is the same byte for byte, with nothing left over from the damaged
    // one.
    EXPECT_EQ(readFile(scriptName), whole);
}

// A disk that fills while the receiving script is written: the step fails as
// a full disk does and leaves no script, so that once there is room it is
// made whole.
TEST_F(DeliveryScriptTest, AScriptWrittenOntoAFullDiskIsNotTakenForOne) {
    std::vector<std::unique_ptr<CDeliveryObject>> objects;
    objects.push_back(Object("a.bin", RandomBytes(150000, 1)));
    objects.push_back(Object("c.bin", RandomBytes(160000, 2)));
    const std::string spoolName = WriteSpool(objects);
    const std::string scriptName = received.file("delivery_spool.vxss");
    // With no room not even the first byte fits; with 40 bytes a part can be written before the
    // disk is full, and that part must not stay.
    for (const int64_t room : {int64_t{0}, int64_t{40}}) {
        SCOPED_TRACE(room);
        CDeliveryScript script(spoolName.c_str());
        {
            // The limit ends with this block, so the checks and the next round run with room
            // again.
            FullDisk full(received.path(), room);
            EXPECT_EQ(script.Process(&NoWork), VSM_E_DISK_SPACE);
        }
        // Asked to keep its files, the script still must not be there: its absence comes from the
        // failed step, not from a later cleanup.
        script.KeepFiles();
        EXPECT_FALSE(fs::exists(scriptName));
    }
    CDeliveryScript script(spoolName.c_str());
    ASSERT_EQ(script.Process(&NoWork), VSM_OK);
    EXPECT_EQ(script.GetEntryCount(), 2);
    script.KeepFiles();
}

TEST_F(DeliveryScriptTest, AnAllInlineSpoolNeedsNothingFetched) {
    std::vector<std::unique_ptr<CDeliveryObject>> objects;
    objects.push_back(Object("a.txt", "one"));
    objects.push_back(Object("b.txt", ""));
    CDeliveryScript script(WriteSpool(objects).c_str());
    ASSERT_EQ(script.Process(&NoWork), VSM_OK);
    EXPECT_EQ(script.GetEntryCount(), 0);
    EXPECT_EQ(script.GetTotal(), 0);
    CSpoolFile written(received.file("delivery_spool.vxss"), CSpoolFile::MODE_READ);
    written.SetKeep(true);
    EXPECT_EQ(written.GetRecordCount(), 0);
    // A script with nothing to fetch is a header without records. That sets it apart from a file
    // of 0 bytes, which counts as damaged and is made again.
    EXPECT_EQ(written.GetSize(), CSpoolFile::kHeaderSize);
}

// Follows catalogue entries on the sending side, which are made from paths alone: the digest is
// still empty, the size is that of the file ("twelve bytes" is 12) and a folder counts as 0.
TEST_F(DeliveryScriptTest, CatalogueEntriesAreMarkedAndReset) {
    writeFile(source.file("take.txt"), "twelve bytes");
    CDeliveryScript script;
    script.WriteScriptEntry(source.file("take.txt"));
    script.WriteScriptEntry(source.path() + "/sub");
    script.SwitchToScript();
    script.Rewind();
    EXPECT_EQ(script.GetEntryCount(), 2);

    DeliveryScriptEntry entry;
    int32_t first = 0, second = 0;
    ASSERT_EQ(script.ReadEntry(entry, first), VSM_OK);
    EXPECT_EQ(entry.path, source.file("take.txt"));
    EXPECT_EQ(entry.digestText, "");
    EXPECT_EQ(entry.size, 12u);
    EXPECT_EQ(entry.storedSize, 12u);
    ASSERT_EQ(script.ReadEntry(entry, second), VSM_OK);
    EXPECT_EQ(entry.size, 0u);
    EXPECT_EQ(entry.storedSize, 0u);

    // Both entries have been read by now, so the mark goes back to an earlier position and not to
    // the entry read last.
    script.WriteMark(first, 5, 6, 7, 8);
    DeliveryScriptEntry marked;
    int32_t position = 0;
    script.SwitchToScript(); // reopens the catalogue at its first entry
    ASSERT_EQ(script.ReadEntry(marked, position), DELIVERY_ENTRY_MARKED);
    // Shows the order of WriteMark's values: zlib saving, lossless saving, inline bytes, stored
    // size. The size and path of the entry are left alone.
    EXPECT_EQ(marked.zlibSaving, 5u);
    EXPECT_EQ(marked.losslessSaving, 6u);
    EXPECT_EQ(marked.inlineBytes, 7u);
    EXPECT_EQ(marked.storedSize, 8u);
    EXPECT_EQ(marked.size, 12u);
    EXPECT_EQ(marked.path, source.file("take.txt"));

    script.ResetEntry(first);
    ASSERT_EQ(script.ReadEntry(marked, position), VSM_OK);
    script.Discard();
}

TEST_F(DeliveryScriptTest, TrimmingTheSpoolKeepsTheChunksBeforeIt) {
    auto a = Object("a.txt", "first");
    auto b = Object("b.txt", "second");
    auto c = Object("c.txt", "third");
    CDeliveryScript script;
    script.WriteObject(a.get());
    script.WriteObject(b.get());
    script.SwitchToScript();
    script.Rewind();

    const int32_t skipped = script.SkipObject();
    // The result is the length of the chunk stepped over, here the distance from the header's end
    // to the new position.
    EXPECT_EQ(skipped, script.GetSpoolPosition() - CSpoolFile::kHeaderSize);
    // Objects are numbered from 1, so this keeps no chunk at all. It also makes the spool writable
    // again: after SwitchToScript alone, WriteObject would be refused.
    script.SkipToObject(1);
    EXPECT_EQ(script.GetSpoolPosition(), CSpoolFile::kHeaderSize);
    script.WriteObject(c.get());
    script.SwitchToScript();

    std::string name;
    script.GetSpoolFilename(name);
    CSpoolFile spool(name, CSpoolFile::MODE_READ);
    spool.SetKeep(true);
    // Both earlier chunks are gone; the new one took their place instead of being added as a
    // third.
    ASSERT_EQ(spool.GetRecordCount(), 1);
    CDeliveryObject read(DELIVERY_PROGRESS_ID, &NoWork);
    ASSERT_EQ(CSpoolDelivAdapter(&spool).ReadObject(&read), VSM_OK);
    CId id;
    read.GetVesmarIdProperty(PROP_OBJECT_ID, &id);
    EXPECT_EQ(id.ToHexString(), c->GetDigestText());

    script.Discard();
}

TEST_F(DeliveryScriptTest, SteppingOverAMissingChunkThrows) {
    CDeliveryScript script;
    script.SwitchToScript();
    script.Rewind();
    EXPECT_THROW(script.SkipObject(), std::exception);
    // The failed step leaves the position where it was, at the first chunk's place.
    EXPECT_EQ(script.GetSpoolPosition(), CSpoolFile::kHeaderSize);
    script.Discard();
}

// Only the part after the last dot of the file name is replaced, so "a.b.c" becomes "a.b.vxss". A
// dot in a folder's name does not count, and a name without an extension gets one added.
TEST(DeliveryScriptName, ReplacesTheSpoolsExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/d/take_spool.vxsf", "/d/take_spool.vxss"},
        {"/d/take", "/d/take.vxss"},
        {"/d.old/take", "/d.old/take.vxss"},
        {"/d/a.b.c", "/d/a.b.vxss"},
    };
    for (const auto& [spool, script] : cases)
        EXPECT_EQ(CDeliveryScript::ScriptNameOf(spool), script);
}

TEST_F(DeliveryScriptTest, WritesChunksOnlyWhileWritingTheSpool) {
    auto a = Object("a.txt", "first");
    CDeliveryScript script;
    script.SwitchToScript();
    EXPECT_EQ(script.WriteObject(a.get()), VSM_E_UNKNOWN);
    script.Discard();
}

} // namespace

// Chunk offsets are 32-bit: a spool grown to 2 GiB takes no further chunk, and
// its header is not overwritten by a chunk length.
TEST_F(DeliveryScriptTest, ASpoolAtTwoGibibytesRefusesFurtherChunks) {
    std::unique_ptr<CDeliveryObject> object = Object("a.txt", "some text");
    // The first end lies 8 bytes below the limit, so the chunk would cross it; the second is
    // already past it and, taken as a signed 32-bit number, would be -2147483632.
    for (const int64_t end : {(int64_t{1} << 31) - 8, (int64_t{1} << 31) + 16}) {
        SCOPED_TRACE(end);
        TempFolder out;
        const std::string path = out.file("big.vxsf");
        { CSpoolFile(path, CSpoolFile::MODE_WRITE).Close(); }
        // Growing the file moves its end without writing chunks, so the header still counts 0
        // records.
        fs::resize_file(path, static_cast<uintmax_t>(end));
        {
            CSpoolFile spool(path, CSpoolFile::MODE_UPDATE);
            spool.ReopenForAppend();
            EXPECT_NE(CSpoolDelivAdapter(&spool).WriteObject(object.get()), VSM_OK);
            EXPECT_EQ(spool.GetRecordCount(), 0);
        }
        // The header is read as plain bytes, so that damage shows even where CSpoolFile might
        // accept it. Bytes 4 to 7 are not compared.
        std::ifstream in(path, std::ios::binary);
        std::string header(CSpoolFile::kHeaderSize, '\0');
        in.read(header.data(), static_cast<std::streamsize>(header.size()));
        EXPECT_EQ(header.substr(0, 4), "FORM");
        EXPECT_EQ(header.substr(8, 8), "VXSFMETA");
        EXPECT_EQ(CSpoolFile(path, CSpoolFile::MODE_READ).GetRecordCount(), 0);
    }
}
