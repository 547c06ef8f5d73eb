// A delivery end to end on one machine: packed by the worker, its files coded
// into the spool as the upload does, the spool processed and unpacked by the
// worker into another folder, which must then equal the source.
#include "delivery/packing/DeliveryObject.h"
#include "delivery/packing/DeliveryScript.h"
#include "delivery/packing/DeliveryThread.h"
#include "delivery/packing/DeliveryWorkerControl.h"
#include "delivery/packing/DownloadFolder.h"
#include "foundation/SyncEvent.h"
#include "persistence/Status.h"
#include "tests/delivery/packing/DeliveryTestSupport.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/Eventually.h"
#include "tests/support/LargeAllocations.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
using namespace vsm::test;
using namespace vsm::test::delivery;

namespace {

int32_t NoWork(int32_t, int32_t, int32_t) {
    return VSM_OK;
}

std::string Wave(uint16_t channels, uint16_t bits, uint32_t frames, uint32_t seed) {
    return audio::Riff({{"fmt ", audio::WaveFmt(1, channels, 48000, bits)},
                        {"LIST", "INFOtake"},
                        {"data", audio::Pcm(frames, channels, bits, false, seed)}});
}

std::string Aiff(uint16_t channels, uint16_t bits, uint32_t frames, uint32_t seed) {
    return audio::Form({{"COMM", audio::AiffComm(channels, frames, bits, 48000)},
                        {"SSND", audio::Be32(0) + audio::Be32(0) +
                                     audio::Pcm(frames, channels, bits, true, seed)}});
}

void MakeTree(const std::string& root) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"readme.txt", TextBytes(10000)},
        {"empty.txt", ""},
        {"noise.bin", RandomBytes(200000)},
        {"mix/notes.txt", TextBytes(700000)},
        {"mix/audio/mono8.wav", Wave(1, 8, 30000, 1)},
        {"mix/audio/stereo16.wav", Wave(2, 16, 100000, 2)},
        {"mix/audio/six24.wav", Wave(6, 24, 20000, 3)},
        {"mix/audio/small16.wav", Wave(2, 16, 500, 4)},
        {"mix/audio/eight.aif", Aiff(2, 8, 20000, 5)},
        {"mix/audio/mono16.aif", Aiff(1, 16, 60000, 6)},
        {"mix/audio/quad24.aif", Aiff(4, 24, 30000, 7)},
        {"deep/a/b/c/note.txt", "deep down"},
    };
    for (const auto& [name, bytes] : files) {
        fs::create_directories(fs::path(root + "/" + name).parent_path());
        writeFile(root + "/" + name, bytes);
    }
    fs::create_directories(root + "/mix/empty folder");
}

class DeliveryRoundTripTest : public ::testing::Test {
protected:
    void SetUp() override {
        control = CDeliveryWorkerControl::GetInstance();
        download = work.file("received");
    }
    void TearDown() override { CDeliveryWorkerControl::DeleteInstance(); }

    bool WaitForWorker() {
        return Eventually([&] { return !control->IsRunning(); }, kPatienceMs);
    }

