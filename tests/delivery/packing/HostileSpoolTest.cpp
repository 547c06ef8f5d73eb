// Spools made by a hostile or broken sender: every one is refused, and nothing
// is written outside the destination folder.
#include "delivery/packing/DeliveryObject.h"
#include "delivery/packing/DeliveryThread.h"
#include "delivery/packing/SpoolDelivAdapter.h"
#include "foundation/SpoolFile.h"
#include "persistence/Status.h"
#include "tests/delivery/packing/DeliveryTestSupport.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <zlib.h>

namespace fs = std::filesystem;
using namespace vsm::test;
using namespace vsm::test::delivery;

namespace {

// Answers VSM_OK to each report, so no coding or unpacking in these tests is cancelled through its
// callback.
int32_t IgnoreProgress(int32_t, int32_t, int32_t) {
    return VSM_OK;
}

// A receiving object with inline data, its properties as a sender would set them.
std::unique_ptr<CDeliveryObject> Inline(const std::string& path, const std::string& data) {
    // Properties are set one by one instead of through SetFile, so a test can combine values that
    // no file on disk would give.
    auto object = std::make_unique<CDeliveryObject>(DELIVERY_PROGRESS_ID, &IgnoreProgress);
    // The id is the same for each object made here, so objects in one spool share it. The
    // deliveries that are expected to succeed show that this alone is no reason for refusal.
    object->SetVesmarIdProperty(PROP_OBJECT_ID, CId(9, 8, 7, 6));
    if (!path.empty()) // none: the chosen item itself
        object->SetPathnameProperty(PROP_DELIVERY_PATH, path.c_str());
    object->SetBoolProperty(PROP_DELIVERY_IS_FOLDER, false);
    // With no encoding, the restored length, the stored size and the blob's size agree: "abc"
    // gives 3 for all three. Callers that want a mismatch override one or two of them afterwards.
    object->SetUint32Property(PROP_LENGTH, static_cast<uint32_t>(data.size()));
    object->SetUint32Property(PROP_DELIVERY_STORED_SIZE, static_cast<uint32_t>(data.size()));
    object->SetInt32Property(PROP_DELIVERY_COMPRESSION, DELIVERY_ENCODING_NONE);
    // The size is passed explicitly because the data may hold NUL bytes, as the single byte from
    // Folder and the coded stream from Zeros do.
    object->SetBlobProperty(PROP_DELIVERY_DATA, data.data(), static_cast<int32_t>(data.size()));
    return object;
}

std::unique_ptr<CDeliveryObject> Folder(const std::string& path) {
    // Inline describes a file, so the calls below must come after it to turn the object into a
    // folder. The blob keeps its one NUL byte while both sizes say 0.
    auto object = Inline(path, std::string(1, '\0'));
    object->SetBoolProperty(PROP_DELIVERY_IS_FOLDER, true);
    object->SetUint32Property(PROP_LENGTH, 0);
    object->SetUint32Property(PROP_DELIVERY_STORED_SIZE, 0);
    return object;
}

// Real coded audio, with one property changed afterwards.
std::unique_ptr<CDeliveryObject> Audio(int32_t property, int32_t value) {
    // Static, so one folder serves all calls until the program ends, and each call writes the same
    // take.wav again.
    static TempFolder folder;
    const std::string path = folder.file("take.wav");
    writeFile(path, audio::Riff({{"fmt ", audio::WaveFmt(1, 2, 44100, 16)},
                                 {"data", audio::Pcm(3000, 2, 16)}}));
    CDeliveryObject sent(DELIVERY_PROGRESS_ID, &IgnoreProgress);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand in
    // a function that returns an object.
    EXPECT_EQ(sent.SetFile(path, folder.path()), VSM_OK);
    auto object = Transported(sent);
    // Changed only after the file has been coded and transported, so the audio data is that of a
    // proper 16-bit stereo file and just this one property contradicts it.
    object->SetInt32Property(property, value);
    return object;
}

using Patch = std::function<void(std::string&)>;

// Overwrites four bytes in place, highest byte first: the shifts are 24, 16, 8 and 0, so
// 0x00FFFFFF becomes 00 FF FF FF. The string is not extended, so at + 3 must lie inside it.
void PutBe32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

// A case holds a function that makes its objects, not the objects themselves: the table is filled
// from an initializer list, which copies its elements, and a vector of unique_ptr cannot be
// copied. A null patch leaves the spool as it was written.
struct HostileCase {
    const char* name;
    std::function<std::vector<std::unique_ptr<CDeliveryObject>>()> objects;
    Patch patch; // applied to the written spool's bytes
};

// Built with push_back for the same reason: an initializer list would have to copy the unique_ptr.
std::vector<std::unique_ptr<CDeliveryObject>> One(std::unique_ptr<CDeliveryObject> object) {
    std::vector<std::unique_ptr<CDeliveryObject>> objects;
    objects.push_back(std::move(object));
    return objects;
}

// The patches count from here: the chunk's four-byte tag comes first and its big-endian length
// follows at + 4.
constexpr size_t kFirstChunk = CSpoolFile::kHeaderSize;

const std::vector<HostileCase>& Cases() {
    // Damage that the object's setters cannot express is patched into the finished file. A NUL in
    // a name is one such case: Inline passes path.c_str(), which would end there, so "b~c" is
    // written first and its "b" is then overwritten with the NUL. The count patched at offset 20
    // is 2 where one object was written.
    static const std::vector<HostileCase> cases = {
        {"parent component", [] { return One(Inline("\\..\\evil.txt", "x")); }, nullptr},
        // Neither may pass for a delivery received whole into an empty folder.
        {"no records", [] { return std::vector<std::unique_ptr<CDeliveryObject>>(); }, nullptr},
        {"not a spool", [] { return One(Inline("\\f.txt", "x")); },
         [](std::string& b) { b.replace(0, 4, "RIFF"); }},
        {"parent further down", [] { return One(Inline("\\a\\..\\..\\evil.txt", "x")); }, nullptr},
        {"dot component", [] { return One(Inline("\\.\\evil.txt", "x")); }, nullptr},
        {"empty component", [] { return One(Inline("\\a\\\\evil.txt", "x")); }, nullptr},
        {"empty path", [] { return One(Inline("\\", "x")); }, nullptr},
        {"absolute with slashes", [] { return One(Inline("/tmp/evil.txt", "x")); }, nullptr},
        {"slash inside a component", [] { return One(Inline("\\a/../../evil.txt", "x")); },
         nullptr},
        {"drive form", [] { return One(Inline("\\C:\\evil.txt", "x")); }, nullptr},
        {"lower-case drive", [] { return One(Inline("z:\\evil.txt", "x")); }, nullptr},
        {"NUL in a component", [] { return One(Inline("\\a\\b~c", "x")); },
         [](std::string& b) { b[b.find("b~c")] = '\0'; }},
        {"folder leaving", [] { return One(Folder("\\..\\evil")); }, nullptr},
        {"through a planted link", [] { return One(Inline("\\link\\evil.txt", "x")); }, nullptr},
        {"blob shorter than stored",
         [] {
             // Stored size and length are raised together to 4, so they still agree with each
             // other and only the 3-byte blob contradicts them.
             auto o = Inline("\\f.txt", "abc");
             o->SetUint32Property(PROP_DELIVERY_STORED_SIZE, 4);
             o->SetUint32Property(PROP_LENGTH, 4);
             return One(std::move(o));
         },
         nullptr},
        {"size beyond its data",
         [] {
             // Here the stored size stays 3 and matches the blob. Only the restored length is
             // wrong, which uncompressed data of 3 bytes cannot fill.
             auto o = Inline("\\f.txt", "abc");
             o->SetUint32Property(PROP_LENGTH, 1000000);
             return One(std::move(o));
         },
         nullptr},
        {"no channels", [] { return One(Audio(PROP_DELIVERY_CHANNELS, 0)); }, nullptr},
        {"65 channels", [] { return One(Audio(PROP_DELIVERY_CHANNELS, 65)); }, nullptr},
        {"huge channel count", [] { return One(Audio(PROP_DELIVERY_CHANNELS, 0x7FFFFFFF)); },
         nullptr},
        {"32 bits", [] { return One(Audio(PROP_DELIVERY_BITS, 32)); }, nullptr},
        {"8 bits", [] { return One(Audio(PROP_DELIVERY_BITS, 8)); }, nullptr},
        {"chunk longer than the file", [] { return One(Inline("\\f.txt", "abc")); },
         [](std::string& b) { PutBe32(b, kFirstChunk + 4, 0x7FFFFFF0); }},
        {"chunk shorter than its object", [] { return One(Inline("\\f.txt", "abc")); },
         [](std::string& b) { PutBe32(b, kFirstChunk + 4, 20); }},
        {"not a chunk", [] { return One(Inline("\\f.txt", "abc")); },
         [](std::string& b) { b.replace(kFirstChunk, 4, "JUNK"); }},
        {"more chunks counted than written", [] { return One(Inline("\\f.txt", "abc")); },
         [](std::string& b) { PutBe32(b, 20, 2); }},
        {"huge chunk count", [] { return One(Inline("\\f.txt", "abc")); },
         [](std::string& b) { PutBe32(b, 20, 0x7FFFFFFF); }},
        {"cut short", [] { return One(Inline("\\f.txt", "abcdef")); },
         [](std::string& b) { b.resize(b.size() - 3); }},
        {"blob length beyond its chunk", [] { return One(Inline("\\f.txt", "abcdef")); },
         [](std::string& b) {
             // The blob's record: type 17, id 64, then its payload size.
             const size_t record = b.find(std::string("\0\x11\0\0\0\x40", 6));
             // A fatal assertion is possible here because the lambda returns nothing. It leaves
             // only the lambda: the caller goes on with the bytes unpatched, and the test is
             // already marked as failed.
             ASSERT_NE(record, std::string::npos);
             // The pattern found is six bytes long, two for the type (0x0011 is 17) and four for
             // the id (0x40 is 64), so the payload size starts at + 6. The new value, 16777215, is
             // far more than the 6 bytes of "abcdef".
             PutBe32(b, record + 6, 0x00FFFFFF);
         }},
        {"two chosen items",
         [] {
             // Inline sets no delivery path for an empty string, so both objects claim to be the
             // chosen item itself.
             std::vector<std::unique_ptr<CDeliveryObject>> objects;
             objects.push_back(Inline("", "abc"));
             objects.push_back(Inline("", "def"));
             return objects;
         },
         nullptr},
    };
    return cases;
}

// Gives the names of everything below the folder, relative to it. A link is listed by its own name
// but not entered, which is the iterator's default. Contents are not compared, so a test that
// cares about them reads the file as well.
std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(entry.path().lexically_relative(folder).string());
    // Directory iteration has no specified order, so two listings of an unchanged folder compare
    // equal only once sorted.
    std::sort(names.begin(), names.end());
    return names;
}

