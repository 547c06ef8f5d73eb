#include "delivery/packing/DeliveryWorkerControl.h"

#include "delivery/packing/DeliveryThread.h"
#include "delivery/packing/SpoolDelivAdapter.h"
#include "foundation/SpoolFile.h"
#include "foundation/SyncEvent.h"
#include "foundation/WorkerThread.h"
#include "persistence/Status.h"
#include "tests/delivery/packing/DeliveryTestSupport.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace vsm::test;
using namespace vsm::test::delivery;

namespace {

int32_t NoWork(int32_t, int32_t, int32_t) {
    return VSM_OK;
}

class DeliveryWorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        control = CDeliveryWorkerControl::GetInstance();
        IDeliveryProgress::SetInstance(&progress);
    }
    void TearDown() override {
        CDeliveryWorkerControl::DeleteInstance();
        IDeliveryProgress::SetInstance(nullptr);
    }

    // Runs a job to its end and returns its result.
    int32_t Run(int32_t mode, const std::string& first, const std::string& second) {
        CSyncEvent done(CSyncEvent::SINGLE, "done");
        EXPECT_NE(control->StartJob(mode, first, second, DELIVERY_PROGRESS_ID), nullptr);
        EXPECT_TRUE(Eventually([&] { return !control->IsRunning(); }, kPatienceMs));
        return control->GetResult();
    }

    // A received spool of `count` inline chunks.
    std::string Spool(int count) {
        CDeliveryScript script;
        for (int i = 0; i < count; ++i) {
            const std::string path = folder.file("f" + std::to_string(i));
            writeFile(path, "data");
            CDeliveryObject object(DELIVERY_PROGRESS_ID, &NoWork);
            EXPECT_EQ(object.SetFile(path, folder.path()), VSM_OK);
            script.WriteObject(&object);
        }
        script.SwitchToScript();
        std::string name, catalogue;
        script.GetSpoolFilename(name);
        script.GetScriptFilename(catalogue);
        fs::remove(catalogue);
        const std::string spool = folder.file("received.vxsf");
        fs::rename(name, spool);
        return spool;
    }

    CDeliveryWorkerControl* control = nullptr;
    RecordingProgress progress;
    RecordingServices services;
    TempFolder folder;
};

TEST_F(DeliveryWorkerTest, CancelWithoutAWorkerSignalsAtOnceAndHoldsUntilTheNextStart) {
    CSyncEvent done(CSyncEvent::SINGLE, "done");
    control->Cancel(&done);
    EXPECT_EQ(done.Wait(10000), 0);
    EXPECT_TRUE(control->IsCancelled());
    EXPECT_EQ(CDeliveryWorkerControl::ProgressCallback(DELIVERY_PROGRESS_ID, 0, WORK_KIND_ZLIB),
              DELIVERY_CANCELLED);

    fs::create_directory(folder.file("chosen"));
    writeFile(folder.file("chosen/take.txt"), "take");
    EXPECT_EQ(Run(DELIVERY_MODE_PACK, "", folder.file("chosen")), VSM_OK);
    EXPECT_FALSE(control->IsCancelled());
    EXPECT_EQ(services.packs.load(), 1);
}

TEST_F(DeliveryWorkerTest, PauseThenCancelEndsTheWorkerCancelledAndUnpaused) {
    const std::string spool = Spool(3);
    control->SetPaused(false); // no pause: no effect
    EXPECT_FALSE(control->IsPaused());
    control->SetPaused(true);
    ASSERT_NE(control->StartScript("", spool, DELIVERY_PROGRESS_ID), nullptr);
    // The worker reaches its first report and blocks there.
    ASSERT_TRUE(Eventually(
        [&] {
            std::lock_guard lock(progress.mutex);
            return !progress.work.empty();
        },
        kPatienceMs));
    EXPECT_TRUE(control->IsRunning());

    CSyncEvent done(CSyncEvent::SINGLE, "done");
    control->Cancel(&done);
    EXPECT_EQ(done.Wait(10000), 0);
    EXPECT_EQ(control->GetResult(), DELIVERY_CANCELLED);
    EXPECT_FALSE(control->IsPaused());
    EXPECT_EQ(services.scripts.load(), 0);
    // A cancelled processing keeps the downloaded spool.
    EXPECT_TRUE(fs::exists(spool));
}

