#include "delivery/packing/DeliveryObject.h"
#include "delivery/packing/DeliveryScript.h"
#include "delivery/packing/DownloadFolder.h"
#include "delivery/packing/ExtractTarget.h"
#include "delivery/packing/RestoredFiles.h"

#include "foundation/PersistentFile.h"
#include "foundation/TempFolder.h"
#include "foundation/VsmFileLocator.h"
#include "tests/delivery/packing/DeliveryTestSupport.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/FullDisk.h"
#include "tests/support/ScopedTestLog.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sys/stat.h>
#include <zlib.h>

namespace fs = std::filesystem;
using namespace vsm::test;
using namespace vsm::test::delivery;

namespace {

constexpr uint32_t kQuib = DELIVERY_ENCODING_QUIB;
constexpr uint32_t kZlib = DELIVERY_ENCODING_ZLIB;
constexpr uint32_t kNone = DELIVERY_ENCODING_NONE;

std::string Wave(uint16_t tag, uint16_t channels, uint16_t bits, uint32_t frames,
                 bool silent = false) {
    audio::Bytes pcm = audio::Pcm(frames, channels, bits == 32 ? 16 : bits);
    if (bits == 32)
        pcm += pcm; // the bytes of twice as many 16-bit samples
    if (silent)
        pcm.assign(pcm.size(), bits == 8 ? '\x80' : '\0');
    return audio::Riff({{"fmt ", audio::WaveFmt(tag, channels, 44100, bits)}, {"data", pcm}});
}

std::string Aiff(uint16_t channels, uint16_t bits, uint32_t frames) {
    return audio::Form(
        {{"COMM", audio::AiffComm(channels, frames, bits, 44100)},
         {"SSND", audio::Be32(0) + audio::Be32(0) + audio::Pcm(frames, channels, bits, true)}});
}

std::vector<uint8_t> Blob(CDeliveryObject& object) {
    int32_t size = 0;
    object.GetBlobSizeProperty(PROP_DELIVERY_DATA, &size);
    std::vector<uint8_t> data(static_cast<size_t>(size));
    object.GetBlobProperty(PROP_DELIVERY_DATA, data.data(), &size);
    return data;
}

// Input bytes of each zlib chunk in stored data.
std::vector<uLongf> ZlibChunkInputs(const std::string& stored) {
    std::vector<uLongf> inputs;
    size_t at = 0;
    std::vector<uint8_t> out(CDeliveryObject::kZlibInputChunk);
    while (at + 8 <= stored.size()) {
        EXPECT_EQ(stored.substr(at, 4), "ZLIB");
        const auto* p = reinterpret_cast<const uint8_t*>(stored.data() + at + 4);
        const uint32_t length = (p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        uLongf n = out.size();
        EXPECT_EQ(uncompress(out.data(), &n, reinterpret_cast<const Bytef*>(stored.data() + at + 8),
                             length),
                  Z_OK);
        inputs.push_back(n);
        at += 8 + length;
    }
    EXPECT_EQ(at, stored.size());
    return inputs;
}

struct Packed {
    std::unique_ptr<CDeliveryObject> object;
    std::string stored; // the stored data, inline or from the data file
};

class DeliveryObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        WorkRecorder::Instance().Reset();
        fs::create_directories(source.path() + "/root/sub");
        fs::create_directories(data.path());
    }

    Packed Pack(const std::string& name, const std::string& bytes) {
        const std::string path = source.path() + "/root/sub/" + name;
        writeFile(path, bytes);
        Packed packed;
        packed.object =
            std::make_unique<CDeliveryObject>(DELIVERY_PROGRESS_ID, &WorkRecorder::Callback);
        EXPECT_EQ(packed.object->SetFile(path, source.path() + "/root"), VSM_OK);
        if (packed.object->HasExternalData()) {
            const std::vector<uint8_t> none;
            packed.stored =
                packed.object->GetPath() == path ? bytes : readFile(packed.object->GetPath());
        } else {
            const std::vector<uint8_t> blob = Blob(*packed.object);
            packed.stored.assign(blob.begin(), blob.end());
        }
        return packed;
    }

    // Restores the packed object on the receiving side into destination.
    int32_t Restore(CDeliveryObject& sent, const std::string& stored,
                    const std::string& destination) {
        DeliveryExtractPlace place;
        return Restore(sent, stored, destination, place);
    }
    int32_t Restore(CDeliveryObject& sent, const std::string& stored,
                    const std::string& destination, DeliveryExtractPlace& place) {
        std::unique_ptr<CDeliveryObject> received = Transported(sent);
        if (!received)
            return -1;
        if (sent.HasExternalData()) {
            // Private, as the download makes it.
            writeFile(data.file(sent.GetDataName()), stored);
            fs::permissions(data.file(sent.GetDataName()),
                            fs::perms::owner_read | fs::perms::owner_write);
        }
        place.dataFolder = data.path() + "/";
        received->SetExtractPlace(&place);
        return received->ExtractFile(destination);
    }

    TempFolder source, data, destination;
};