// Writes the objects into a spool at path.
void WriteSpool(const std::string& path,
                const std::vector<std::unique_ptr<CDeliveryObject>>& objects) {
    // The adapter works on this spool through a pointer, so the spool is declared first and
    // outlives it.
    CSpoolFile spool(path, CSpoolFile::MODE_WRITE);
    CSpoolDelivAdapter adapter(&spool);
    for (const auto& object : objects)
        ASSERT_EQ(adapter.WriteObject(object.get()), VSM_OK);
    // Callers open the file again by its path, to unpack it or to patch its bytes, so it has to be
    // complete when this returns.
    spool.Close();
}

// Unpacks the objects into destination (made when missing); the worker's
// result.
int32_t Unpack(const TempFolder& root, const std::string& destination,
               const std::vector<std::unique_ptr<CDeliveryObject>>& objects) {
    const std::string spoolPath = root.file("spool.vxsf");
    WriteSpool(spoolPath, objects);
    fs::create_directories(destination);
    // CStatus is reached through a static accessor, so these settings outlast the call. Both are
    // set before each unpack, otherwise a test could write to the folder of an earlier one. The
    // download folder ends in a slash and the delivery location does not.
    CStatus::GetStatus()->SetDeliveryLocation(destination);
    CStatus::GetStatus()->SetDownloadFolder(destination + "/");
    CDeliveryThread thread(DELIVERY_PROGRESS_ID, &IgnoreProgress);
    // Called directly rather than through a started thread, so the result and the files can be
    // checked as soon as it returns.
    return thread.ProcessUnpack(root.file("spool.vxss"), spoolPath);
}