// Holds the first report made until opened: its worker is then between two
// checks of the cancel flag.
class GatedProgress : public RecordingProgress {
public:
    void AddAggregateWork(int32_t id, int64_t amount, int32_t kind) override {
        RecordingProgress::AddAggregateWork(id, amount, kind);
        if (held.exchange(true))
            return;
        std::unique_lock lock(m_gateMutex);
        m_gate.wait(lock, [this] { return m_open; });
    }
    void Open() {
        std::lock_guard lock(m_gateMutex);
        m_open = true;
        m_gate.notify_all();
    }
    std::atomic<bool> held{false};

private:
    std::mutex m_gateMutex;
    std::condition_variable m_gate;
    bool m_open = false;
};

// A job cancelled and at once followed by another (a new delivery opened
// after a cancel) stops at its next report, though the new start cleared the
// cancel: it hands nothing over to be taken for the new job's.
TEST_F(DeliveryWorkerTest, AJobCancelledAndFollowedByAnotherStopsAtItsNextReport) {
    GatedProgress gated;
    IDeliveryProgress::SetInstance(&gated);
    const std::string first = folder.file("first.vxsf");
    fs::rename(Spool(3), first);
    const std::string second = Spool(1);

    CWorkerThread* cancelled = control->StartScript("", first, DELIVERY_PROGRESS_ID);
    ASSERT_NE(cancelled, nullptr);
    ASSERT_TRUE(Eventually([&] { return gated.held.load(); }));
    control->Cancel(nullptr);
    ASSERT_NE(control->StartScript("", second, DELIVERY_PROGRESS_ID), nullptr);
    ASSERT_TRUE(Eventually([&] { return services.scripts.load() == 1 && !control->IsRunning(); }));
    EXPECT_EQ(control->GetResult(), VSM_OK);

    gated.Open();
    ASSERT_TRUE(Eventually([&] { return !cancelled->IsRunning(); }));
    EXPECT_EQ(services.scripts.load(), 1) << "the cancelled job handed its script over";
    EXPECT_TRUE(fs::exists(first)) << "a cancelled processing keeps its spool";
    IDeliveryProgress::SetInstance(&progress);
}

TEST_F(DeliveryWorkerTest, ATickStillReachesTheProgressTask) {
    EXPECT_EQ(CDeliveryWorkerControl::ProgressCallback(7, 0, WORK_KIND_LOSSLESS), VSM_OK);
    std::lock_guard lock(progress.mutex);
    ASSERT_EQ(progress.work.size(), 1u);
    EXPECT_EQ(progress.work[0].progressId, 7);
    EXPECT_EQ(progress.work[0].amount, 0);
    EXPECT_EQ(progress.work[0].kind, WORK_KIND_LOSSLESS);
}

TEST_F(DeliveryWorkerTest, AnEarlierWorkerEndingLeavesTheLastOnesRecord) {
    const std::string spool = Spool(2);
    control->SetPaused(true);
    ASSERT_NE(control->StartScript("", spool, DELIVERY_PROGRESS_ID), nullptr);
    control->OnThreadFinished(VSM_E_UNKNOWN, 0); // a worker of an earlier start
    EXPECT_TRUE(control->IsRunning());
    control->SetPaused(false);
    ASSERT_TRUE(Eventually([&] { return !control->IsRunning(); }, kPatienceMs));
    EXPECT_EQ(control->GetResult(), VSM_OK);
    EXPECT_EQ(services.scripts.load(), 1);
}

struct PackCase {
    const char* name;
    std::vector<std::string> folders; // made below the chosen folder
    std::vector<std::string> files;
    std::string chosen; // relative to the chosen folder's parent
    std::vector<std::string> entries;
    int64_t total;
};

