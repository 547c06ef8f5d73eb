// Files of a send coded by workers ahead of the thread that writes them: the
// objects and the reports that thread gets are those it would make alone.
#include "delivery/packing/FilesCodedAhead.h"
#include "delivery/packing/ZlibChunkCoder.h"

#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/TempFolder.h"
#include "foundation/VsmFileLocator.h"
#include "tests/delivery/packing/DeliveryTestSupport.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace vsm::test;
using namespace vsm::test::delivery;
using vsm::delivery::FilesCodedAhead;
using vsm::delivery::ZlibChunkCoder;

namespace {

// What a file's coding gave: the object as it travels, the code, the reports.
struct Outcome {
    std::string bytes;
    int32_t code = VSM_OK;
    std::vector<WorkRecord> reports;
    int weights = 0;

    bool operator==(const Outcome& other) const {
        auto same = [](const WorkRecord& a, const WorkRecord& b) {
            return a.progressId == b.progressId && a.amount == b.amount && a.kind == b.kind;
        };
        return bytes == other.bytes && code == other.code && weights == other.weights &&
               std::equal(reports.begin(), reports.end(), other.reports.begin(),
                          other.reports.end(), same);
    }
};

std::string Travelling(CDeliveryObject& object) {
    CPersistentMemoryBuffer store(4096);
    object.SaveToStore(&store);
    return {reinterpret_cast<const char*>(store.GetBuffer()), static_cast<size_t>(store.GetSize())};
}

class FilesCodedAheadTest : public ::testing::Test {
protected:
    void SetUp() override {
        IDeliveryProgress::SetInstance(&progress);
        root = folder.file("mix");
        fs::create_directories(root + "/sub");
        // Each way a small file is coded: zlib, kept as it is, lossless, empty,
        // a folder, and one gone since it was catalogued.
        const std::vector<std::pair<std::string, std::string>> files = {
            {"notes.txt", TextBytes(9000)},
            {"noise.bin", RandomBytes(40000)},
            {"take.wav", audio::Riff({{"fmt ", audio::WaveFmt(1, 2, 48000, 16)},
                                      {"data", audio::Pcm(6000, 2, 16, false, 3)}})},
            {"empty.txt", ""},
            {"sub/more.txt", TextBytes(5000)},
        };
        for (const auto& [name, bytes] : files) {
            writeFile(root + "/" + name, bytes);
            paths.push_back(root + "/" + name);
        }
        paths.insert(paths.begin() + 2, root + "/sub");
        paths.push_back(root + "/gone.txt");
        for (int round = 0; round < 4; ++round)
            for (size_t i = 0; i < 7; ++i)
                paths.push_back(paths[i]);
    }
    void TearDown() override { IDeliveryProgress::SetInstance(nullptr); }

    template <class Code> Outcome Observe(Code code) {
        WorkRecorder::Instance().Reset(cancelAfter);
        const int before = progress.zlibWeights + progress.quibWeights;
        Outcome outcome;
        outcome.code = code(outcome.bytes);
        outcome.reports = WorkRecorder::Instance().Records();
        outcome.weights = progress.zlibWeights + progress.quibWeights - before;
        return outcome;
    }

    // The file coded on this thread alone.
    Outcome Alone(const std::string& path) {
        return Observe([&](std::string& bytes) {
            CDeliveryObject object(DELIVERY_PROGRESS_ID, &WorkRecorder::Callback);
            object.SetChunkCoder(&coder);
            const int32_t code = object.SetFile(path, root);
            bytes = Travelling(object);
            return code;
        });
    }

    Outcome Taken(FilesCodedAhead& ahead, int32_t index, const std::string& path) {
        return Observe([&](std::string& bytes) {
            FilesCodedAhead::Coded coded = ahead.Take(index, path, &WorkRecorder::Callback, coder);
            EXPECT_FALSE(coded.threw);
            bytes = Travelling(*coded.object);
            return coded.code;
        });
    }

    std::vector<FilesCodedAhead::Planned> PlanOf(const std::vector<int32_t>& indexes) const {
        std::vector<FilesCodedAhead::Planned> planned;
        for (const int32_t index : indexes)
            planned.push_back({index, paths[static_cast<size_t>(index)]});
        return planned;
    }