TEST(HostileSpool, AColonInsideANameIsAnOrdinaryCharacter) {
    // This object is not handed to the unpacking code, yet tests read the reported failures from
    // it, so it has to exist before the unpacking starts and live until the checks are done.
    RecordingServices services;
    TempFolder root;
    const std::string destination = root.file("received");
    std::vector<std::unique_ptr<CDeliveryObject>> objects;
    // The counterpart of the drive cases in the table, which are refused when a path starts with a
    // letter and a colon. Here the first name starts with digits, and "C:" stands below "mix". No
    // object is sent for "mix", so unpacking has to make that folder itself.
    objects.push_back(Inline("\\10:30 vocal.wav", "vocal"));
    objects.push_back(Inline("\\mix\\C:", "not a drive down here"));
    ASSERT_EQ(Unpack(root, destination, objects), VSM_OK);
    EXPECT_EQ(readFile(destination + "/10:30 vocal.wav"), "vocal");
    EXPECT_EQ(readFile(destination + "/mix/C:"), "not a drive down here");
}

// A zlib-coded object of size zero bytes: a few KiB of spool.
std::unique_ptr<CDeliveryObject> Zeros(const std::string& path, uint32_t size) {
    // Collects the coded pieces one after another. Each is an eight-byte header, the encoding and
    // then the compressed length, both big-endian, followed by a zlib stream of its own.
    std::string stored;
    const std::string chunk(CDeliveryObject::kZlibInputChunk, '\0');
    for (uint32_t done = 0; done < size;) {
        // The last piece takes what is left, so a size that is no multiple of the input chunk
        // still comes out exact. A size of 0 gives no pieces at all.
        const uLong n = std::min<uLong>(size - done, chunk.size());
        std::string out(compressBound(n), '\0');
        // Passed to compress2 as the room available and returned as the bytes used. The buffer has
        // the worst-case size, so only its first length bytes belong in the stream.
        uLongf length = out.size();
        EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &length,
                            reinterpret_cast<const Bytef*>(chunk.data()), n, 4),
                  Z_OK);
        std::string header(8, '\0');
        PutBe32(header, 0, DELIVERY_ENCODING_ZLIB);
        PutBe32(header, 4, static_cast<uint32_t>(length));
        stored += header + out.substr(0, length);
        done += static_cast<uint32_t>(n);
    }
    auto object = Inline(path, stored);
    // Inline has set both sizes to that of the coded stream. The stored size is right as it is;
    // the length must become the restored size, and the encoding must say zlib.
    object->SetUint32Property(PROP_LENGTH, size);
    object->SetInt32Property(PROP_DELIVERY_COMPRESSION, DELIVERY_ENCODING_ZLIB);
    return object;
}