TEST_F(DeliveryWorkerTest, PackingListsWhatWasChosen) {
    const std::vector<PackCase> cases = {
        {"single file", {}, {"c/take.txt"}, "c/take.txt", {"c/take.txt"}, 4},
        {"folder holding an empty folder", {"c/empty"}, {}, "c", {"c/empty"}, 0},
        {"nested",
         {"c/sub/deeper"},
         {"c/b.txt", "c/sub/a.txt", "c/sub/deeper/z.txt"},
         "c",
         {"c/b.txt", "c/sub", "c/sub/a.txt", "c/sub/deeper", "c/sub/deeper/z.txt"},
         12},
    };
    for (const PackCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder tree;
        for (const std::string& f : c.folders)
            fs::create_directories(tree.file(f));
        for (const std::string& f : c.files) {
            fs::create_directories(fs::path(tree.file(f)).parent_path());
            writeFile(tree.file(f), "data");
        }
        const int before = services.packs.load();
        {
            std::lock_guard lock(services.mutex);
            services.packing.clear();
        }
        EXPECT_EQ(Run(DELIVERY_MODE_PACK, "", tree.file(c.chosen)), VSM_OK);
        ASSERT_EQ(services.packs.load(), before + 1);
        std::lock_guard lock(services.mutex);
        EXPECT_EQ(services.packTotal, c.total);
        // Each entry's own name is reported as it is added, for the wizard.
        std::vector<std::string> names;
        for (const std::string& entry : c.entries)
            names.push_back(fs::path(entry).filename().string());
        EXPECT_EQ(services.packing, names);
        CDeliveryScript& script = *services.packed;
        script.SwitchToScript();
        ASSERT_EQ(script.GetEntryCount(), static_cast<int32_t>(c.entries.size()));
        for (const std::string& expected : c.entries) {
            DeliveryScriptEntry entry;
            int32_t position = 0;
            ASSERT_EQ(script.ReadEntry(entry, position), VSM_OK);
            EXPECT_EQ(entry.path, tree.file(expected));
        }
        script.Discard();
    }
}

TEST_F(DeliveryWorkerTest, PackingDoesNotFollowLinks) {
    fs::create_directories(folder.file("c"));
    fs::create_directories(folder.file("elsewhere"));
    writeFile(folder.file("elsewhere/secret.txt"), "secret");
    fs::create_directory_symlink(folder.file("elsewhere"), folder.file("c/link"));
    fs::create_symlink(folder.file("elsewhere/secret.txt"), folder.file("c/file-link"));
    writeFile(folder.file("c/own.txt"), "own");
    EXPECT_EQ(Run(DELIVERY_MODE_PACK, "", folder.file("c")), VSM_OK);
    std::lock_guard lock(services.mutex);
    services.packed->SwitchToScript();
    EXPECT_EQ(services.packed->GetEntryCount(), 1);
    EXPECT_EQ(services.packTotal, 3);
    services.packed->Discard();
}

TEST_F(DeliveryWorkerTest, RefusesToPackFilesOfFourGibibytesOrMore) {
    fs::create_directories(folder.file("c"));
    writeFile(folder.file("c/huge.bin"), "");
    fs::resize_file(folder.file("c/huge.bin"), uint64_t{1} << 32);
    EXPECT_EQ(Run(DELIVERY_MODE_PACK, "", folder.file("c")), VSM_E_NOT_SUPPORTED);
    EXPECT_EQ(services.packs.load(), 0);
}

// Small files travel inside the spool, whose positions are 32-bit: a folder
// whose small files would pass 2 GiB there is refused while packing, naming
// the limit, rather than fail after its price and creation and on every
// resume. As many files one byte larger each travel on their own and pass.
// The files are sparse: no disk is filled for them.
TEST_F(DeliveryWorkerTest, SmallFilesPastWhatASpoolHoldsAreRefusedWhilePacking) {
    const int64_t count = DELIVERY_MAX_SPOOL_BYTES / (CDeliveryObject::kInlineLimit - 1) + 1;
    for (const uint32_t size : {CDeliveryObject::kInlineLimit - 1, CDeliveryObject::kInlineLimit}) {
        const bool inSpool = size < CDeliveryObject::kInlineLimit;
        SCOPED_TRACE(inSpool ? "inside the spool" : "on their own");
        TempFolder tree;
        for (int64_t i = 0; i < count; ++i) {
            const std::string path = tree.file("take " + std::to_string(i));
            writeFile(path, "");
            ASSERT_EQ(::truncate(path.c_str(), size), 0);
        }
        const int before = services.packs.load();
        EXPECT_EQ(Run(DELIVERY_MODE_PACK, "", tree.path()), inSpool ? VSM_E_NOT_SUPPORTED : VSM_OK);
        EXPECT_EQ(services.packs.load(), before + (inSpool ? 0 : 1));
        std::lock_guard lock(services.mutex);
        if (inSpool) {
            ASSERT_FALSE(services.refusals.empty());
            EXPECT_NE(services.refusals.back().find("2147483647 bytes (2 GiB)"), std::string::npos)
                << services.refusals.back();
            EXPECT_NE(services.refusals.back().find(tree.path()), std::string::npos);
        } else if (services.packed) {
            services.packed->Discard();
        }
    }
}