struct PackCase {
    const char* name;
    std::string bytes;
    bool isInline;
    uint32_t encoding;
    std::vector<uLongf> chunks; // zlib chunk inputs, when checked
};

TEST_F(DeliveryObjectTest, PacksEachKindOfFileAndRestoresItByteForByte) {
    const std::vector<PackCase> cases = {
        {"empty.txt", "", true, kNone, {}},
        {"below-inline.txt", TextBytes(131071), true, kZlib, {131071}},
        {"inline-limit.txt", TextBytes(131072), false, kZlib, {131072}},
        {"one-chunk.txt", TextBytes(262144), false, kZlib, {262144}},
        {"two-chunks.txt", TextBytes(262145), false, kZlib, {262144, 1}},
        {"noise.bin", RandomBytes(40000), true, kNone, {}},
        {"big-noise.bin", RandomBytes(300000), false, kNone, {}},
        {"stereo16.wav", Wave(1, 2, 16, 20000), true, kQuib, {}},
        {"six24.wav", Wave(1, 6, 24, 30000), false, kQuib, {}},
        {"mono16.aif", Aiff(1, 16, 40000), true, kQuib, {}},
        {"quad24.aif", Aiff(4, 24, 20000), false, kQuib, {}},
        {"eight-bit.wav", Wave(1, 2, 8, 40000, true), true, kZlib, {}},
        {"thirty-two-bit.wav", Wave(1, 2, 32, 20000, true), false, kZlib, {}},
        {"float.wav", Wave(3, 1, 32, 20000, true), true, kZlib, {}},
    };
    const mode_t userMask = ::umask(022);
    ::umask(userMask);
    for (const PackCase& c : cases) {
        SCOPED_TRACE(c.name);
        Packed packed = Pack(c.name, c.bytes);
        CDeliveryObject& object = *packed.object;
        int32_t encoding = 0;
        uint32_t size = 0, stored = 0;
        object.GetInt32Property(PROP_DELIVERY_COMPRESSION, &encoding);
        object.GetUint32Property(PROP_LENGTH, &size);
        object.GetUint32Property(PROP_DELIVERY_STORED_SIZE, &stored);
        EXPECT_EQ(static_cast<uint32_t>(encoding), c.encoding);
        EXPECT_EQ(!object.HasExternalData(), c.isInline);
        EXPECT_EQ(size, c.bytes.size());
        EXPECT_FALSE(object.IsRoot());
        if (c.bytes.empty()) {
            EXPECT_EQ(stored, 0u);
            EXPECT_EQ(Blob(object), std::vector<uint8_t>{0});
        } else {
            EXPECT_EQ(stored, packed.stored.size());
        }
        if (c.encoding == kNone && !c.bytes.empty()) {
            EXPECT_EQ(packed.stored, c.bytes);
        }
        if (!c.chunks.empty()) {
            EXPECT_EQ(ZlibChunkInputs(packed.stored), c.chunks);
        }

        const std::string out = destination.path() + "/" + c.name;
        ASSERT_EQ(Restore(object, packed.stored, out), VSM_OK);
        EXPECT_EQ(readFile(out + "/sub/" + c.name), c.bytes);
        // Each restored file gets the mode any new file of the user gets,
        // also where the private data file was taken over whole.
        struct stat restored {};
        ASSERT_EQ(::stat((out + "/sub/" + c.name).c_str(), &restored), 0);
        EXPECT_EQ(restored.st_mode & 0777, 0666 & ~userMask);
        // The data file was taken up by the restore.
        EXPECT_FALSE(fs::exists(data.file(object.GetDataName())));
    }
}

// A restore that meets a full disk says so and names the folder; it leaves
// no partial file, and the downloaded data stays for another attempt.
TEST_F(DeliveryObjectTest, ARestoreOntoAFullDiskSaysSoAndLeavesNoPartialFile) {
    struct Case {
        const char* name;
        std::string bytes;
        int error;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"inline.txt", TextBytes(100000), ENOSPC,
         "the disk is full: nothing more can be written in "},
        {"external.txt", TextBytes(300000), EDQUOT,
         "the disk is full: nothing more can be written in "},
        {"coded.wav", Wave(1, 2, 16, 60000), ENOSPC,
         "the disk is full: nothing more can be written in "},
        {"read-only.txt", TextBytes(100000), EROFS, "it could not be written in "},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Packed packed = Pack(test.name, test.bytes);
        std::unique_ptr<CDeliveryObject> received = Transported(*packed.object);
        ASSERT_NE(received, nullptr);
        const std::string dataFile = data.file(packed.object->GetDataName());
        if (packed.object->HasExternalData())
            writeFile(dataFile, packed.stored);
        DeliveryExtractPlace place;
        place.dataFolder = data.path() + "/";
        received->SetExtractPlace(&place);
        const std::string out = destination.path() + "/" + test.name;
        fs::create_directories(out + "/sub");
        {
            FullDisk full(out, 1000, test.error);
            EXPECT_NE(received->ExtractFile(out), VSM_OK);
        }
        const DeliveryExtractFailure& failure = received->GetExtractFailure();
        EXPECT_EQ(failure.reason.rfind(test.reason + out + "/sub", 0), 0u) << failure.reason;
        EXPECT_TRUE(failure.anotherFolderMayHelp);
        EXPECT_TRUE(fs::is_empty(out + "/sub"));
        EXPECT_EQ(fs::exists(dataFile), packed.object->HasExternalData());
    }
}