// The limit is the announced size plus kGrowth, and reaching it exactly is allowed. The total
// restored is 11534336 + 5 = 11534341 bytes. Announced as 1048581, the limit is 11534341 and the
// delivery passes; announced as 1048580, it is one byte short and the delivery is refused.
TEST(HostileSpool, ADeliveryRestoringMoreThanItAnnouncedIsRefusedUntouched) {
    // What a send may add to its announced size: its files may grow by as
    // much while it runs.
    constexpr int64_t kGrowth = 10485760;
    // Must be larger than kGrowth: 11 MiB against 10 MiB. Otherwise a delivery announced as 0
    // bytes would fit into the growth alone and would not be refused.
    constexpr uint32_t kSize = 11 << 20;
    constexpr int64_t kTotal = kSize + 5; // and "small"
    struct Case {
        const char* name;
        int64_t announced;
        bool restored;
    };
    const std::vector<Case> cases = {
        {"as announced", kTotal, true},
        {"grown as a send allows", kTotal - kGrowth, true},
        {"past that", kTotal - kGrowth - 1, false},
        {"told nothing", 0, false},
        // The room a send may add must not wrap the bound around.
        {"told the most a size holds", INT64_MAX, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RecordingServices services;
        services.announcedSize = test.announced;
        TempFolder root;
        const std::string destination = root.file("received");
        fs::create_directories(destination);
        writeFile(destination + "/kept.txt", "the user's");
        std::vector<std::unique_ptr<CDeliveryObject>> objects;
        // The small file comes first, so a limit noticed only on reaching the large one would
        // leave small.txt behind, and the listing would show it.
        objects.push_back(Inline("\\small.txt", "small"));
        objects.push_back(Zeros("\\zeros.bin", kSize));
        const std::vector<std::string> before = Listing(destination);
        const int32_t result = Unpack(root, destination, objects);
        if (test.restored) {
            EXPECT_EQ(result, VSM_OK);
            // file_size throws for a missing file, so absence is turned into 0 and shows up as a
            // failed comparison.
            EXPECT_EQ(fs::exists(destination + "/zeros.bin")
                          ? fs::file_size(destination + "/zeros.bin")
                          : 0,
                      kSize);
            continue;
        }
        EXPECT_NE(result, VSM_OK);
        EXPECT_EQ(Listing(destination), before);
        // The message names the announced size as it was told, without the growth added to it.
        EXPECT_NE(services.failure.find("more than the " + std::to_string(test.announced) +
                                        " bytes it was announced with"),
                  std::string::npos)
            << services.failure;
    }
}

// Compares whole messages, so wording and punctuation count. A path is shown with forward slashes
// and without its leading separator: "\\taken\\a.txt" appears as "taken/a.txt".
TEST(HostileSpool, AnObjectThatCannotBeRestoredIsNamedWithTheReason) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<CDeliveryObject>()> object;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"drive form", [] { return Inline("\\C:\\evil.txt", "x"); },
         "\"C:/evil.txt\" could not be restored: its name would place it outside the "
         "delivery's folder."},
        {"damaged data",
         [] {
             auto o = Inline("\\f.txt", "abc");
             o->SetUint32Property(PROP_DELIVERY_STORED_SIZE, 4);
             o->SetUint32Property(PROP_LENGTH, 4);
             return o;
         },
         "\"f.txt\" could not be restored: its data is damaged."},
        // Another folder helps where this one cannot take the file.
        {"a file where its folder goes", [] { return Inline("\\taken\\a.txt", "x"); },
         "\"taken/a.txt\" could not be restored: it could not be written in {}/taken: Not a "
         "directory.  Try receiving to another folder."},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RecordingServices services;
        TempFolder root;
        const std::string destination = root.file("received");
        fs::create_directories(destination);
        // A plain file stands where the last case needs a folder, so making "taken" fails with the
        // system's "Not a directory". The other cases do not touch it.
        writeFile(destination + "/taken", "a file");
        EXPECT_NE(Unpack(root, destination, One(test.object())), VSM_OK);
        std::string expected = "Couldn't unpack delivery.  " + test.failure;
        // The destination is a temporary folder known only at run time, so the table holds "{}" in
        // its place. Messages without it are compared as they are.
        if (const size_t at = expected.find("{}"); at != std::string::npos)
            expected.replace(at, 2, destination);
        EXPECT_EQ(services.failure, expected);
    }
}