    // Packs the chosen item with the worker, then codes every listed file into
    // the spool as the upload does and "downloads" spool and data files into
    // the receiving folder. Returns the spool's path there; `announced` and
    // `stored` then hold the size the delivery announces and the bytes the
    // spool and data files hold.
    std::string Send(const std::string& chosen) {
        EXPECT_NE(control->StartPack(chosen, "", DELIVERY_PROGRESS_ID), nullptr);
        EXPECT_TRUE(WaitForWorker());
        EXPECT_EQ(control->GetResult(), VSM_OK);
        std::unique_ptr<CDeliveryScript> script;
        {
            std::lock_guard lock(services.mutex);
            script = std::move(services.packed);
            announced = services.packTotal;
        }
        if (!script)
            return "";
        announced += script->GetStoredOverhead();
        stored = 0;
        fs::create_directories(download);
        script->SwitchToScript();
        script->Rewind();
        const int32_t count = script->GetEntryCount();
        for (int32_t i = 0; i < count; ++i) {
            DeliveryScriptEntry entry;
            int32_t position = 0;
            EXPECT_EQ(script->ReadEntry(entry, position), VSM_OK);
            CDeliveryObject object(DELIVERY_PROGRESS_ID, &NoWork);
            EXPECT_EQ(object.SetFile(entry.path, chosen), VSM_OK);
            EXPECT_EQ(script->WriteObject(&object), VSM_OK);
            if (object.HasExternalData()) {
                stored += static_cast<int64_t>(fs::file_size(object.GetPath()));
                fs::copy_file(object.GetPath(), download + "/" + object.GetDataName());
                DeliveryScriptEntry sent;
                object.FillScriptEntry(sent);
                if (sent.inTempFile) {
                    fs::remove(object.GetPath());
                    fs::remove(object.GetPath() + ".enc");
                }
            }
        }
        script->SwitchToScript();
        std::string spool, catalogue;
        script->GetSpoolFilename(spool);
        script->GetScriptFilename(catalogue);
        const std::string received = download + "/delivery_spool.vxsf";
        fs::copy_file(spool, received);
        stored += static_cast<int64_t>(fs::file_size(received));
        script->Discard();
        return received;
    }

    // Processes the received spool's script with the worker for the
    // destination and keeps its files for the unpack; the script's name, empty
    // when none was made.
    std::string ProcessScript(const std::string& spool, const std::string& destination) {
        CStatus::GetStatus()->SetDeliveryLocation(destination);
        CStatus::GetStatus()->SetDownloadFolder(download + "/");
        EXPECT_NE(control->StartScript("", spool, DELIVERY_PROGRESS_ID), nullptr);
        EXPECT_TRUE(WaitForWorker());
        EXPECT_EQ(control->GetResult(), VSM_OK);
        std::string script;
        std::lock_guard lock(services.mutex);
        if (!services.processed)
            return script;
        services.processed->KeepFiles();
        services.processed->GetScriptFilename(script);
        services.processed.reset();
        return script;
    }

    // Processes and unpacks the received spool with the worker; the result.
    int32_t Receive(const std::string& spool, const std::string& destination) {
        const std::string script = ProcessScript(spool, destination);
        if (script.empty())
            return -1;
        EXPECT_NE(control->StartUnpack(script, spool, DELIVERY_PROGRESS_ID), nullptr);
        EXPECT_TRUE(WaitForWorker());
        return services.unpackResult;
    }

    // Starts the unpack paused and waits until it reports work: it is then
    // held in the middle of restoring its first file.
    bool HoldUnpackInItsFirstFile(const std::string& script, const std::string& spool,
                                  RecordingProgress& progress) {
        control->SetPaused(true);
        {
            std::lock_guard lock(progress.mutex);
            progress.work.clear();
        }
        if (control->StartUnpack(script, spool, DELIVERY_PROGRESS_ID) == nullptr)
            return false;
        return Eventually(
            [&] {
                std::lock_guard lock(progress.mutex);
                return !progress.work.empty();
            },
            kPatienceMs);
    }

    static bool SameTree(const std::string& a, const std::string& b) {
        return std::system(("diff -r '" + a + "' '" + b + "' >&2").c_str()) == 0;
    }

    CDeliveryWorkerControl* control = nullptr;
    RecordingServices services;
    TempFolder work;
    std::string download;
    int64_t announced = 0;
    int64_t stored = 0;
};