// The disk fills just as a restored file is to be recorded: the attempt fails,
// and once there is room the next one restores the file from what it left,
// once, though its downloaded data is gone by then (gone into the file, for
// data stored as it was).
TEST_F(DeliveryObjectTest, ARestoreThatCannotBeRecordedIsFinishedByTheNextAttempt) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {{"coded.txt", TextBytes(300000)}, {"stored.bin", RandomBytes(300000)}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Packed packed = Pack(test.name, test.bytes);
        ASSERT_TRUE(packed.object->HasExternalData());
        writeFile(data.file(packed.object->GetDataName()), packed.stored);
        const std::string record = data.file(std::string(test.name) + ".vxss.restored");
        const auto attempt = [&] {
            std::unique_ptr<CDeliveryObject> received = Transported(*packed.object);
            vsm::delivery::RestoredFiles restored(record);
            DeliveryExtractPlace place;
            place.dataFolder = data.path() + "/";
            place.restored = &restored;
            received->SetExtractPlace(&place);
            return received->ExtractFile(destination.path());
        };
        {
            FullDisk full(data.path(), 0);
            EXPECT_NE(attempt(), VSM_OK);
        }
        ASSERT_EQ(attempt(), VSM_OK);
        const std::string folder = destination.path() + "/sub/";
        EXPECT_EQ(readFile(folder + test.name), test.bytes);
        const std::string name = test.name;
        const std::string numbered =
            name.substr(0, name.find('.')) + " 1" + name.substr(name.find('.'));
        EXPECT_FALSE(fs::exists(folder + numbered));
    }
}

TEST_F(DeliveryObjectTest, NamesObjectsByTheirSourcePath) {
    Packed first = Pack("a.txt", "same");
    Packed again = Pack("a.txt", "same");
    Packed other = Pack("b.txt", "same");
    const std::string digest = first.object->GetDigestText();
    EXPECT_EQ(digest.size(), 32u);
    EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(first.object->GetDataName(), digest.substr(5));
    EXPECT_EQ(again.object->GetDigestText(), digest);
    EXPECT_NE(other.object->GetDigestText(), digest);
    CId id;
    first.object->GetVesmarIdProperty(PROP_OBJECT_ID, &id);
    EXPECT_EQ(id.ToHexString(), digest);
}

TEST_F(DeliveryObjectTest, ReportsCodingWorkAsBytesSaved) {
    RecordingProgress progress;
    IDeliveryProgress::SetInstance(&progress);
    Packed zlib = Pack("text.txt", TextBytes(600000));
    EXPECT_EQ(WorkRecorder::Instance().Sum(WORK_KIND_ZLIB),
              600000 - static_cast<int64_t>(zlib.stored.size()));
    EXPECT_GT(progress.zlibWeights.load(), 0);

    WorkRecorder::Instance().Reset();
    Packed noise = Pack("noise.bin", RandomBytes(40000));
    // Zlib gave up after its only chunk and took back what it reported.
    EXPECT_EQ(WorkRecorder::Instance().Sum(WORK_KIND_ZLIB), 0);

    WorkRecorder::Instance().Reset();
    const std::string wave = Wave(1, 2, 16, 200000);
    Packed quib = Pack("take.wav", wave);
    EXPECT_EQ(WorkRecorder::Instance().Sum(WORK_KIND_LOSSLESS),
              static_cast<int64_t>(wave.size()) - static_cast<int64_t>(quib.stored.size()));
    EXPECT_GT(progress.quibWeights.load(), 0);
    IDeliveryProgress::SetInstance(nullptr);
}

// Audio whose compressed form would not give it back byte for byte is not
// given to the lossless coder at all: the general compression takes it from
// the start, and it comes back whole.
TEST_F(DeliveryObjectTest, AudioTheCoderCouldNotGiveBackGoesThroughTheGeneralCompression) {
    for (const audio::NamedFile& c : audio::FilesWithAnEndOfTheirOwn()) {
        SCOPED_TRACE(c.name);
        ScopedTestLog log;
        const std::string name = c.file.substr(0, 4) == "FORM" ? "take.aif" : "take.wav";
        Packed packed = Pack(name, c.file);
        int32_t encoding = 0;
        packed.object->GetInt32Property(PROP_DELIVERY_COMPRESSION, &encoding);
        EXPECT_NE(static_cast<uint32_t>(encoding), kQuib);
        EXPECT_EQ(log.Text().find("Aborting compression"), std::string::npos) << log.Text();
        const std::string out = destination.path() + "/" + name;
        EXPECT_EQ(Restore(*packed.object, packed.stored, out), VSM_OK);
        EXPECT_TRUE(readFile(out + "/sub/" + name) == c.file);
        fs::remove_all(out);
    }
}