TEST_F(DeliveryWorkerTest, ANameHoldingABackslashIsRefusedByName) {
    // It would arrive as a folder "mix" holding "take 1.wav".
    fs::create_directories(folder.file("c/sub"));
    writeFile(folder.file("c/sub/mix\\take 1.wav"), "take");
    writeFile(folder.file("c/sub/10:30 vocal.wav"), "vocal"); // a colon travels
    EXPECT_EQ(Run(DELIVERY_MODE_PACK, "", folder.file("c")), VSM_E_NOT_SUPPORTED);
    EXPECT_EQ(services.packs.load(), 0);
    std::lock_guard lock(services.mutex);
    EXPECT_EQ(services.refusals,
              std::vector<std::string>{"\"sub/mix\\take 1.wav\" cannot be sent: a delivery "
                                       "cannot carry a name holding \"\\\".  Rename it and "
                                       "choose again."});
}

TEST_F(DeliveryWorkerTest, ADriveNameAtTheTopIsRefusedByName) {
    // Every recipient would refuse the whole delivery for it; deeper down, or
    // longer, it is an ordinary name.
    for (const std::string top : {"C:", "z:"}) {
        SCOPED_TRACE(top);
        TempFolder chosen;
        fs::create_directories(chosen.file("sub/D:"));
        writeFile(chosen.file("C:x.wav"), "take");
        writeFile(chosen.file(top), "drive");
        EXPECT_EQ(Run(DELIVERY_MODE_PACK, "", chosen.path()), VSM_E_NOT_SUPPORTED);
        EXPECT_EQ(services.packs.load(), 0);
        std::lock_guard lock(services.mutex);
        ASSERT_FALSE(services.refusals.empty());
        EXPECT_EQ(services.refusals.back(),
                  "\"" + top +
                      "\" cannot be sent: a recipient would take the name for a drive.  "
                      "Rename it and choose again.");
    }
}

// What would arrive empty, or not at all, is refused by name before the
// price: a path that does not exist, a folder with nothing to deliver, a
// file of the folder that cannot be read.
TEST_F(DeliveryWorkerTest, WhatCannotBeReadOrHoldsNothingIsRefusedByName) {
    struct RefusalCase {
        const char* name;
        std::function<void(TempFolder&)> make;
        std::string chosen;
        std::string refusal;
    };
    const bool root = ::geteuid() == 0;
    std::vector<RefusalCase> cases = {
        {"missing", [](TempFolder&) {}, "gone", "does not exist"},
        {"empty folder", [](TempFolder& t) { fs::create_directory(t.file("c")); }, "c",
         "the folder is empty"},
        {"only links",
         [](TempFolder& t) {
             fs::create_directory(t.file("c"));
             fs::create_symlink("/nowhere", t.file("c/link"));
         },
         "c", "the folder is empty"},
        // Read as a file it would arrive empty.
        {"neither a file nor a folder",
         [](TempFolder& t) { ASSERT_EQ(::mkfifo(t.file("pipe").c_str(), 0600), 0); }, "pipe",
         "neither a file nor a folder"},
    };
    // Permissions do not stop the superuser.
    if (!root)
        cases.push_back({"unreadable file",
                         [](TempFolder& t) {
                             fs::create_directories(t.file("c/sub"));
                             writeFile(t.file("c/sub/locked.txt"), "locked");
                             fs::permissions(t.file("c/sub/locked.txt"), fs::perms::none);
                         },
                         "c", "\"sub/locked.txt\" cannot be read"});
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder tree;
        c.make(tree);
        const int before = services.packs.load();
        EXPECT_NE(Run(DELIVERY_MODE_PACK, "", tree.file(c.chosen)), VSM_OK);
        EXPECT_EQ(services.packs.load(), before);
        std::lock_guard lock(services.mutex);
        ASSERT_FALSE(services.refusals.empty());
        EXPECT_NE(services.refusals.back().find(c.refusal), std::string::npos)
            << services.refusals.back();
        EXPECT_NE(services.refusals.back().find(c.chosen), std::string::npos)
            << services.refusals.back();
        services.refusals.clear();
    }
}

