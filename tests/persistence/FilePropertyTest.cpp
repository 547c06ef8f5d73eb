// Pathname and file properties, which only the control application has.
#include "tests/persistence/PersistenceTestSupport.h"

#ifdef VSM_CONTROL_BUILD

#include "foundation/ErrorCodes.h"
#include "foundation/Memory.h"
#include "foundation/PersistentFile.h"
#include "foundation/VsmException.h"
#include "persistence/FileProperty.h"
#include "persistence/PathnameProperty.h"
#include "persistence/PropertyRegistry.h"
#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace vsm::test {
namespace {

class FilePropertyTest : public PersistenceTest {};

// Asks whether the path can be found, not whether it can be read or written.
bool Exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

TEST_F(FilePropertyTest, PathnameSetTestIgnoresThePlatform) {
    // The record holds the id 19, a word of 0, the platform 1, the text's length and the text. The
    // length is also 19: 5 for "Disk:", 7 for "Folder:" and 7 for "File/12".
    std::unique_ptr<CPersistentMemoryBuffer> store(
        NewStore(Concat({U32(19), U32(0), U32(1), U32(19),
                         Bytes{'D', 'i', 's', 'k', ':', 'F', 'o', 'l', 'd', 'e', 'r', ':', 'F', 'i',
                               'l', 'e', '/', '1', '2'}})));
    std::unique_ptr<CProperty> property(
        CreatePropertyFromStore(store.get(), PROPERTY_TYPE_PATHNAME, 1));
    ASSERT_TRUE(property);
    auto& pathname = static_cast<CPathnameProperty&>(*property);
    EXPECT_EQ(pathname.GetPlatform(), 1);
    // Received in the ":" notation, handed out in this machine's form.
    EXPECT_EQ(pathname.GetPathname(nullptr), "Disk/Folder/File12");
    // The new text is compared with the stored one, not with the converted form handed out above.
    // It is equal, so nothing changes and the platform stays 1.
    EXPECT_FALSE(pathname.SetPathname(nullptr, "Disk:Folder:File/12"));
    EXPECT_EQ(pathname.GetPlatform(), 1);
    EXPECT_TRUE(pathname.SetPathname(nullptr, "/home/me/song.wav"));
    // Setting a different path also marks it as local, platform 2, and from then on it is handed
    // out unchanged.
    EXPECT_EQ(pathname.GetPlatform(), 2);
    EXPECT_EQ(pathname.GetPathname(nullptr), "/home/me/song.wav");
    EXPECT_FALSE(pathname.IsModified());
}

TEST_F(FilePropertyTest, PathnameFromAStreamIsConvertedUnlessItIsLocal) {
    struct Case {
        int32_t platform;
        std::string stored;
        std::string handedOut;
    };
    // Platforms 0 and 1 lose the leading separators and the ".." parts, so "/../../etc/passwd"
    // becomes the relative "etc/passwd". Platform 2 keeps its text as it is, even with ".." or "<"
    // in it.
    const Case cases[] = {
        {0, "/../../etc/passwd", "etc/passwd"},
        {1, "::..:..:etc:passwd", "etc/passwd"},
        {2, "/home/me/Deliveries/song.wav", "/home/me/Deliveries/song.wav"},
        {2, "../take<1>.wav", "../take<1>.wav"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CPersistentMemoryBuffer> store(
            NewStore(Concat({U32(19), U32(0), U32(static_cast<uint32_t>(c.platform)),
                             U32(static_cast<uint32_t>(c.stored.size())),
                             Bytes(c.stored.begin(), c.stored.end())})));
        std::unique_ptr<CProperty> property(
            CreatePropertyFromStore(store.get(), PROPERTY_TYPE_PATHNAME, 1));
        ASSERT_TRUE(property);
        EXPECT_EQ(property->GetPathname(nullptr), c.handedOut) << "platform " << c.platform;
    }
}

TEST_F(FilePropertyTest, LocalPathnameSurvivesSaveAndLoad) {
    // Long names, bytes beyond ASCII and characters such as * and ? must all come back byte for
    // byte, since a local path is not converted.
    const char* const paths[] = {"/home/me/Deliveries/song.wav",
                                 "/home/me/A folder name longer than thirty-two characters/x",
                                 "/tmp/caf\xC3\xA9 take*2?.wav"};
    for (const char* path : paths) {
        CTestObject object;
        ASSERT_EQ(object.SetPathnameProperty(19, path), PROP_CREATED);
        std::unique_ptr<CPersistentMemoryBuffer> store(NewStore(SaveObject(object)));
        int32_t status = -1;
        std::unique_ptr<CPersistent> read(CPersistent::CreateFromStore(store.get(), &status));
        ASSERT_TRUE(read);
        // Receives a copy that the caller has to release with VsmDeallocate.
        char* text = nullptr;
        ASSERT_EQ(read->GetPathnameProperty(19, &text), 0);
        EXPECT_STREQ(text, path);
        VsmDeallocate(text);
    }
}

TEST_F(FilePropertyTest, SetFileWithAnEmptyPathMakesAnEmptyTemporaryFile) {
    CFileProperty property;
    // The result is the file's length, so 0 stands here for an empty file and not for a missing
    // one.
    EXPECT_EQ(property.SetFile(""), 0);
    EXPECT_TRUE(Exists(property.GetPath()));
    EXPECT_EQ(property.GetPath().substr(property.GetPath().size() - 4), ".vsm");
}

TEST_F(FilePropertyTest, WriteFileReplacesTheStartWithoutTruncating) {
    CFileProperty property;
    property.SetFile("");
    writeFile(property.GetPath(), "abcdefgh");
    CPersistentMemoryBuffer source(16);
    source.Write("12345", 1, 5);
    // Five bytes replace "abcde" and the file keeps its length of eight. The source is passed on
    // straight after writing, without a reset of its position, and its bytes still arrive from the
    // first one.
    property.WriteFile(&source, 5);
    EXPECT_EQ(readFile(property.GetPath()), "12345fgh");
}

TEST_F(FilePropertyTest, OpenFileDetachesOnlyWhenAsked) {
    auto property = std::make_unique<CFileProperty>();
    property->SetFile("");
    const std::string path = property->GetPath();

    // Opening without detaching leaves the path with the property, which goes on owning the file.
    std::unique_ptr<CPersistentFile> kept(property->OpenFile(false));
    ASSERT_TRUE(kept);
    EXPECT_EQ(property->GetPath(), path);

    // Detaching makes the property forget the path, so destroying it below no longer removes the
    // file.
    std::unique_ptr<CPersistentFile> detached(property->OpenFile(true));
    ASSERT_TRUE(detached);
    EXPECT_TRUE(property->GetPath().empty());
    property.reset();
    EXPECT_TRUE(Exists(path));
    kept.reset();
    detached.reset();
    // With the property gone nothing else removes the file, so the test does it after closing both
    // handles.
    unlink(path.c_str());
}

TEST_F(FilePropertyTest, TakesGivenFilesAndKeepsTheOneItHas) {
    TempFolder folder;
    const std::string first = folder.file("first.bin");
    const std::string second = folder.file("second.bin");
    writeFile(first, "1234");
    writeFile(second, "123456");
    CFileProperty property;
    EXPECT_EQ(property.SetFile(first), 4);
    // Giving the property the file it already has must not delete it as a replaced one; the length
    // of 4 is reported again.
    EXPECT_EQ(property.SetFile(first), 4);
    EXPECT_TRUE(Exists(first));
    EXPECT_EQ(property.SetFile(second), 6);
    // The property owned the first file and let it go with it.
    EXPECT_FALSE(Exists(first));
}

TEST_F(FilePropertyTest, RecordCarriesTheFileAndReadsIntoANewFile) {
    CTestObject object;
    ASSERT_EQ(object.SetFileProperty(20, ""), PROP_CREATED);
    // Setting the empty path on an existing property gives 0, not PROP_CREATED.
    EXPECT_EQ(object.SetFileProperty(20, ""), 0);
    CPersistentMemoryBuffer content(16);
    content.Write("payload", 1, 7);
    ASSERT_EQ(object.WriteFileProperty(20, &content, 7), 0);
    // Writing does not create a property: id 21 was never set, so the call reports 0x88140111.
    EXPECT_EQ(object.WriteFileProperty(21, &content, 7), VsmCode(0x88140111));
    EXPECT_EQ(object.WriteFileProperty(20, nullptr, 7), VsmCode(0x8414010D));

    const Bytes saved = SaveObject(object);
    // The file's record ends the stream and takes 2 + 4 + 4 + 4 + 7 = 21 bytes. The 11 counts the
    // size word and the seven bytes of content.
    const Bytes tail(saved.end() - 21, saved.end());
    EXPECT_EQ(tail, Concat({U16(20), U32(20), U32(11), U32(7),
                            Bytes{'p', 'a', 'y', 'l', 'o', 'a', 'd'}}));

    std::unique_ptr<CPersistentMemoryBuffer> store(NewStore(saved));
    int32_t status = -1;
    std::unique_ptr<CPersistent> read(CPersistent::CreateFromStore(store.get(), &status));
    ASSERT_TRUE(read);
    auto* file = static_cast<CFileProperty*>(read->FindProperty(20));
    // Both objects are alive and each owns its file, so a shared path would let one delete the
    // other's content.
    EXPECT_NE(file->GetPath(), static_cast<CFileProperty*>(object.FindProperty(20))->GetPath());
    EXPECT_EQ(readFile(file->GetPath()), "payload");

    CPersistentFile* handedOut = nullptr;
    EXPECT_EQ(read->GetFileProperty(99, &handedOut, false), PROP_NOT_FOUND);
    EXPECT_EQ(handedOut, nullptr);
}

TEST_F(FilePropertyTest, SaveFailsWhenTheStoreTakesLessThanAnnounced) {
    CFileProperty property;
    property.SetFile("");
    writeFile(property.GetPath(), "0123456789");
    // The two length words use 8 of the 12 bytes, leaving 4 for a content of 10.
    CPersistentMemoryBuffer out(std::malloc(12), 12);
    int32_t code = 0;
    try {
        property.DoSave(&out);
    } catch (const CVsmException& exception) {
        code = exception.GetVsmErrorType();
    }
    EXPECT_EQ(code, VsmCode(0x84140103));
}

TEST_F(FilePropertyTest, SaveFailsWhenTheFileIsGone) {
    CFileProperty property;
    property.SetFile("");
    // Removes the file while the property still holds its path, so DoSave finds nothing to open.
    unlink(property.GetPath().c_str());
    CPersistentMemoryBuffer out(16);
    int32_t code = 0;
    try {
        property.DoSave(&out);
    } catch (const CVsmException& exception) {
        code = exception.GetVsmErrorType();
    }
    EXPECT_EQ(code, VsmCode(0x84140103));
}

TEST_F(FilePropertyTest, SaveRefusesAFileTheThirtyTwoBitLengthCannotCarry) {
    CFileProperty property;
    property.SetFile("");
    // Sparse: the length is what counts, no disk space is used.
    ASSERT_EQ(truncate(property.GetPath().c_str(), (int64_t{1} << 32) + 10), 0);
    // The file is 4294967306 bytes long. Cut to 32 bits that would read as 10, a believable but
    // wrong length.
    CPersistentMemoryBuffer out(16);
    int32_t code = 0;
    try {
        property.DoSave(&out);
    } catch (const CVsmException& exception) {
        code = exception.GetVsmErrorType();
    }
    // Not written as an empty file, and nothing of the record was written.
    EXPECT_EQ(code, VsmCode(0x84140103));
    // An empty store shows that the length is checked before the first word of the record goes
    // out.
    EXPECT_EQ(out.GetSize(), 0);
}

} // namespace
} // namespace vsm::test

#endif