// A recipient fetches no more than a delivery announced (and a margin for
// files that grow): what the sender stores must never pass what it
// announces, whatever the files' number, names and contents, or the
// delivery could never be received.
TEST_F(DeliveryRoundTripTest, WhatADeliveryStoresNeverPassesWhatItAnnounces) {
    const std::string longName(200, 'n');
    const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> trees = {
        {"many empty files",
         [](const std::string& root) {
             fs::create_directories(root);
             for (int i = 0; i < 3000; ++i)
                 writeFile(root + "/f" + std::to_string(i), "");
         }},
        {"small random files with long names",
         [&](const std::string& root) {
             fs::create_directories(root + "/" + longName);
             for (int i = 0; i < 300; ++i)
                 writeFile(root + "/" + longName + "/" + longName + std::to_string(i),
                           RandomBytes(1000, static_cast<uint32_t>(i)));
         }},
        {"nested empty folders",
         [](const std::string& root) {
             std::string folder = root;
             for (int i = 0; i < 100; ++i)
                 fs::create_directories(folder += "/d" + std::to_string(i));
         }},
        {"audio, text and data on their own", &MakeTree},
    };
    for (const auto& [name, make] : trees) {
        SCOPED_TRACE(name);
        const std::string source = work.file(name);
        make(source);
        fs::remove_all(download);
        ASSERT_FALSE(Send(source).empty());
        EXPECT_LE(stored, announced);
    }
}

TEST_F(DeliveryRoundTripTest, AFolderArrivesEqualToItsSource) {
    const std::string source = work.file("Session Take");
    MakeTree(source);
    const std::string spool = Send(source);
    ASSERT_FALSE(spool.empty());
    ASSERT_EQ(Receive(spool, download), VSM_OK);
    EXPECT_TRUE(services.skipped.empty());
    // The spool, script and restore record stay for a resume until the
    // delivery ends, which removes them.
    EXPECT_TRUE(fs::exists(spool));
    RemoveReceiveWorkFiles(spool);
    EXPECT_TRUE(SameTree(source, download));
}

TEST_F(DeliveryRoundTripTest, AChosenFileTakesThePlaceOfItsDeliveryFolder) {
    const std::string source = work.file("take.wav");
    writeFile(source, Wave(2, 24, 60000, 9));
    download = work.file("inbox/take.wav");
    const std::string spool = Send(source);
    ASSERT_FALSE(spool.empty());
    services.ownsFolder = true;
    ASSERT_EQ(Receive(spool, download), VSM_OK);
    ASSERT_TRUE(fs::is_regular_file(download));
    EXPECT_EQ(readFile(download), readFile(source));
    // What a resume needs waits aside until the delivery ends, which removes
    // it by the spool's name in the folder it began with.
    EXPECT_TRUE(fs::is_directory(SingleFileWorkFolder(download)));
    RemoveReceiveWorkFiles(download + "/" + fs::path(spool).filename().string());
    EXPECT_EQ(std::distance(fs::directory_iterator(work.file("inbox")), fs::directory_iterator()),
              1);
}

// Setting up zlib and its chunk buffers for every file cost many times the
// restoring of a small one: they are made once for the whole unpack.
TEST_F(DeliveryRoundTripTest, ManySmallFilesAreRestoredWithOneSetOfChunkBuffers) {
    if (!LargeAllocations::Available())
        GTEST_SKIP() << "this build's allocator is not hooked";
    auto largeAllocationsUnpacking = [&](int files) -> uint64_t {
        const std::string source = work.file("small " + std::to_string(files));
        fs::create_directories(source);
        for (int i = 0; i < files; ++i)
            writeFile(source + "/take " + std::to_string(i) + ".txt", TextBytes(4096 + i));
        download = work.file("received " + std::to_string(files));
        const std::string spool = Send(source);
        const std::string script = ProcessScript(spool, download);
        EXPECT_FALSE(script.empty());
        // On this thread, where the allocations are counted.
        CDeliveryThread unpack(DELIVERY_PROGRESS_ID, &NoWork);
        LargeAllocations large(CDeliveryObject::kZlibInputChunk);
        EXPECT_EQ(unpack.ProcessUnpack(script, spool), VSM_OK);
        const uint64_t count = large.Count();
        RemoveReceiveWorkFiles(spool); // as the delivery's end does
        EXPECT_TRUE(SameTree(source, download));
        return count;
    };
    EXPECT_EQ(largeAllocationsUnpacking(40), largeAllocationsUnpacking(2));
}

