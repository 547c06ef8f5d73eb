/*
 * Tests the pair of spool files behind a post: the change spool, which takes every record written
 * here, and the media spool, which takes only the media file records. Most tests start from
 * WriteKeptPost, which leaves two closed files on disk, and open them again by path. A post moves
 * from writing to reading and then refuses writes. Its destructor deletes both files unless Keep
 * was called, so a short-lived post also serves as cleanup.
 */
#include "persistence/PostSpool.h"

#include "foundation/ErrorCodes.h"
#include "foundation/MediaClassId.h"
#include "foundation/PersistentFile.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/SpoolFile.h"
#include "persistence/SpoolObjAdaptor.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace {

// Big-endian, as the sizes and counts are in the spool files: U32(2) is 00 00 00 02.
std::string U32(uint32_t value) {
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

// The record holds only a pointer to the data, so the buffer must outlive the write. A null
// pointer makes a record that WriteRecord refuses.
CSpoolObject Created(const CId& id, CPersistentMemoryBuffer* data) {
    CSpoolObject record;
    record.m_objectId = id;
    record.m_classId = CId(0xC1A55, 0, 0, 1);
    record.m_type = DATA_CREATE_START;
    record.m_name = "Track 1";
    record.m_data = data;
    return record;
}

CSpoolObject DiskMedia(const CId& id, const std::string& path) {
    CSpoolObject record;
    record.m_objectId = id;
    record.m_classId = CLSID_MEDIA;
    record.m_parentId = CId(0xAE4D, 0, 0, 2);
    record.m_type = DATA_SPOOL_MEDIA_FILE;
    record.m_value = 2;
    record.m_mediaFileName = "take.wav";
    record.m_mediaFilePath = path;
    record.m_cacheFileName = "cache.wav";
    return record;
}

bool Exists(const std::string& path) {
    return CPersistentFile::FileExists(path);
}

// A post of one created object and one media file, kept and closed as the
// library hands it over; returns the two file names.
std::pair<std::string, std::string> WriteKeptPost() {
    // Declared before the post, so the buffer is still there for as long as the post may use it.
    CPersistentMemoryBuffer data(64);
    data.Write("stream", 1, 6);
    CPostSpool post;
    EXPECT_EQ(post.WriteRecord(Created(CId(1, 0, 0, 1), &data)), 0);
    EXPECT_EQ(post.WriteRecord(DiskMedia(CId(2, 0, 0, 2), "/media/take.wav")), 0);
    // Without this the destructor would delete the files as the function returns.
    post.Keep();
    post.Close();
    return {post.GetChangeSpoolPath(), post.GetMediaSpoolPath()};
}

} // namespace

TEST(PostSpool, MediaRecordsGoToBothSpools) {
    const auto [change, media] = WriteKeptPost();
    const std::string changeBytes = vsm::test::readFile(change);
    const std::string mediaBytes = vsm::test::readFile(media);
    EXPECT_EQ(changeBytes.substr(0, 4), "FORM");
    // The FORM size leaves out the tag and the size field themselves, 4 + 4 bytes, hence the file
    // size less 8.
    EXPECT_EQ(changeBytes.substr(4, 4), U32(static_cast<uint32_t>(changeBytes.size() - 8)));
    // The record count follows 12 bytes of FORM header and 8 bytes of chunk header, at offset 20.
    // The first record's tag comes straight after it at 24. Here the change spool counts both
    // records and the media spool one.
    EXPECT_EQ(changeBytes.substr(20, 4), U32(2));
    EXPECT_EQ(changeBytes.substr(24, 4), "CREA");
    EXPECT_EQ(mediaBytes.substr(20, 4), U32(1));
    EXPECT_EQ(mediaBytes.substr(24, 4), "DSKM");
    { CPostSpool cleanup(change, media); }
    EXPECT_FALSE(Exists(change));
    EXPECT_FALSE(Exists(media));
}

TEST(PostSpool, ReadingTheHeadsBack) {
    const auto [change, media] = WriteKeptPost();
    CPostSpool post(change, media);
    EXPECT_FALSE(post.HasMoreRecords()); // not reading yet
    CSpoolObject out;
    ASSERT_EQ(post.ReadRecord(out), 0); // switches to reading by itself
    EXPECT_EQ(out.m_type, DATA_CREATE_START);
    EXPECT_EQ(out.m_objectId, CId(1, 0, 0, 1));
    EXPECT_TRUE(post.HasMoreRecords());
    ASSERT_EQ(post.ReadRecord(out), 0);
    EXPECT_EQ(out.m_type, DATA_SPOOL_MEDIA_FILE);
    EXPECT_EQ(out.m_classId, CLSID_MEDIA);
    EXPECT_FALSE(post.HasMoreRecords());
    // A marker value: reading past the end must leave the record as it was.
    out.m_value = 99;
    EXPECT_EQ(post.ReadRecord(out), VSM_S_END_OF_LIST);
    EXPECT_EQ(out.m_value, 99);
    // The post is in reading mode by now, so a write is refused.
    EXPECT_EQ(post.WriteRecord(out), VSM_E_UNKNOWN);

    // Starting again goes back to the first record, although the list had been read to its end.
    post.BeginReadRecords();
    EXPECT_TRUE(post.HasMoreRecords());
}