// A name taken by a link gets a new name beside it; the link is not followed.
TEST(HostileSpool, ANameTakenByALinkIsNotFollowed) {
    RecordingServices services;
    TempFolder root;
    const std::string destination = root.file("received");
    fs::create_directories(destination);
    writeFile(root.file("target.txt"), "untouched");
    // The link points out of the destination, so writing through it would change target.txt.
    // Unlike a link used as a folder in the path, which is refused, this one must not stop the
    // delivery.
    fs::create_symlink(root.file("target.txt"), destination + "/take.txt");
    const std::string spoolPath = root.file("spool.vxsf");
    {
        // The inner scope ends the spool's life before the unpacking below opens the same file.
        CSpoolFile spool(spoolPath, CSpoolFile::MODE_WRITE);
        auto object = Inline("\\take.txt", "delivered");
        CSpoolDelivAdapter(&spool).WriteObject(object.get());
        spool.Close();
    }
    CStatus::GetStatus()->SetDeliveryLocation(destination);
    CStatus::GetStatus()->SetDownloadFolder(destination + "/");
    CDeliveryThread thread(DELIVERY_PROGRESS_ID, &IgnoreProgress);
    EXPECT_EQ(thread.ProcessUnpack(root.file("spool.vxss"), spoolPath), VSM_OK);
    EXPECT_EQ(readFile(root.file("target.txt")), "untouched");
    EXPECT_TRUE(fs::is_symlink(destination + "/take.txt"));
    // The number goes before the extension, so the file keeps its type.
    EXPECT_EQ(readFile(destination + "/take 1.txt"), "delivered");
}

// One hostile name among good ones: refused before any file is written, so
// that the folder stays as it was.
TEST(HostileSpool, AHostileNameAfterGoodOnesLeavesTheFolderAsItWas) {
    RecordingServices services;
    TempFolder root;
    const std::string destination = root.file("received");
    fs::create_directories(destination);
    writeFile(destination + "/kept.txt", "the user's");
    std::vector<std::unique_ptr<CDeliveryObject>> objects;
    objects.push_back(Folder("\\sub"));
    objects.push_back(Inline("\\sub\\first.txt", "first"));
    // Placed last on purpose: if names were checked only as each object is written, "sub" and
    // "sub/first.txt" would already exist by the time this one is refused.
    objects.push_back(Inline("\\..\\evil.txt", "x"));
    const std::vector<std::string> before = Listing(destination);
    EXPECT_NE(Unpack(root, destination, objects), VSM_OK);
    EXPECT_EQ(Listing(destination), before);
    // From "received", the path leads to evil.txt in the root folder, which the listing of the
    // destination cannot show.
    EXPECT_FALSE(fs::exists(root.file("evil.txt")));
    EXPECT_EQ(services.failure, "Couldn't unpack delivery.  \"../evil.txt\" could not be "
                                "restored: its name would place it outside the delivery's folder.");
}