TEST(DeliveryBloat, GivesUpAtARatioOfNineTenthsOrMore) {
    EXPECT_TRUE(DeliveryBloatExceeded(9, 10));
    EXPECT_TRUE(DeliveryBloatExceeded(90000, 100000));
    EXPECT_TRUE(DeliveryBloatExceeded(11, 10));
    EXPECT_FALSE(DeliveryBloatExceeded(89999, 100000));
    EXPECT_FALSE(DeliveryBloatExceeded(1, 10));
}

TEST_F(DeliveryObjectTest, CancellingWhileCodingReturnsTheCancelCode) {
    writeFile(source.file("long.txt"), TextBytes(2000000));
    WorkRecorder::Instance().Reset(2);
    CDeliveryObject object(DELIVERY_PROGRESS_ID, &WorkRecorder::Callback);
    EXPECT_EQ(object.SetFile(source.file("long.txt"), source.path()), DELIVERY_CANCELLED);
    // No unfinished data file is left for a later attempt to trip over.
    CVsmFileLocator temp;
    ASSERT_EQ(GetTempFolderLocator(object.GetDataName(), temp), VSM_OK);
    EXPECT_FALSE(fs::exists(std::string(temp.GetPath()) + "~"));
    EXPECT_FALSE(fs::exists(temp.GetPath()));
}

// A cancel that arrives while the coders restore (the lossless coder is
// stopped through its metered stores) leaves no file, partial or whole, and
// keeps a separate data file for the next attempt.
TEST_F(DeliveryObjectTest, ACancelWhileRestoringLeavesNoFileAndKeepsTheData) {
    const std::vector<std::pair<const char*, std::string>> files = {
        {"two-chunks.txt", TextBytes(262145)},
        {"six24.wav", Wave(1, 6, 24, 30000)},
        {"stereo16.wav", Wave(1, 2, 16, 20000)},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        WorkRecorder::Instance().Reset();
        Packed packed = Pack(name, bytes);
        WorkRecorder::Instance().Reset(0);
        const std::string out = destination.path() + "/" + name;
        EXPECT_EQ(Restore(*packed.object, packed.stored, out), DELIVERY_CANCELLED);
        EXPECT_FALSE(WorkRecorder::Instance().Records().empty());
        for (const auto& entry : fs::recursive_directory_iterator(out)) {
            EXPECT_FALSE(entry.is_regular_file()) << entry.path();
        }
        if (packed.object->HasExternalData()) {
            EXPECT_TRUE(fs::exists(data.file(packed.object->GetDataName())));
        }
    }
}

TEST_F(DeliveryObjectTest, RefusesFilesTooLargeForTheFormat) {
    const std::string path = source.file("huge.bin");
    writeFile(path, "");
    fs::resize_file(path, (uint64_t{1} << 32)); // sparse: nothing is written
    CDeliveryObject object(DELIVERY_PROGRESS_ID, &WorkRecorder::Callback);
    EXPECT_EQ(object.SetFile(path, source.path()), VSM_E_NOT_SUPPORTED);
}

// Audio the lossless coder gives up on (noise) but zlib codes (the noise repeats).
std::string RepeatingNoiseWave() {
    const std::string block = RandomBytes(8192);
    std::string pcm;
    while (pcm.size() < 3 * 1024 * 1024)
        pcm += block;
    return audio::Riff({{"fmt ", audio::WaveFmt(1, 2, 44100, 16)}, {"data", pcm}});
}

// A finished data file is reused for the same source under the encoding it was
// made with: the lossless coder gave up on this one, so it is zlib data even
// though the source is audio the coder takes.
TEST_F(DeliveryObjectTest, ReusesAFinishedDataFileUnderItsRecordedEncoding) {
    const std::string wave = RepeatingNoiseWave();
    Packed first = Pack("noise.wav", wave);
    int32_t encoding = 0;
    first.object->GetInt32Property(PROP_DELIVERY_COMPRESSION, &encoding);
    ASSERT_EQ(encoding, DELIVERY_ENCODING_ZLIB);

    WorkRecorder::Instance().Reset();
    CDeliveryObject again(DELIVERY_PROGRESS_ID, &WorkRecorder::Callback);
    EXPECT_EQ(again.SetFile(source.path() + "/root/sub/noise.wav", source.path() + "/root"),
              VSM_OK);
    again.GetInt32Property(PROP_DELIVERY_COMPRESSION, &encoding);
    EXPECT_EQ(encoding, DELIVERY_ENCODING_ZLIB);
    EXPECT_EQ(again.GetPath(), first.object->GetPath());
    EXPECT_EQ(readFile(again.GetPath()), first.stored);
    // Reported at once as the whole saving, without coding anything.
    const std::vector<WorkRecord> work = WorkRecorder::Instance().Records();
    ASSERT_EQ(work.size(), 1u);
    EXPECT_EQ(work[0].amount,
              static_cast<int64_t>(wave.size()) - static_cast<int64_t>(first.stored.size()));
    EXPECT_EQ(Restore(again, first.stored, destination.path()), VSM_OK);
    EXPECT_EQ(readFile(destination.path() + "/sub/noise.wav"), wave);

    // A source changed since is coded anew.
    const std::string text = TextBytes(300000);
    Packed changed = Pack("noise.wav", text);
    EXPECT_EQ(Restore(*changed.object, changed.stored, destination.path() + "/2"), VSM_OK);
    EXPECT_EQ(readFile(destination.path() + "/2/sub/noise.wav"), text);
}