TEST_F(DeliveryWorkerTest, ACancelledPackHandsNothingOver) {
    fs::create_directories(folder.file("c"));
    writeFile(folder.file("c/a.txt"), "a");
    control->Cancel(nullptr);
    CDeliveryThread thread(DELIVERY_PROGRESS_ID, &CDeliveryWorkerControl::ProgressCallback);
    EXPECT_EQ(thread.ProcessPack(folder.file("c"), 0), DELIVERY_CANCELLED);
    EXPECT_EQ(services.packs.load(), 0);
}

TEST_F(DeliveryWorkerTest, AnUnknownModeEndsWithAFailure) {
    EXPECT_EQ(Run(3, "", ""), VSM_E_UNKNOWN);
    EXPECT_EQ(services.packs.load() + services.scripts.load() + services.unpacks.load(), 0);
}

// Every delivery holds at least what was chosen: an empty spool is no
// delivery, and its files stay for another attempt.
TEST_F(DeliveryWorkerTest, UnpackingAnEmptySpoolFailsAndKeepsBothFiles) {
    const std::string spool = folder.file("empty.vxsf");
    const std::string script = folder.file("empty.vxss");
    { CSpoolFile(spool, CSpoolFile::MODE_WRITE).Close(); }
    { CSpoolFile(script, CSpoolFile::MODE_WRITE).Close(); }
    CStatus::GetStatus()->SetDeliveryLocation(folder.file("out"));
    CStatus::GetStatus()->SetDownloadFolder(folder.file("out") + "/");
    EXPECT_NE(Run(DELIVERY_MODE_UNPACK, spool, script), VSM_OK);
    EXPECT_EQ(services.unpacks.load(), 1);
    EXPECT_NE(services.unpackResult, VSM_OK);
    EXPECT_TRUE(fs::exists(spool));
    EXPECT_TRUE(fs::exists(script));
}

// A file this platform cannot restore is left out and named; the rest arrives.
TEST_F(DeliveryWorkerTest, UnpackingSkipsWhatCannotBeRestoredHereAndSaysSo) {
    fs::create_directories(folder.file("src"));
    writeFile(folder.file("src/take.wav"), audio::Riff({{"fmt ", audio::WaveFmt(1, 2, 44100, 16)},
                                                        {"data", audio::Pcm(2000, 2, 16)}}));
    writeFile(folder.file("src/notes.txt"), "notes");
    CDeliveryObject sd2(DELIVERY_PROGRESS_ID, &NoWork);
    ASSERT_EQ(sd2.SetFile(folder.file("src/take.wav"), folder.file("src")), VSM_OK);
    sd2.SetInt32Property(PROP_DELIVERY_AUDIO_TYPE, 3);
    CDeliveryObject notes(DELIVERY_PROGRESS_ID, &NoWork);
    ASSERT_EQ(notes.SetFile(folder.file("src/notes.txt"), folder.file("src")), VSM_OK);
    const std::string spool = folder.file("in.vxsf");
    {
        CSpoolFile file(spool, CSpoolFile::MODE_WRITE);
        CSpoolDelivAdapter(&file).WriteObject(&sd2);
        CSpoolDelivAdapter(&file).WriteObject(&notes);
        file.Close();
    }
    CStatus::GetStatus()->SetDeliveryLocation(folder.file("out"));
    CStatus::GetStatus()->SetDownloadFolder(folder.file("out") + "/");
    EXPECT_EQ(Run(DELIVERY_MODE_UNPACK, spool, folder.file("in.vxss")), VSM_OK);
    EXPECT_EQ(services.unpackResult, VSM_OK);
    EXPECT_EQ(services.skipped, std::vector<std::string>{"take.wav"});
    EXPECT_EQ(readFile(folder.file("out/notes.txt")), "notes");
    EXPECT_FALSE(fs::exists(folder.file("out/take.wav")));
}