TEST(PostSpool, RewindReadiesTheChangeSpoolWholeAndTheMediaRecords) {
    const auto [change, media] = WriteKeptPost();
    CPostSpool post(change, media);
    post.Keep();
    post.Rewind();
    char form[4] = {};
    // The change spool stands at byte 0, so its header is read too and the file can be copied
    // whole. The media spool stands at its records instead, and the adaptor below gets the first
    // one without any preparation.
    ASSERT_EQ(post.GetChangeSpool()->Read(form, 1, 4), 4u);
    EXPECT_EQ(std::string(form, 4), "FORM");

    CSpoolObjAdaptor reader(post.GetMediaSpool());
    CSpoolObject record;
    reader.GetRecord(record);
    ASSERT_EQ(reader.GetLastResult(), 0);
    EXPECT_EQ(record.m_mediaFilePath, "/media/take.wav");
    EXPECT_EQ(post.GetMediaSpool()->GetRecordCount(), 1);
    EXPECT_EQ(post.WriteRecord(record), VSM_E_UNKNOWN);
}

TEST(PostSpool, FilesStayOnlyWhenKept) {
    const auto [change, media] = WriteKeptPost();
    ASSERT_TRUE(Exists(change));
    ASSERT_TRUE(Exists(media));
    {
        CPostSpool kept(change, media);
        kept.Keep();
    }
    EXPECT_TRUE(Exists(change));
    EXPECT_TRUE(Exists(media));
    { CPostSpool dropped(change, media); }
    EXPECT_FALSE(Exists(change));
    EXPECT_FALSE(Exists(media));

    std::string fresh;
    {
        // A post made without paths creates its own files at once and deletes them if it is never
        // kept.
        CPostSpool unsent;
        fresh = unsent.GetChangeSpoolPath();
        EXPECT_TRUE(Exists(fresh));
    }
    EXPECT_FALSE(Exists(fresh));
}

TEST(PostSpool, AFailedRecordIsInNeitherSpool) {
    CPostSpool post;
    CSpoolObject noData = Created(CId(1, 0, 0, 1), nullptr);
    EXPECT_EQ(post.WriteRecord(noData), VSM_E_NULL_POINTER);
    // The count must not include a record whose write failed, or a reader would look for one that
    // is not there.
    EXPECT_EQ(post.GetChangeSpool()->GetRecordCount(), 0);
    CSpoolObject unknown = DiskMedia(CId(2, 0, 0, 2), "/x");
    unknown.m_type = 'Q';
    EXPECT_EQ(post.WriteRecord(unknown), VSM_E_UNKNOWN);
    EXPECT_EQ(post.GetMediaSpool()->GetRecordCount(), 0);
    // The same record with a valid type is accepted. Both counts then stand at 1, which shows that
    // the two refused writes added nothing.
    EXPECT_EQ(post.WriteRecord(DiskMedia(CId(2, 0, 0, 2), "/x")), 0);
    EXPECT_EQ(post.GetMediaSpool()->GetRecordCount(), 1);
    EXPECT_EQ(post.GetChangeSpool()->GetRecordCount(), 1);
}

TEST(PostSpool, DamagedSpoolsReadAsEmptyOrStopAtTheDamage) {
    vsm::test::TempFolder folder;
    const std::string notSpool = folder.file("not.vxsf");
    const std::string media = folder.file("media.vxsf");
    vsm::test::writeFile(notSpool, "FORM\0\0\0\x10WAVEMETA\0\0\0\x04\0\0\0\x05");
    vsm::test::writeFile(media, "");
    {
        CPostSpool post(notSpool, media);
        // Opening and starting to read report no error for such files; they just hold no records.
        post.BeginReadRecords();
        EXPECT_FALSE(post.HasMoreRecords());
        CSpoolObject out;
        EXPECT_EQ(post.ReadRecord(out), VSM_S_END_OF_LIST);
    }

    // A count of three over one whole record and a cut one.
    const auto [change, mediaSpool] = WriteKeptPost();
    std::string bytes = vsm::test::readFile(change);
    // The true count is 2. Raising it to 3 and cutting 20 bytes off the end leaves the first
    // record whole and the second short.
    bytes.replace(20, 4, U32(3));
    bytes.resize(bytes.size() - 20);
    vsm::test::writeFile(change, bytes);
    CPostSpool post(change, mediaSpool);
    CSpoolObject out;
    EXPECT_EQ(post.ReadRecord(out), 0);
    EXPECT_EQ(post.ReadRecord(out), VSM_E_NOT_ENOUGH_DATA);
    // The damage ends the reading for good: although the count promises a third record, the next
    // read reports the end of the list.
    EXPECT_FALSE(post.HasMoreRecords());
    EXPECT_EQ(post.ReadRecord(out), VSM_S_END_OF_LIST);
}

TEST(PostSpool, SnapshotIsTheSameClass) {
    // Checked when the test is compiled; nothing is left to do at run time.
    static_assert(std::is_same_v<CPostSnapshot, CPostSpool>);
}