// An upload continues what the media server holds of a file only when the
// data is what an earlier attempt of the same delivery made of the same
// source and began to upload; otherwise the new bytes would follow the old
// ones there, or another delivery's, enciphered under another key.
TEST_F(DeliveryObjectTest, ContinuesOnlyTheDataAnEarlierAttemptMadeOfTheSameSource) {
    constexpr uint64_t kDelivery = 0x1122334455667788u;
    constexpr uint64_t kAnotherDelivery = 0x8877665544332211u;
    struct Case {
        const char* name;
        std::string bytes;
        std::string rewritten; // written anew before the second store, when not empty
        bool uploadBegun;
        bool continues;
    };
    const std::string noise = RandomBytes(200000);
    const std::string text = TextBytes(300000);
    const Case cases[] = {
        {"sent as it is, unchanged", noise, "", true, true},
        {"sent as it is, written anew", noise, RandomBytes(200000, 8), true, false},
        {"sent as it is, never uploaded", noise, "", false, false},
        {"coded, unchanged", text, "", true, true},
        {"coded, written anew", text, std::string(text.rbegin(), text.rend()), true, false},
        {"coded, never uploaded", text, "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A name of its own: its data file and label are its own too.
        const std::string name = std::string(c.name) + ".bin";
        const std::string path = source.path() + "/root/sub/" + name;
        Packed first = Pack(name, c.bytes);
        ASSERT_TRUE(first.object->HasExternalData());
        EXPECT_FALSE(first.object->ContinuesEarlierData(kDelivery));
        if (c.uploadBegun)
            first.object->BindLabel(kDelivery);
        if (!c.rewritten.empty()) {
            const auto stamp = fs::last_write_time(path);
            writeFile(path, c.rewritten);
            // Written within the clock's step a stamp could not tell.
            fs::last_write_time(path, stamp + std::chrono::seconds(1));
        }
        CDeliveryObject again(DELIVERY_PROGRESS_ID, &WorkRecorder::Callback);
        ASSERT_EQ(again.SetFile(path, source.path() + "/root"), VSM_OK);
        EXPECT_EQ(again.ContinuesEarlierData(kDelivery), c.continues);
        EXPECT_FALSE(again.ContinuesEarlierData(kAnotherDelivery));
    }
}

TEST_F(DeliveryObjectTest, RestoresTheChosenFileInPlaceOfTheDeliveryFolder) {
    const std::string path = source.file("song.txt");
    writeFile(path, "lyrics");
    CDeliveryObject sent(DELIVERY_PROGRESS_ID, &WorkRecorder::Callback);
    ASSERT_EQ(sent.SetFile(path, path), VSM_OK);
    ASSERT_TRUE(sent.IsRoot());

    // The delivery made its folder and it is empty: the file takes its place.
    const std::string own = destination.path() + "/song.txt";
    fs::create_directory(own);
    DeliveryExtractPlace owned;
    owned.ownsDestination = true;
    ASSERT_EQ(Restore(sent, "", own, owned), VSM_OK);
    EXPECT_EQ(readFile(own), "lyrics");

    // A folder the delivery did not make stays, and the file gets a new name.
    const std::string foreign = destination.path() + "/kept";
    fs::create_directory(foreign);
    ASSERT_EQ(Restore(sent, "", foreign), VSM_OK);
    EXPECT_TRUE(fs::is_directory(foreign));
    EXPECT_EQ(readFile(destination.path() + "/kept 1"), "lyrics");
    EXPECT_EQ(std::distance(fs::directory_iterator(destination.path()), fs::directory_iterator()),
              3);
}

TEST_F(DeliveryObjectTest, KeepsTheChosenFileALaterAttemptFindsRestoredInItsPlace) {
    const std::string path = source.file("song.txt");
    writeFile(path, "lyrics");
    CDeliveryObject sent(DELIVERY_PROGRESS_ID, &WorkRecorder::Callback);
    ASSERT_EQ(sent.SetFile(path, path), VSM_OK);
    // The delivery's folder was moved aside: the file goes straight there.
    const std::string place = destination.path() + "/song.txt";
    const std::string record = data.file("delivery.vxss.restored");
    const auto attempt = [&] {
        vsm::delivery::RestoredFiles restored(record);
        DeliveryExtractPlace extract;
        extract.restored = &restored;
        extract.ownsDestination = true;
        return Restore(sent, "", place, extract);
    };
    ASSERT_EQ(attempt(), VSM_OK);
    const fs::file_time_type written = fs::last_write_time(place);
    const auto inode = [](const std::string& file) {
        struct stat info {};
        return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
    };
    const ino_t first = inode(place);

    // A resumed receive keeps that very file and makes no copy beside it.
    ASSERT_EQ(attempt(), VSM_OK);
    EXPECT_EQ(inode(place), first);
    EXPECT_EQ(fs::last_write_time(place), written);
    EXPECT_EQ(std::distance(fs::directory_iterator(destination.path()), fs::directory_iterator()),
              1);

    // The user's file put there since is not the delivery's: it stays.
    fs::remove(place);
    writeFile(place, "notes");
    ASSERT_EQ(attempt(), VSM_OK);
    EXPECT_EQ(readFile(place), "notes");
    EXPECT_EQ(readFile(destination.path() + "/song 1.txt"), "lyrics");
}

TEST_F(DeliveryObjectTest, KeepsAnExistingFileOnlyWhenThisDeliveryRestoredItThere) {
    Packed packed = Pack("take.bin", RandomBytes(1000));
    const std::string folder = destination.path() + "/sub";
    fs::create_directories(folder);
    writeFile(folder + "/take.bin", RandomBytes(1000, 99)); // the user's: same size
    const std::string record = data.file("delivery.vxss.restored");
    const auto attempt = [&] {
        vsm::delivery::RestoredFiles restored(record);
        DeliveryExtractPlace place;
        place.restored = &restored;
        return Restore(*packed.object, packed.stored, destination.path(), place);
    };

    // The user's file stays; the delivered one takes a free name.
    ASSERT_EQ(attempt(), VSM_OK);
    EXPECT_EQ(readFile(folder + "/take.bin"), RandomBytes(1000, 99));
    EXPECT_EQ(readFile(folder + "/take 1.bin"), RandomBytes(1000));

    // A later attempt at the delivery keeps what the first one restored.
    ASSERT_EQ(attempt(), VSM_OK);
    EXPECT_FALSE(fs::exists(folder + "/take 2.bin"));

    // Replaced since by another file of its size, it is no longer the
    // delivery's.
    writeFile(folder + "/other", RandomBytes(1000, 98));
    fs::rename(folder + "/other", folder + "/take 1.bin");
    ASSERT_EQ(attempt(), VSM_OK);
    EXPECT_EQ(readFile(folder + "/take 1.bin"), RandomBytes(1000, 98));
    EXPECT_EQ(readFile(folder + "/take 2.bin"), RandomBytes(1000));
}

TEST_F(DeliveryObjectTest, AbandonedReceiveRemovesWhatItRestoredAndKeepsTheUsersFiles) {
    Packed packed = Pack("take.bin", RandomBytes(1000));
    // Restores into the delivery's folder, as a receive cancelled after its
    // first file would have, then abandons it.
    const auto restoreThenAbandon = [&](const std::string& folder, const std::string& restoredAs) {
        const std::string spool = folder + "/" + ReceiveSpoolFileName("Take", "ABCDEFGH");
        const std::string record =
            vsm::delivery::RestoredFiles::RecordPathOf(CDeliveryScript::ScriptNameOf(spool));
        {
            vsm::delivery::RestoredFiles restored(record);
            DeliveryExtractPlace place;
            place.restored = &restored;
            ASSERT_EQ(Restore(*packed.object, packed.stored, folder, place), VSM_OK);
        }
        ASSERT_EQ(readFile(folder + restoredAs), RandomBytes(1000));
        RemoveReceivedFiles(folder + "/", spool, "Take");
        EXPECT_FALSE(fs::exists(folder + restoredAs));
        EXPECT_FALSE(fs::exists(record));
    };

    // Nothing of the user's: the made folders and the delivery's own go.
    const std::string made = destination.path() + "/Take";
    fs::create_directories(made);
    restoreThenAbandon(made, "/sub/take.bin");
    EXPECT_FALSE(fs::exists(made));

    // The user's files stay, and so do the folders that hold them.
    const std::string users = destination.path() + "/Take 1";
    fs::create_directories(users + "/sub");
    writeFile(users + "/mine.txt", "the user's");
    writeFile(users + "/sub/take.bin", "the user's too"); // the restore takes a free name
    restoreThenAbandon(users, "/sub/take 1.bin");
    EXPECT_EQ(readFile(users + "/mine.txt"), "the user's");
    EXPECT_EQ(readFile(users + "/sub/take.bin"), "the user's too");

    // A restored file replaced since is no longer the delivery's, nor is one
    // reached through a link (the folder moved away and a link put in its
    // place): both stay.
    const auto restoreThenChange = [&](const std::string& folder, const auto& change) {
        fs::create_directories(folder);
        const std::string spool = folder + "/" + ReceiveSpoolFileName("Take", "ABCDEFGH");
        {
            vsm::delivery::RestoredFiles restored(
                vsm::delivery::RestoredFiles::RecordPathOf(CDeliveryScript::ScriptNameOf(spool)));
            DeliveryExtractPlace place;
            place.restored = &restored;
            ASSERT_EQ(Restore(*packed.object, packed.stored, folder, place), VSM_OK);
        }
        change();
        RemoveReceivedFiles(folder + "/", spool, "Take");
    };
    const std::string replaced = destination.path() + "/Take 2";
    restoreThenChange(replaced, [&] {
        writeFile(replaced + "/other", "the user's own");
        fs::rename(replaced + "/other", replaced + "/sub/take.bin");
    });
    EXPECT_EQ(readFile(replaced + "/sub/take.bin"), "the user's own");
    const std::string linked = destination.path() + "/Take 3";
    const std::string outside = destination.path() + "/outside";
    restoreThenChange(linked, [&] {
        fs::rename(linked + "/sub", outside);
        fs::create_directory_symlink(outside, linked + "/sub");
    });
    EXPECT_EQ(readFile(outside + "/take.bin"), RandomBytes(1000));
}

TEST(DeliveryNames, ManyObjectsOfOneNameGoOnFromTheLastNumberTaken) {
    TempFolder folder;
    const vsm::platform::UniqueFd dir = vsm::delivery::OpenFolder(folder.path());
    ASSERT_TRUE(dir.valid());
    writeFile(folder.file("take.txt"), "the user's");
    unsigned next = 0;
    std::vector<std::string> chosen;
    const auto restore = [&] {
        writeFile(folder.file("part"), "delivered");
        std::string name;
        EXPECT_TRUE(vsm::delivery::MoveToUniqueName(dir.get(), "part", "take.txt", &name, &next));
        chosen.push_back(name);
    };
    restore();
    restore();
    // A name freed meanwhile is not looked for again: the search goes on
    // where the last one ended instead of starting over at the name itself.
    fs::remove(folder.file("take.txt"));
    restore();
    EXPECT_EQ(chosen, (std::vector<std::string>{"take 1.txt", "take 2.txt", "take 3.txt"}));
}

// A receiving object filled by hand, as a damaged or hostile spool would.
std::unique_ptr<CDeliveryObject> Received(uint32_t encoding, uint32_t size, const std::string& blob,
                                          uint32_t storedSize) {
    auto object = std::make_unique<CDeliveryObject>(DELIVERY_PROGRESS_ID, &WorkRecorder::Callback);
    object->SetVesmarIdProperty(PROP_OBJECT_ID, CId(1, 2, 3, 4));
    object->SetPathnameProperty(PROP_DELIVERY_PATH, "\\file");
    object->SetBoolProperty(PROP_DELIVERY_IS_FOLDER, false);
    object->SetUint32Property(PROP_LENGTH, size);
    object->SetUint32Property(PROP_DELIVERY_STORED_SIZE, storedSize);
    object->SetInt32Property(PROP_DELIVERY_COMPRESSION, static_cast<int32_t>(encoding));
    object->SetBlobProperty(PROP_DELIVERY_DATA, blob.data(), static_cast<int32_t>(blob.size()));
    return object;
}

std::string ZlibChunk(const std::string& input, uint32_t paddedLength) {
    std::string out(compressBound(input.size()), '\0');
    uLongf length = out.size();
    compress2(reinterpret_cast<Bytef*>(out.data()), &length,
              reinterpret_cast<const Bytef*>(input.data()), input.size(), 4);
    out.resize(length);
    out.resize(std::max<size_t>(length, paddedLength), '\0'); // zlib ignores what follows
    const uint32_t l = static_cast<uint32_t>(out.size());
    return std::string("ZLIB") + audio::Be32(l) + out;
}

TEST_F(DeliveryObjectTest, RefusesDataThatDisagreesWithItsSizes) {
    const std::string text = "restored text";
    const std::string chunk = ZlibChunk(text, 0);
    struct Case {
        const char* name;
        std::unique_ptr<CDeliveryObject> object;
        int32_t expected;
    };
    Case cases[] = {
        {"fitting chunk", Received(kZlib, text.size(), chunk, chunk.size()), VSM_OK},
        {"longest chunk", Received(kZlib, text.size(), ZlibChunk(text, 294912), 294920), VSM_OK},
        {"chunk too long", Received(kZlib, text.size(), ZlibChunk(text, 294913), 294921),
         VSM_E_UNKNOWN},
        {"blob shorter than stored", Received(kNone, 4, "abc", 4), VSM_E_UNKNOWN},
        {"blob longer than stored", Received(kNone, 2, "abc", 2), VSM_E_UNKNOWN},
        {"restores more than its size", Received(kZlib, 5, chunk, chunk.size()), VSM_E_UNKNOWN},
        {"restores less than its size", Received(kZlib, 50, chunk, chunk.size()), VSM_E_UNKNOWN},
        {"chunk cut short", Received(kZlib, text.size(), chunk.substr(0, 12), 12), VSM_E_UNKNOWN},
        {"unknown encoding", Received(0x41424344, 3, "abc", 3), VSM_E_UNKNOWN},
        {"coded audio of no type", Received(kQuib, 3, "abc", 3), VSM_E_UNKNOWN},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder out;
        EXPECT_EQ(c.object->ExtractFile(out.path()), c.expected);
        EXPECT_EQ(fs::exists(out.file("file")), c.expected == VSM_OK);
        if (c.expected == VSM_OK) {
            EXPECT_EQ(readFile(out.file("file")), text);
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()),
                  c.expected == VSM_OK ? 1 : 0);
    }
}