// The chosen file itself carries no name of its own: it is named by the
// place it was to take, not by its data's.
TEST_F(DeliveryWorkerTest, AChosenFileThatCannotBeRestoredHereIsNamedByItsPlace) {
    writeFile(folder.file("take.wav"), audio::Riff({{"fmt ", audio::WaveFmt(1, 2, 44100, 16)},
                                                    {"data", audio::Pcm(2000, 2, 16)}}));
    CDeliveryObject sd2(DELIVERY_PROGRESS_ID, &NoWork);
    ASSERT_EQ(sd2.SetFile(folder.file("take.wav"), folder.file("take.wav")), VSM_OK);
    ASSERT_TRUE(sd2.IsRoot());
    sd2.SetInt32Property(PROP_DELIVERY_AUDIO_TYPE, 3);
    // The spool waits in the folder the file was to replace.
    fs::create_directories(folder.file("out/take.wav"));
    const std::string spool = folder.file("out/take.wav/in.vxsf");
    {
        CSpoolFile file(spool, CSpoolFile::MODE_WRITE);
        CSpoolDelivAdapter(&file).WriteObject(&sd2);
        file.Close();
    }
    CStatus::GetStatus()->SetDeliveryLocation(folder.file("out/take.wav"));
    CStatus::GetStatus()->SetDownloadFolder(folder.file("out/take.wav") + "/");
    EXPECT_EQ(Run(DELIVERY_MODE_UNPACK, spool, folder.file("out/take.wav/in.vxss")), VSM_OK);
    EXPECT_EQ(services.unpackResult, VSM_OK);
    EXPECT_EQ(services.skipped, std::vector<std::string>{"take.wav"});
}

} // namespace

namespace {

// Services whose script step starts the unpacking as its last act, as the
// delivery's do, but only once the program has begun to shut the worker down.
class ChainingServices : public RecordingServices {
public:
    void OnScriptProcessed(std::unique_ptr<CDeliveryScript> script) override {
        RecordingServices::OnScriptProcessed(std::move(script));
        CDeliveryWorkerControl* control = CDeliveryWorkerControl::GetInstance();
        Eventually([&] { return control->IsCancelled(); }, kPatienceMs);
        chained = control->StartUnpack(scriptPath, spoolPath, DELIVERY_PROGRESS_ID);
        chainTried = true;
    }
    std::string scriptPath, spoolPath;
    std::atomic<CWorkerThread*> chained{nullptr};
    std::atomic<bool> chainTried{false};
};

} // namespace

// At exit no new worker starts: one would run on, uncancelled, past the
// control that must wait for it.
TEST_F(DeliveryWorkerTest, NoWorkerStartsWhileTheControlShutsDown) {
    ChainingServices chaining; // registered over the fixture's services
    const std::string spool = Spool(1);
    chaining.spoolPath = spool;
    chaining.scriptPath = CDeliveryScript::ScriptNameOf(spool);
    CStatus::GetStatus()->SetDeliveryLocation(folder.file("out"));
    CStatus::GetStatus()->SetDownloadFolder(folder.file("out") + "/");
    ASSERT_NE(control->StartScript("", spool, DELIVERY_PROGRESS_ID), nullptr);
    // The script step has handed over; it starts the next step once the
    // shutdown has begun.
    ASSERT_TRUE(Eventually([&] { return chaining.scripts.load() == 1; }, kPatienceMs));
    CDeliveryWorkerControl::DeleteInstance();
    EXPECT_TRUE(chaining.chainTried.load());
    EXPECT_EQ(chaining.chained.load(), nullptr);
    EXPECT_EQ(chaining.unpacks.load(), 0);
    control = CDeliveryWorkerControl::GetInstance();
}