    TempFolder folder;
    std::string root;
    std::vector<std::string> paths;
    RecordingProgress progress;
    ZlibChunkCoder coder;
    int64_t cancelAfter = -1;
};

TEST_F(FilesCodedAheadTest, HandsOverWhatOneThreadMakesInTheCataloguesOrder) {
    std::vector<Outcome> expected;
    for (const std::string& path : paths)
        expected.push_back(Alone(path));
    std::vector<int32_t> every(paths.size());
    for (size_t i = 0; i < every.size(); ++i)
        every[i] = static_cast<int32_t>(i);
    for (const size_t workers : {size_t{0}, size_t{1}, size_t{3}}) {
        FilesCodedAhead ahead(root, PlanOf(every), DELIVERY_PROGRESS_ID, workers);
        // The workers' objects and held reports, not the taker's own coding.
        if (workers > 0) {
            ASSERT_TRUE(Eventually([&] { return ahead.CodedAhead() == paths.size(); }));
        }
        for (size_t i = 0; i < paths.size(); ++i)
            EXPECT_TRUE(Taken(ahead, static_cast<int32_t>(i), paths[i]) == expected[i])
                << workers << " workers, " << paths[i];
    }
}

// The reports come to the taking thread: a cancel there stops the file at the
// same report as coding it alone, with the same code.
TEST_F(FilesCodedAheadTest, ACancelStopsAtTheSameReportAsCodingAlone) {
    for (const int64_t after : {0, 1, 2}) {
        cancelAfter = after;
        for (size_t i = 0; i < 7; ++i) {
            const Outcome alone = Alone(paths[i]);
            FilesCodedAhead ahead(root, PlanOf({static_cast<int32_t>(i)}), DELIVERY_PROGRESS_ID, 2);
            ASSERT_TRUE(Eventually([&] { return ahead.CodedAhead() == 1; }));
            const Outcome taken = Observe([&](std::string&) {
                return ahead.Take(static_cast<int32_t>(i), paths[i], &WorkRecorder::Callback, coder)
                    .code;
            });
            EXPECT_EQ(taken.code, alone.code) << paths[i] << " cancelled after " << after;
            EXPECT_EQ(taken.reports.size(), alone.reports.size()) << paths[i];
            EXPECT_EQ(taken.weights, alone.weights) << paths[i];
        }
    }
}

// A file not planned, or planned under another path, is coded by the taker;
// planned files passed over are not waited for, and those never taken are
// dropped when the send ends.
TEST_F(FilesCodedAheadTest, CodesWhatWasNotPlannedAndPassesOverWhatIsNotTaken) {
    std::vector<Outcome> expected;
    for (const std::string& path : paths)
        expected.push_back(Alone(path));
    FilesCodedAhead ahead(root, PlanOf({1, 2, 4, 5, 8, 20, 21}), DELIVERY_PROGRESS_ID, 2);
    EXPECT_TRUE(Taken(ahead, 0, paths[0]) == expected[0]);
    EXPECT_TRUE(Taken(ahead, 2, paths[2]) == expected[2]) << "planned 1 passed over";
    EXPECT_TRUE(Taken(ahead, 3, paths[3]) == expected[3]);
    EXPECT_TRUE(Taken(ahead, 4, paths[6]) == expected[6]) << "another path than planned";
    EXPECT_TRUE(Taken(ahead, 8, paths[8]) == expected[8]);
}

// A file catalogued small that has grown past the small files' limit since is
// coded by the taker as it goes: its progress reaches the sending thread while
// it codes, so a cancel stops it there and leaves no data file behind, as it
// does coding alone, instead of a worker coding the whole file unheard.
TEST_F(FilesCodedAheadTest, AFileGrownLargeSinceItWasCataloguedIsCodedByTheTaker) {
    const std::string grown = root + "/grown.txt";
    writeFile(grown, TextBytes(2000000));
    uint32_t size = 0;
    std::string digest;
    ASSERT_TRUE(CDeliveryObject::GetLargeFileInfo(grown, &size, &digest));
    CVsmFileLocator data;
    ASSERT_EQ(GetTempFolderLocator(CDeliveryObject::DataNameOf(digest), data), VSM_OK);
    for (const size_t workers : {size_t{0}, size_t{2}}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        FilesCodedAhead ahead(root, {{0, grown}}, DELIVERY_PROGRESS_ID, workers);
        if (workers > 0) {
            ASSERT_TRUE(Eventually([&] { return ahead.CodedAhead() == 1; }));
        }
        cancelAfter = 2;
        const Outcome taken = Observe([&](std::string&) {
            return ahead.Take(0, grown, &WorkRecorder::Callback, coder).code;
        });
        EXPECT_EQ(taken.code, DELIVERY_CANCELLED);
        EXPECT_EQ(taken.reports.size(), 3u);
        EXPECT_FALSE(fs::exists(std::string(data.GetPath()) + "~"));
        EXPECT_FALSE(fs::exists(data.GetPath()));
    }
}

} // namespace