TEST_F(DeliveryObjectTest, RefusesCodedAudioItCannotRestore) {
    Packed packed = Pack("take.wav", Wave(1, 2, 16, 5000));
    ASSERT_FALSE(packed.object->HasExternalData());
    struct Case {
        const char* name;
        int32_t property;
        int32_t value;
        int32_t expected;
    } cases[] = {
        {"sound designer file", PROP_DELIVERY_AUDIO_TYPE, 3, VSM_E_MAC_ONLY_FILE},
        {"no channels", PROP_DELIVERY_CHANNELS, 0, VSM_E_UNKNOWN},
        {"65 channels", PROP_DELIVERY_CHANNELS, 65, VSM_E_UNKNOWN},
        {"8 bits", PROP_DELIVERY_BITS, 8, VSM_E_UNKNOWN},
        {"other channel count than coded", PROP_DELIVERY_CHANNELS, 1, VSM_E_UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CDeliveryObject> received = Transported(*packed.object);
        received->SetInt32Property(c.property, c.value);
        TempFolder out;
        EXPECT_EQ(received->ExtractFile(out.path()), c.expected);
        EXPECT_FALSE(fs::exists(out.path() + "/sub/take.wav"));
    }

    // A flipped byte in the coded stream fails the object and leaves no file.
    std::vector<uint8_t> blob = Blob(*packed.object);
    blob[blob.size() / 2] ^= 0x5A;
    std::unique_ptr<CDeliveryObject> damaged = Transported(*packed.object);
    damaged->SetBlobProperty(PROP_DELIVERY_DATA, blob.data(), static_cast<int32_t>(blob.size()));
    TempFolder out;
    EXPECT_EQ(damaged->ExtractFile(out.path()), VSM_E_UNKNOWN);
    EXPECT_FALSE(fs::exists(out.path() + "/sub/take.wav"));
}

// Coded audio only the sender's system restores is left out by every
// attempt: its downloaded data goes with the first, so nothing of it stays
// behind in the user's folder, and a resume that finds the data gone still
// leaves the file out rather than failing the restore.
TEST_F(DeliveryObjectTest, LeavesOutAudioOnlyTheSenderRestoresAndDropsItsData) {
    Packed packed = Pack("take.wav", Wave(1, 6, 24, 30000));
    ASSERT_TRUE(packed.object->HasExternalData());
    const std::string dataFile = data.file(packed.object->GetDataName());
    writeFile(dataFile, packed.stored);
    DeliveryExtractPlace place;
    place.dataFolder = data.path() + "/";
    for (const char* attempt : {"first", "resumed"}) {
        SCOPED_TRACE(attempt);
        std::unique_ptr<CDeliveryObject> received = Transported(*packed.object);
        ASSERT_NE(received, nullptr);
        received->SetInt32Property(PROP_DELIVERY_AUDIO_TYPE, 3);
        received->SetExtractPlace(&place);
        EXPECT_EQ(received->ExtractFile(destination.path()), VSM_E_MAC_ONLY_FILE);
        EXPECT_EQ(received->GetExtractFailure().reason,
                  "it is in a form only the sender's system restores");
        EXPECT_FALSE(fs::exists(dataFile));
        EXPECT_TRUE(!fs::exists(destination.path() + "/sub") ||
                    fs::is_empty(destination.path() + "/sub"));
    }
}

} // namespace