// The script step of a received spool: every failure reaches the delivery
// services with its reason, or the receive would wait for ever.
TEST(HostileSpool, TheScriptStepTellsEveryFailureWithItsReason) {
    struct Case {
        const char* name;
        Patch patch;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"more chunks counted than written", [](std::string& b) { PutBe32(b, 20, 3); },
         "The delivery's data is damaged."},
        // What a spool deciphered with another key than its own looks like.
        {"another key", [](std::string& b) { b.replace(0, 16, "\x13\x9f\x02\xe1garbled-bytes"); },
         "The delivery cannot be read with this key."},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RecordingServices services;
        TempFolder root;
        const std::string spoolPath = root.file("spool.vxsf");
        std::vector<std::unique_ptr<CDeliveryObject>> objects;
        objects.push_back(Inline("\\a.txt", "abc"));
        objects.push_back(Inline("\\b.txt", "def"));
        WriteSpool(spoolPath, objects);
        // The spool is complete and closed by now, so the patch works on the whole file, which is
        // then written back under the same path.
        std::string bytes = readFile(spoolPath);
        test.patch(bytes);
        writeFile(spoolPath, bytes);
        CDeliveryThread thread(DELIVERY_PROGRESS_ID, &IgnoreProgress);
        EXPECT_NE(thread.ProcessScript(spoolPath), VSM_OK);
        // Exactly one outcome must arrive: no script and a single failure. The next check is fatal
        // because the result and reason read after it mean nothing unless a failure was reported.
        EXPECT_EQ(services.scripts.load(), 0);
        ASSERT_EQ(services.scriptFailures.load(), 1);
        EXPECT_NE(services.scriptResult, VSM_OK);
        EXPECT_EQ(services.failure, std::string("Couldn't unpack delivery.  ") + test.reason);
        // The spool stays for another attempt.
        EXPECT_TRUE(fs::exists(spoolPath));
    }
}

TEST(HostileSpool, IsRefusedWithNothingWrittenOutsideTheDestination) {
    RecordingServices services;
    for (const HostileCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        // Each case gets a new folder, so nothing left by one can show up in the listings of the
        // next.
        TempFolder root;
        const std::string destination = root.file("received");
        const std::string outside = root.file("outside");
        fs::create_directories(destination);
        fs::create_directories(outside);
        // The "through a planted link" case needs this link: its path names no parent component,
        // and only following the link would lead it out of the destination.
        fs::create_directory_symlink(outside, destination + "/link");
        writeFile(outside + "/target.txt", "untouched");
        fs::create_symlink(outside + "/target.txt", destination + "/filelink");

        const std::string spoolPath = root.file("spool.vxsf");
        {
            CSpoolFile spool(spoolPath, CSpoolFile::MODE_WRITE);
            CSpoolDelivAdapter adapter(&spool);
            // The assertion stands in the test's own body here, so a failed write ends the whole
            // test, including the cases still to come.
            for (const auto& object : c.objects())
                ASSERT_EQ(adapter.WriteObject(object.get()), VSM_OK);
            spool.Close();
        }
        if (c.patch) {
            std::string bytes = readFile(spoolPath);
            c.patch(bytes);
            writeFile(spoolPath, bytes);
        }
        // Taken of the root once the spool is in its final state, so it covers the destination,
        // the outside folder and the spool file. A refusal must neither add a name nor remove one,
        // the spool's included.
        const std::vector<std::string> before = Listing(root.path());
        CStatus::GetStatus()->SetDeliveryLocation(destination);
        CStatus::GetStatus()->SetDownloadFolder(destination + "/");
        CDeliveryThread thread(DELIVERY_PROGRESS_ID, &IgnoreProgress);
        EXPECT_NE(thread.ProcessUnpack(root.file("spool.vxss"), spoolPath), VSM_OK);
        EXPECT_NE(services.unpackResult, VSM_OK);
        EXPECT_EQ(Listing(root.path()), before);
        // The listing compares names only, so an overwritten target would go unnoticed without
        // reading it.
        EXPECT_EQ(readFile(outside + "/target.txt"), "untouched");
    }
}

} // namespace