TEST_F(DeliveryRoundTripTest, ACancelledUnpackLeavesNoPartialFile) {
    const std::string source = work.file("Session Take");
    MakeTree(source);
    const std::string spool = Send(source);
    ASSERT_FALSE(spool.empty());
    RecordingProgress progress;
    IDeliveryProgress::SetInstance(&progress);
    const std::string script = ProcessScript(spool, download);
    ASSERT_FALSE(script.empty());

    // Paused in the middle of restoring a large coded file, then cancelled.
    ASSERT_TRUE(HoldUnpackInItsFirstFile(script, spool, progress));
    control->Cancel(nullptr);
    ASSERT_TRUE(WaitForWorker());
    IDeliveryProgress::SetInstance(nullptr);
    EXPECT_EQ(services.unpackResult, DELIVERY_CANCELLED);
    EXPECT_TRUE(fs::exists(spool));
    EXPECT_TRUE(fs::exists(script));

    // Whatever was restored is whole; nothing else of the tree is there.
    for (const auto& entry : fs::recursive_directory_iterator(download)) {
        const std::string relative = fs::relative(entry.path(), download).string();
        const std::string extension = entry.path().extension().string();
        const bool dataFile = relative.size() == 27 &&
                              relative.find_first_not_of("0123456789abcdef") == std::string::npos;
        if (!entry.is_regular_file() || dataFile || extension == ".vxsf" || extension == ".vxss")
            continue; // what the download brought
        SCOPED_TRACE(relative);
        EXPECT_EQ(readFile(entry.path().string()), readFile(source + "/" + relative));
    }
}

TEST_F(DeliveryRoundTripTest, AnUnpackKilledMidFileIsResumedIntoTheSameNames) {
    const std::string source = work.file("Session Take");
    fs::create_directories(source + "/mix");
    writeFile(source + "/a long take.txt", TextBytes(3000000));
    writeFile(source + "/mix/notes.txt", TextBytes(400000));
    const std::string spool = Send(source);
    ASSERT_FALSE(spool.empty());
    RecordingProgress progress;
    IDeliveryProgress::SetInstance(&progress);
    const std::string script = ProcessScript(spool, download);
    ASSERT_FALSE(script.empty());
    ASSERT_EQ(script.rfind(download + "/", 0), 0u);

    // Held in the middle of the first file; what is on disk then is what a
    // killed program leaves behind.
    ASSERT_TRUE(HoldUnpackInItsFirstFile(script, spool, progress));
    const std::string partial = work.file("left partial");
    fs::copy(download, partial, fs::copy_options::recursive);
    control->Cancel(nullptr);
    ASSERT_TRUE(WaitForWorker());
    IDeliveryProgress::SetInstance(nullptr);
    control->SetPaused(false);

    // The file being restored is not under its own name yet.
    std::vector<fs::path> parts;
    for (const auto& entry : fs::directory_iterator(partial))
        if (entry.path().extension() == ".part")
            parts.push_back(entry.path());
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_FALSE(fs::exists(partial + "/a long take.txt"));
    // Killed once it was whole and its downloaded data dropped, before it
    // was named.
    const std::string whole = work.file("left whole");
    fs::copy(partial, whole, fs::copy_options::recursive);
    writeFile((fs::path(whole) / parts[0].filename()).string(),
              readFile(source + "/a long take.txt"));
    const std::string id = parts[0].stem().string().substr(2);
    ASSERT_TRUE(fs::remove(whole + "/" + CDeliveryObject::DataNameOf(id)));

    // The next attempt restores into the same folder, file for file.
    for (const std::string& left : {partial, whole}) {
        SCOPED_TRACE(left);
        const std::string leftSpool = left + spool.substr(download.size());
        const std::string leftScript = left + script.substr(download.size());
        CStatus::GetStatus()->SetDeliveryLocation(left);
        CStatus::GetStatus()->SetDownloadFolder(left + "/");
        ASSERT_NE(control->StartUnpack(leftScript, leftSpool, DELIVERY_PROGRESS_ID), nullptr);
        ASSERT_TRUE(WaitForWorker());
        EXPECT_EQ(services.unpackResult, VSM_OK);
        RemoveReceiveWorkFiles(leftSpool);
        EXPECT_TRUE(SameTree(source, left));
    }
}

} // namespace