// Files past 2 GiB travel as their own bytes in a separate data file; sparse
// files keep the test from writing gigabytes.
TEST_F(DeliveryObjectTest, RestoresSeparateDataLargerThanTwoGibibytes) {
    for (const uint64_t size : {(uint64_t{1} << 31) + 4096, (uint64_t{1} << 32) - 1}) {
        SCOPED_TRACE(size);
        const std::string path = source.path() + "/root/sub/big.bin";
        writeFile(path, "");
        fs::resize_file(path, size);
        CDeliveryObject::SetCompressFilter([](const std::string&) { return false; });
        CDeliveryObject sent(DELIVERY_PROGRESS_ID, &WorkRecorder::Callback);
        const int32_t packed = sent.SetFile(path, source.path() + "/root");
        CDeliveryObject::SetCompressFilter(nullptr);
        ASSERT_EQ(packed, VSM_OK);
        ASSERT_TRUE(sent.HasExternalData());
        EXPECT_EQ(sent.GetStoredSize(), static_cast<uint32_t>(size));

        std::unique_ptr<CDeliveryObject> received = Transported(sent);
        ASSERT_NE(received, nullptr);
        const std::string dataPath = data.file(sent.GetDataName());
        writeFile(dataPath, "");
        fs::resize_file(dataPath, size);
        DeliveryExtractPlace place;
        place.dataFolder = data.path() + "/";
        received->SetExtractPlace(&place);
        TempFolder out;
        EXPECT_EQ(received->ExtractFile(out.path()), VSM_OK);
        ASSERT_TRUE(fs::exists(out.path() + "/sub/big.bin"));
        EXPECT_EQ(fs::file_size(out.path() + "/sub/big.bin"), size);
        fs::remove(path);
    }
}
