#include "tests/rendering/PlugInFolder.h"
#include "tests/rendering/UiThread.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"
#include "tests/support/ScopedTestLog.h"
#include "tests/transport/RecordingSink.h"

#include "channel/RenderingStream.h"
#include "channel/VsmMsgCodes.h"
#include "foundation/DataKinds.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/StreamOperators.h"
#include "progress/ProgressHandler.h"
#include "rendering/IRndrServices.h"
#include "rendering/RndrCallbackScope.h"
#include "rendering/RndrCodes.h"
#include "rendering/RndrProgressGate.h"
#include "rendering/RndrProgressSlots.h"
#include "rendering/RndrServicesGlue.h"
#include "rendering/RndrTaskQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <pthread.h>
#include <random>
#include <signal.h>
#include <thread>

namespace {

using vsm::test::readFile;
using vsm::test::RecordingSink;
using vsm::test::writeFile;

const CId kGlueFakeId(1, 2, 3, 4);
constexpr int32_t kStandard = ASSET_STANDARD_REND_CLASS;
enum FakeMode { kCopy = 0, kFail = 1, kNoStatus = 2, kWait = 3, kHang = 4, kHangThenCopy = 5 };

// The fake plug-in's test controls (see plugin/FakePlugIn.cpp).
struct FakeControls {
    void* module = dlopen(PLUGIN_FakeFirst, RTLD_NOW | RTLD_LOCAL);
    void (*setMode)(int) = reinterpret_cast<void (*)(int)>(dlsym(module, "FakePlugInSetMode"));
    void (*release)() = reinterpret_cast<void (*)()>(dlsym(module, "FakePlugInRelease"));
    void (*waitStarted)(int) = reinterpret_cast<void (*)(int)>(dlsym(module,
                                                                     "FakePlugInWaitStarted"));
    int (*started)() = reinterpret_cast<int (*)()>(dlsym(module, "FakePlugInStarted"));
    void (*waitReturned)(int) = reinterpret_cast<void (*)(int)>(dlsym(module,
                                                                      "FakePlugInWaitReturned"));
    ~FakeControls() { dlclose(module); }
};

std::string Hex(int32_t code) {
    std::ostringstream text;
    text << "0x" << std::hex << std::uppercase << static_cast<uint32_t>(code);
    return text.str();
}

RenderingStream Decode(const std::string& line) {
    const std::string hex = line.substr(line.find(' ') + 1);
    auto* bytes = static_cast<uint8_t*>(std::malloc(hex.size() / 2));
    for (size_t i = 0; i < hex.size() / 2; ++i)
        bytes[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    CPersistentMemoryBuffer store(bytes, static_cast<uint32_t>(hex.size() / 2));
    return ReadRenderingStream(store);
}

class RenderingGlueTest : public ::testing::Test {
protected:
    UiThread ui;
    vsm::test::TempFolder files;
    PlugInFolder plugIns;
    RecordingSink sink;
    FakeControls fake;
    std::shared_ptr<CRndrServicesGlue> glue;

    void SetUp() override {
        plugIns.Add(PLUGIN_FakeFirst, "a.so");
        fake.setMode(kCopy);
    }
    void Start() {
        ASSERT_NE(CreateRndrServices({plugIns.Path()}), nullptr);
        CreateRndrServicesGlue(&sink);
        glue = GetRndrServicesGlue();
    }
    void TearDown() override {
        glue.reset();
        DeleteRndrServicesGlue();
        DeleteRndrServices();
        CProgressHandler::DeleteInstance();
    }

    // The library's side of a request: the source, the empty target it made,
    // and the block.
    std::string Source(const std::string& name, const std::string& bytes = "RIFF source") {
        writeFile(files.file(name), bytes);
        return files.file(name);
    }
    std::string Target(const std::string& name) {
        writeFile(files.file(name), "");
        return files.file(name);
    }
    // A block of the size given (the layout's own unless a test says
    // otherwise) carrying the payload.
    static CVsmMsg* Block(int32_t code, const CPersistentMemoryBuffer& payload,
                          int32_t size = VSM_MSG_PAYLOAD_HEADER_SIZE) {
        CVsmMsg* block = CVsmMsg::Allocate(code, size);
        block->InitWithPayload(code, size, payload.GetBuffer(), payload.GetSize());
        return block;
    }
    static CVsmMsg* CompressBlock(const CId& asset, int32_t renderClass, const std::string& source,
                                  const std::string& target,
                                  int32_t size = VSM_MSG_PAYLOAD_HEADER_SIZE) {
        CPersistentMemoryBuffer payload(256);
        payload << renderClass << asset << CId(DATAKIND_VESMAR_AUDIO) << source << target;
        return Block(MSG_COMPRESS_MEDIA, payload, size);
    }
    static CVsmMsg* DecompressBlock(const CId& asset, const CId& rendering, const CId& plugIn,
                                    const std::string& source, const std::string& target,
                                    int32_t size = VSM_MSG_PAYLOAD_HEADER_SIZE) {
        RenderParameters* params = NewRenderParameters(72);
        params->kind = plugIn;
        CVsmMediaFormat* format = CVsmMediaFormat::NewOfKind(DATAKIND_VESMAR_AUDIO, 92);
        CPersistentMemoryBuffer payload(256);
        payload << kStandard << asset << CId(DATAKIND_VESMAR_AUDIO) << source << target << rendering
                << plugIn << std::string("Missing Codec") << std::string("d") << std::string("v1")
                << *params << *format << *format;
        DeleteRenderParameters(params);
        CVsmMediaFormat::Delete(format);
        return Block(MSG_DECOMPRESS_MEDIA, payload, size);
    }
    // Runs a handler as the messenger would: its result is the reply.
    int32_t Call(int32_t (CRndrServicesGlue::*handler)(CVsmMsg*), CVsmMsg* block) {
        return (glue.get()->*handler)(block);
    }
    int32_t Compress(const CId& asset, const std::string& name, int32_t renderClass = kStandard) {
        return Call(&CRndrServicesGlue::CompressMedia,
                    CompressBlock(asset, renderClass, Source(name + ".wav"), Target(name + ".q")));
    }
    int32_t CancelAll() {
        return Call(&CRndrServicesGlue::CancelAllMedia,
                    CVsmMsg::Allocate(MSG_CANCEL_ALL_RENDERING, 16));
    }
    int32_t Cancel(const CId& asset, int32_t renderClass) {
        auto* block = static_cast<CVsmMsg*>(CVsmMsg::Allocate(MSG_CANCEL_RENDERING, 36));
        const uint32_t fields[5] = {asset.GetD1(), asset.GetD2(), asset.GetD3(), asset.GetD4(),
                                    static_cast<uint32_t>(renderClass)};
        std::memcpy(reinterpret_cast<uint8_t*>(block) + 16, fields, sizeof fields);
        return Call(&CRndrServicesGlue::CancelMedia, block);
    }
    // Starts the services and a compression of asset "late" that the fake
    // plug-in, in mode, does not stop when it is cancelled; returns once the
    // host has given up on it and reported the cancel.
    void GiveUpOnARunDeafToItsCancel(const CId& asset, FakeMode mode) {
        CRndrTaskQueue::SetStopMilliseconds(50);
        Start();
        fake.setMode(mode);
        ASSERT_EQ(Compress(asset, "late"), 0);
        fake.waitStarted(1);
        EXPECT_EQ(Cancel(asset, kStandard), 0);
        ASSERT_TRUE(sink.log.WaitFor("OnMediaCompressFailed " + asset.ToString()));
    }
    static std::string Failed(const char* kind, const CId& asset, int32_t code) {
        return vsm::test::Line(kind, asset.ToString(), kStandard, Hex(code));
    }
};

TEST_F(RenderingGlueTest, CompressionAndDecompressionReportTheirRenderings) {
    Start();
    const CId asset(7, 7, 7, 1);
    const std::string source = Source("song.wav", "RIFF the music");
    const std::string target = Target("song.q");
    ASSERT_EQ(
        Call(&CRndrServicesGlue::CompressMedia, CompressBlock(asset, kStandard, source, target)),
        0);
    ASSERT_TRUE(sink.log.WaitFor("OnMediaCompressed"));
    RenderingStream compressed = Decode(sink.log.Matching("OnMediaCompressed").at(0));
    ASSERT_TRUE(compressed.complete);
    EXPECT_EQ(compressed.assetId, asset);
    EXPECT_EQ(compressed.renderingId, CId(0, 0, 0, 0));
    EXPECT_EQ(compressed.renderClass, kStandard);
    EXPECT_EQ(compressed.mediaPath, target);
    EXPECT_EQ(CId(compressed.parameters->kind), kGlueFakeId);
    EXPECT_EQ(compressed.plugIn.name, "FakeFirst");
    EXPECT_EQ(readFile(target), "RIFF the music");

    const CId rendering(8, 8, 8, 8);
    const std::string restored = Target("song-restored.wav");
    ASSERT_EQ(Call(&CRndrServicesGlue::MungeMedia,
                   DecompressBlock(asset, rendering, kGlueFakeId, target, restored)),
              0);
    ASSERT_TRUE(sink.log.WaitFor("OnMediaDecompressed"));
    RenderingStream decompressed = Decode(sink.log.Matching("OnMediaDecompressed").at(0));
    ASSERT_TRUE(decompressed.complete);
    EXPECT_EQ(decompressed.renderingId, rendering);
    EXPECT_EQ(decompressed.mediaPath, restored);
    EXPECT_EQ(readFile(restored), "RIFF the music");
}

TEST_F(RenderingGlueTest, OneTaskAtATimeAndCancelAllReportsEveryOne) {
    Start();
    fake.setMode(kWait);
    const CId first(1, 0, 0, 1), second(1, 0, 0, 2), third(1, 0, 0, 3);
    ASSERT_EQ(Compress(first, "first"), 0);
    ASSERT_EQ(Compress(second, "second"), 0);
    ASSERT_EQ(Compress(third, "third"), 0);
    fake.waitStarted(1);
    EXPECT_EQ(fake.started(), 1);

    ASSERT_EQ(CancelAll(), 0);
    // Both waiting ones at once, and the running one (cancelled by the plug-in
    // after its pass) before the canceller returned.
    const std::vector<std::string> lines = sink.log.Matching("OnMediaCompressFailed");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], Failed("OnMediaCompressFailed", second, RNDR_S_CANCELLED));
    EXPECT_EQ(lines[1], Failed("OnMediaCompressFailed", third, RNDR_S_CANCELLED));
    EXPECT_EQ(lines[2], Failed("OnMediaCompressFailed", first, RNDR_S_CANCELLED));
    EXPECT_FALSE(std::filesystem::exists(files.file("first.q")));
    EXPECT_EQ(fake.started(), 1);
}

TEST_F(RenderingGlueTest, CancellingOneAssetWaitsOnlyForItsOwnTask) {
    Start();
    fake.setMode(kWait);
    const CId running(2, 0, 0, 1), waiting(2, 0, 0, 2);
    ASSERT_EQ(Compress(running, "running"), 0);
    ASSERT_EQ(Compress(waiting, "waiting"), 0);
    fake.waitStarted(1);

    EXPECT_EQ(Cancel(waiting, kStandard), 0);
    EXPECT_EQ(sink.log.Matching("OnMediaCompressFailed"),
              std::vector<std::string>{Failed("OnMediaCompressFailed", waiting, RNDR_S_CANCELLED)});
    EXPECT_EQ(Cancel(CId(9, 9, 9, 9), kStandard), 0); // nothing of that asset runs
    EXPECT_EQ(Cancel(running, kStandard), 0);
    EXPECT_EQ(sink.log.Matching("OnMediaCompressFailed").back(),
              Failed("OnMediaCompressFailed", running, RNDR_S_CANCELLED));
}

// A plug-in deaf to the cancel holds a canceller, and the end of the
// services, only for the stop wait: its task is reported cancelled, the log
// names the plug-in, and a task behind it fails at once rather than waiting
// for the plug-in.
TEST_F(RenderingGlueTest, APlugInThatNeverStopsIsLeftBehind) {
    ScopedTestLog log;
    CRndrTaskQueue::SetStopMilliseconds(50);
    const CId running(2, 1, 0, 1), waiting(2, 1, 0, 2);
    struct Case {
        const char* name;
        std::function<void()> stop;
        int32_t waitingCode;
    } cases[] = {
        {"cancelling its asset", [&] { EXPECT_EQ(Cancel(running, kStandard), 0); }, VSM_E_TIMEOUT},
        {"cancelling all", [&] { EXPECT_EQ(CancelAll(), 0); }, RNDR_S_CANCELLED},
        {"deleting the services", [] { DeleteRndrServices(); }, RNDR_S_CANCELLED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        fake.setMode(kHang);
        sink.log.Clear();
        // A name of its own each round: the run left behind in the round
        // before removes its target once the plug-in has returned, which may
        // come after this round's target was made.
        const std::string name = std::string("running ") + c.name;
        ASSERT_EQ(Compress(running, name), 0);
        ASSERT_EQ(Compress(waiting, "waiting"), 0);
        fake.waitStarted(1);
        c.stop();
        ASSERT_TRUE(sink.log.WaitFor("OnMediaCompressFailed " + waiting.ToString()));
        // Cancelling all reports the waiting one first.
        std::vector<std::string> reports = sink.log.Matching("OnMediaCompressFailed");
        std::sort(reports.begin(), reports.end());
        EXPECT_EQ(reports, (std::vector<std::string>{
                               Failed("OnMediaCompressFailed", running, RNDR_S_CANCELLED),
                               Failed("OnMediaCompressFailed", waiting, c.waitingCode)}));
        EXPECT_FALSE(std::filesystem::exists(files.file(name + ".q")));
        EXPECT_EQ(fake.started(), 1);
        EXPECT_NE(log.Text().find(plugIns.Path() + "/a.so did not stop"), std::string::npos);
        DeleteRndrServices();
        // Once it returns after all, the plug-in touches nothing that went.
        fake.release();
        fake.waitReturned(1);
    }
    CRndrTaskQueue::SetStopMilliseconds(CRndrTaskQueue::kStopMilliseconds);
}

// A plug-in that was given up on but returns after all (a last write to a
// slow disk outlasting the stop wait) serves the next request again, rather
// than refusing every one for the rest of the session.
TEST_F(RenderingGlueTest, APlugInGivenUpOnServesAgainOnceItReturns) {
    ScopedTestLog log;
    const CId late(2, 1, 0, 1), next(2, 1, 0, 2);
    ASSERT_NO_FATAL_FAILURE(GiveUpOnARunDeafToItsCancel(late, kHang));
    fake.setMode(kCopy);
    fake.release();
    fake.waitReturned(1);

    // The late run gives the plug-in's lock back just after the plug-in
    // returns: a request in that instant is refused at once, a later one is
    // served. Before the mend, every later request was refused.
    EXPECT_TRUE(vsm::test::Eventually([&] {
        sink.log.Clear();
        return Compress(next, "next") == 0 && sink.log.WaitFor("OnMediaCompress") &&
               !sink.log.Matching("OnMediaCompressed").empty();
    })) << testing::PrintToString(sink.log.Matching("OnMediaCompressFailed"));
    DeleteRndrServices();
    CRndrTaskQueue::SetStopMilliseconds(CRndrTaskQueue::kStopMilliseconds);
}

// A run given up on that, deaf to the cancel, writes its whole output after
// all: the requester heard it was cancelled and keeps no record of the file,
// so the file goes when the run returns instead of staying in the cache.
TEST_F(RenderingGlueTest, TheOutputOfARunGivenUpOnGoesWhenTheRunReturns) {
    ScopedTestLog log;
    const CId late(2, 1, 0, 1);
    const std::string output = files.file("late.q");
    ASSERT_NO_FATAL_FAILURE(GiveUpOnARunDeafToItsCancel(late, kHangThenCopy));
    EXPECT_FALSE(std::filesystem::exists(output));
    fake.release();
    fake.waitReturned(1);

    EXPECT_TRUE(vsm::test::Eventually([&] { return !std::filesystem::exists(output); }));
    DeleteRndrServices();
    CRndrTaskQueue::SetStopMilliseconds(CRndrTaskQueue::kStopMilliseconds);
}

// A second cancel that comes while the first waits for a deaf plug-in ends
// with the first rather than waiting for ever on the task it gave up on.
TEST_F(RenderingGlueTest, ASecondCancelWhileTheFirstWaitsEndsWithIt) {
    ScopedTestLog log;
    CRndrTaskQueue::SetStopMilliseconds(1000);
    const CId running(2, 1, 0, 1);
    Start();
    fake.setMode(kHang);
    ASSERT_EQ(Compress(running, "running"), 0);
    fake.waitStarted(1);
    const auto stopsAsked = [&] {
        const std::string text = log.Text();
        int count = 0;
        for (size_t at = text.find("setting cancelled state"); at != std::string::npos;
             at = text.find("setting cancelled state", at + 1))
            ++count;
        return count;
    };
    std::atomic<int> ended{0};
    std::thread first([&] {
        CancelAll();
        ++ended;
    });
    EXPECT_TRUE(vsm::test::Eventually([&] { return stopsAsked() == 1; }));
    std::thread second([&] {
        Cancel(running, kStandard);
        ++ended;
    });
    EXPECT_TRUE(vsm::test::Eventually([&] { return stopsAsked() == 2; }));
    const bool bothEnded = vsm::test::Eventually([&] { return ended == 2; });
    EXPECT_TRUE(bothEnded) << "the second cancel still waits";
    first.join();
    if (bothEnded)
        second.join();
    else
        second.detach();
    EXPECT_EQ(
        sink.log.Matching("OnMediaCompressFailed"),
        (std::vector<std::string>{Failed("OnMediaCompressFailed", running, RNDR_S_CANCELLED)}));
    DeleteRndrServices();
    fake.release();
    fake.waitReturned(1);
    CRndrTaskQueue::SetStopMilliseconds(CRndrTaskQueue::kStopMilliseconds);
}

TEST_F(RenderingGlueTest, TheRunningTaskShowsItsProgressAndAPauseHoldsIt) {
    Start();
    std::vector<std::string> shown;
    std::mutex shownMutex;
    CProgressHandler::SetStatusTextSink([&](const std::string& text, bool) {
        std::lock_guard lock(shownMutex);
        shown.push_back(text);
    });
    GetRndrServices()->SetCompressProgressCallback(&RndrProgressGate::OnPluginProgress);
    ASSERT_EQ(Compress(CId(3, 3, 0, 1), "song"), 0);
    ASSERT_TRUE(sink.log.WaitFor("OnMediaCompressed"));
    // The task's text, then an empty bar once the finished task is gone.
    EXPECT_TRUE(vsm::test::Eventually([&] {
        std::lock_guard lock(shownMutex);
        return shown.size() >= 2;
    }));
    {
        std::lock_guard lock(shownMutex);
        EXPECT_EQ(shown, (std::vector<std::string>{"Compressing song.wav (50%)...", ""}));
    }

    // Paused, the plug-in's report waits; cancelling lets it go on, and the
    // canceller returns once the task has reported.
    GetRndrServices()->SetPaused(true);
    sink.log.Clear();
    ASSERT_EQ(Compress(CId(3, 3, 0, 2), "paused"), 0);
    EXPECT_TRUE(sink.log.Lines().empty());
    EXPECT_EQ(CancelAll(), 0);
    EXPECT_FALSE(RndrProgressGate::IsPaused());
    EXPECT_EQ(sink.log.Lines().size(), 1u);
    CProgressHandler::SetStatusTextSink(nullptr);
    GetRndrServices()->SetCompressProgressCallback(nullptr);
}

int32_t s_deletedCalls = 0;
int32_t CountCall(CVesmarId, int32_t, int32_t) {
    ++s_deletedCalls;
    return 0;
}

TEST_F(RenderingGlueTest, DeletingAWaitingTaskCallsNothing) {
    Start();
    fake.setMode(kWait);
    ASSERT_EQ(Compress(CId(3, 0, 0, 1), "running"), 0);
    fake.waitStarted(1);

    RenderParameters* params = NewRenderParameters(72);
    params->kind = kGlueFakeId;
    DataLocator source, destination;
    source.path.SetPath(Source("other.wav").c_str());
    destination.path.SetPath(Target("other.q").c_str());
    StRndrTaskRecord record{params,       nullptr,    nullptr,   &source,
                            &destination, &CountCall, &CountCall};
    s_deletedCalls = 0;
    CId waiting(0, 0, 0, 0);
    ASSERT_EQ(GetRndrServices()->StartTask(&record, &waiting, RNDR_TASK_COMPRESS), 0);
    DeleteRenderParameters(params);
    EXPECT_EQ(GetRndrServices()->DeleteTask(waiting), 0);
    EXPECT_EQ(GetRndrServices()->GetTask(nullptr, waiting), VSM_E_OBJECT_NOT_FOUND);

    fake.release();
    ASSERT_TRUE(sink.log.WaitFor("OnMediaCompressed"));
    EXPECT_EQ(CancelAll(), 0);
    EXPECT_EQ(s_deletedCalls, 0);
    EXPECT_EQ(fake.started(), 1);
}

TEST_F(RenderingGlueTest, RefusedRequestsLeaveNoTarget) {
    PlugInFolder obsolete;
    Start();
    struct Case {
        const char* name;
        int32_t renderClass;
        int32_t expected;
    } cases[] = {
        {"no plug-in of the class", ASSET_NO_LOSS_REND_CLASS, VSM_E_NO_PLUGINS},
        {"no plug-in of the preview class", ASSET_PREVIEW_REND_CLASS, VSM_E_NO_PLUGINS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Compress(CId(4, 0, 0, 1), "refused", c.renderClass), c.expected);
        EXPECT_FALSE(std::filesystem::exists(files.file("refused.q")));
    }
    // A target the library did not make is not written.
    const std::string elsewhere = files.file("not-made.q");
    EXPECT_EQ(Call(&CRndrServicesGlue::CompressMedia,
                   CompressBlock(CId(4, 0, 0, 2), kStandard, Source("a.wav"), elsewhere)),
              VSM_E_FILE_NAME);
    EXPECT_FALSE(std::filesystem::exists(elsewhere));
    EXPECT_TRUE(sink.log.Lines().empty());
}

// Only the empty file the library made for the request is written: any other
// target is refused on both sides and left exactly as it was.
TEST_F(RenderingGlueTest, RefusedTargetsAreLeftAsTheyWere) {
    Start();
    std::filesystem::create_directory(files.file("cache"));
    const std::string precious = files.file("precious.txt");
    writeFile(precious, "the user's own words");
    writeFile(files.file("empty.q"), "");
    std::filesystem::create_symlink(files.file("empty.q"), files.file("link.q"));
    std::filesystem::create_hard_link(files.file("empty.q"), files.file("hard.q"));
    std::filesystem::create_directory(files.file("folder.q"));
    struct Case {
        const char* name;
        std::string target;
    } cases[] = {
        {"climbing out of its folder", files.file("cache") + "/../precious.txt"},
        {"relative", std::filesystem::relative(precious).string()},
        {"a folder", files.file("folder.q")},
        {"a file with contents", precious},
        {"a link to an empty file", files.file("link.q")},
        {"a second name of an empty file", files.file("hard.q")},
    };
    const auto state = [](const std::string& path) {
        const auto status = std::filesystem::symlink_status(path);
        std::string seen = std::to_string(static_cast<int>(status.type()));
        if (status.type() == std::filesystem::file_type::regular)
            seen += ":" + readFile(path);
        return seen;
    };
    int32_t number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = state(c.target);
        EXPECT_EQ(Call(&CRndrServicesGlue::CompressMedia,
                       CompressBlock(CId(4, 1, 0, ++number), kStandard, Source("a.wav"), c.target)),
                  VSM_E_FILE_NAME);
        EXPECT_EQ(state(c.target), before);
        ++number;
        EXPECT_EQ(Call(&CRndrServicesGlue::MungeMedia,
                       DecompressBlock(CId(4, 1, 0, number), CId(4, 2, 0, number), kGlueFakeId,
                                       Source("a.q"), c.target)),
                  VSM_E_FILE_NAME);
        EXPECT_EQ(state(c.target), before);
    }
    EXPECT_EQ(readFile(files.file("empty.q")), "");
    EXPECT_TRUE(sink.log.Lines().empty());
}

TEST_F(RenderingGlueTest, AnObsoleteDefaultIsRefused) {
    PlugInFolder only;
    only.Add(PLUGIN_FakeObsolete, "a.so");
    ASSERT_NE(CreateRndrServices({only.Path()}), nullptr);
    CreateRndrServicesGlue(&sink);
    glue = GetRndrServicesGlue();
    EXPECT_EQ(Compress(CId(4, 0, 0, 3), "obsolete"), VSM_E_NO_PLUGINS);
    EXPECT_FALSE(std::filesystem::exists(files.file("obsolete.q")));
}

TEST_F(RenderingGlueTest, AMissingPlugInIsReportedOnce) {
    Start();
    const CId missing(0xDEAD, 0, 0, 1);
    for (const char* name : {"one", "two"}) {
        const std::string target = Target(std::string(name) + ".wav");
        EXPECT_EQ(Call(&CRndrServicesGlue::MungeMedia,
                       DecompressBlock(CId(5, 0, 0, 1), CId(5, 0, 0, 2), missing,
                                       Source(std::string(name) + ".q"), target)),
                  VSM_E_PLUGIN_NOT_FOUND);
        EXPECT_FALSE(std::filesystem::exists(target));
    }
    EXPECT_EQ(sink.log.Matching("OnMissingPlugIn"),
              std::vector<std::string>{"OnMissingPlugIn Missing Codec one.q"});
}

TEST_F(RenderingGlueTest, FailedTasksReportTheirCodeAndLoseTheirOutput) {
    Start();
    struct Case {
        FakeMode mode;
        int32_t code;
    } cases[] = {{kFail, VSM_E_PLUGIN_INVALID_FILE}, {kNoStatus, VSM_E_PLUGIN_WRITE_OUTPUT}};
    int32_t number = 0;
    for (const Case& c : cases) {
        fake.setMode(c.mode);
        const CId asset(6, 0, 0, ++number);
        sink.log.Clear();
        ASSERT_EQ(Compress(asset, "failing"), 0);
        ASSERT_TRUE(sink.log.WaitFor("OnMediaCompressFailed"));
        EXPECT_EQ(sink.log.Matching("OnMediaCompressFailed").at(0),
                  Failed("OnMediaCompressFailed", asset, c.code));
        EXPECT_FALSE(std::filesystem::exists(files.file("failing.q")));
    }
}

TEST_F(RenderingGlueTest, MalformedRequestsAreRefused) {
    Start();
    const std::string target = Target("cut.wav");
    // A render-parameters record whose length runs past the payload.
    CPersistentMemoryBuffer payload(256);
    payload << kStandard << CId(1, 1, 1, 1) << CId(DATAKIND_VESMAR_AUDIO) << Source("cut.q")
            << target << CId(2, 2, 2, 2) << kGlueFakeId << std::string("n") << std::string("d")
            << std::string("v") << int32_t(4096);
    EXPECT_EQ(Call(&CRndrServicesGlue::MungeMedia, Block(MSG_DECOMPRESS_MEDIA, payload)),
              VSM_E_OBJECT_MODEL);
    CPersistentMemoryBuffer shortPayload(16);
    shortPayload << kStandard;
    EXPECT_EQ(Call(&CRndrServicesGlue::CompressMedia, Block(MSG_COMPRESS_MEDIA, shortPayload)),
              VSM_E_OBJECT_MODEL);
    EXPECT_EQ(Call(&CRndrServicesGlue::CancelMedia, CVsmMsg::Allocate(MSG_CANCEL_RENDERING, 16)),
              VSM_E_OBJECT_MODEL);
    CVsmMsg* flagged = CVsmMsg::Allocate(MSG_CANCEL_RENDERING, 36);
    flagged->hasPayload = 1;
    EXPECT_EQ(Call(&CRndrServicesGlue::CancelMedia, flagged), VSM_E_OBJECT_MODEL);
}

// Every request is held to its exact layout: a block one byte short or long,
// or with its payload flag flipped, is refused with 0x88140102 and starts,
// cancels and removes nothing.
TEST_F(RenderingGlueTest, RequestsOfAnotherSizeOrPayloadFlagAreRefused) {
    Start();
    enum Change { kShort, kLong, kFlagFlipped };
    // A request's block as the case changes it; a block without its payload
    // loses the payload first.
    const auto changed = [](Change change, const std::function<CVsmMsg*(int32_t)>& make) {
        if (change == kLong)
            return make(VSM_MSG_PAYLOAD_HEADER_SIZE + 1);
        CVsmMsg* block = make(VSM_MSG_PAYLOAD_HEADER_SIZE);
        block->FreePayload();
        if (change == kShort)
            block->size -= 1;
        else
            block->hasPayload = 0;
        return block;
    };
    int32_t number = 0;
    for (Change change : {kShort, kLong, kFlagFlipped}) {
        SCOPED_TRACE(change);
        const std::string compressTarget = Target("refused.q");
        const CId compressed(4, 3, 0, ++number);
        EXPECT_EQ(Call(&CRndrServicesGlue::CompressMedia,
                       changed(change,
                               [&](int32_t size) {
                                   return CompressBlock(compressed, kStandard, Source("a.wav"),
                                                        compressTarget, size);
                               })),
                  VSM_E_OBJECT_MODEL);
        EXPECT_TRUE(std::filesystem::exists(compressTarget));
        const std::string decompressTarget = Target("refused.wav");
        const CId decompressed(4, 3, 0, ++number);
        EXPECT_EQ(Call(&CRndrServicesGlue::MungeMedia,
                       changed(change,
                               [&](int32_t size) {
                                   return DecompressBlock(decompressed, CId(4, 4, 0, number),
                                                          kGlueFakeId, Source("a.q"),
                                                          decompressTarget, size);
                               })),
                  VSM_E_OBJECT_MODEL);
        EXPECT_TRUE(std::filesystem::exists(decompressTarget));
    }
    // The bare cancel-all block: 16 bytes, no payload.
    CVsmMsg* flagged = CVsmMsg::Allocate(MSG_CANCEL_ALL_RENDERING, VSM_MSG_PAYLOAD_HEADER_SIZE);
    flagged->size = 16;
    flagged->hasPayload = 1;
    CVsmMsg* shortBlock = CVsmMsg::Allocate(MSG_CANCEL_ALL_RENDERING, 16);
    shortBlock->size = 15;
    for (CVsmMsg* block : {shortBlock, CVsmMsg::Allocate(MSG_CANCEL_ALL_RENDERING, 17), flagged})
        EXPECT_EQ(Call(&CRndrServicesGlue::CancelAllMedia, block), VSM_E_OBJECT_MODEL);
    EXPECT_EQ(fake.started(), 0);
    EXPECT_TRUE(sink.log.Lines().empty());
}

// The library may answer a report at once, on the reporting thread: a cancel
// of everything there ends, whether the task was done or failed.
TEST_F(RenderingGlueTest, CancellingAllInsideAReportReturns) {
    Start();
    struct Case {
        FakeMode mode;
        const char* report;
    } cases[] = {{kCopy, "OnMediaCompressed"}, {kFail, "OnMediaCompressFailed"}};
    int32_t number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        fake.setMode(c.mode);
        sink.log.Clear();
        std::atomic<bool> answered{false};
        sink.afterMediaReport = [&](const std::string&) {
            if (!answered.exchange(true)) {
                CancelAll();
                sink.log.Add("answered");
            }
        };
        ASSERT_EQ(Compress(CId(10, 0, 0, ++number), "answered"), 0);
        ASSERT_TRUE(sink.log.WaitFor("answered"));
        EXPECT_EQ(sink.log.Matching(c.report).size(), 1u);
    }
    sink.afterMediaReport = nullptr;
}

// Requests that come in while the services go (a report answered with a new
// request) are still answered.
TEST_F(RenderingGlueTest, DeletingTheServicesAnswersEveryRequest) {
    Start();
    fake.setMode(kWait);
    const CId running(11, 0, 0, 1), waiting(11, 0, 0, 2), late(11, 0, 0, 3);
    ASSERT_EQ(Compress(running, "running"), 0);
    ASSERT_EQ(Compress(waiting, "waiting"), 0);
    fake.waitStarted(1);
    std::atomic<bool> answered{false};
    sink.afterMediaReport = [&](const std::string&) {
        if (!answered.exchange(true))
            Compress(late, "late");
    };
    DeleteRndrServices();
    sink.afterMediaReport = nullptr;
    const std::vector<CId> assets{running, waiting, late};
    for (const CId& asset : assets) {
        EXPECT_EQ(std::ranges::count_if(sink.log.Lines(),
                                        [&](const std::string& line) {
                                            return line.find(asset.ToString()) != std::string::npos;
                                        }),
                  1)
            << asset.ToString();
    }
    EXPECT_FALSE(std::filesystem::exists(files.file("running.q")));
}

// A host may delete the services from inside any of their callbacks, on the
// render worker: the services go once the callback has returned, the worker
// never waits for or joins itself, and every request is still answered once.
std::function<void()> s_onProgress;
void ProgressHook(int) {
    if (s_onProgress)
        s_onProgress();
}

TEST_F(RenderingGlueTest, DeletingTheServicesInsideACallbackEndsThemAfterIt) {
    struct Case {
        const char* name;
        FakeMode mode;
        bool fromProgress; // else from the running task's report
    } cases[] = {{"progress", kCopy, true},
                 {"report of a done task", kCopy, false},
                 {"report of a failed task", kFail, false}};
    uint32_t number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        sink.log.Clear();
        fake.setMode(c.mode);
        // The callback waits until the second request is in the queue.
        std::promise<void> queued;
        const std::shared_future<void> bothQueued = queued.get_future().share();
        std::atomic<bool> deleted{false};
        const auto deleteOnce = [&] {
            bothQueued.wait();
            if (!deleted.exchange(true)) {
                DeleteRndrServices();
                sink.log.Add("deleted");
            }
        };
        if (c.fromProgress) {
            s_onProgress = deleteOnce;
            SetRndrCompressProgressCallback(&ProgressHook);
        } else {
            sink.afterMediaReport = [&](const std::string&) { deleteOnce(); };
        }
        const CId running(12, 0, 0, ++number), waiting(12, 0, 0, ++number);
        ASSERT_EQ(Compress(running, "running"), 0);
        ASSERT_EQ(Compress(waiting, "waiting"), 0);
        queued.set_value();
        ASSERT_TRUE(sink.log.WaitFor("deleted"));
        EXPECT_EQ(GetRndrServices(), nullptr);
        // From another thread, the deletion waits until the services are gone.
        DeleteRndrServices();
        SetRndrCompressProgressCallback(nullptr);
        s_onProgress = nullptr;
        sink.afterMediaReport = nullptr;
        for (const CId& asset : {running, waiting}) {
            EXPECT_EQ(std::ranges::count_if(sink.log.Lines(),
                                            [&](const std::string& line) {
                                                return line.find(asset.ToString()) !=
                                                           std::string::npos ||
                                                       (line.starts_with("OnMediaCompressed ") &&
                                                        Decode(line).assetId == asset);
                                            }),
                      1)
                << asset.ToString();
        }
        DeleteRndrServicesGlue();
        glue.reset();
    }
}

// A deletion made outside any callback returns once the services are gone,
// also when a callback of the running task deleted them first and their end
// is still to come on the worker.
TEST_F(RenderingGlueTest, DeletingTheServicesWaitsForADeletionMadeInsideACallback) {
    Start();
    fake.setMode(kWait);
    ASSERT_EQ(Compress(CId(13, 0, 0, 1), "running"), 0);
    fake.waitStarted(1);
    std::promise<void> returned;
    const std::shared_future<void> hostReturned = returned.get_future().share();
    std::atomic<bool> workerDone{false};
    std::atomic<bool> deleted{false};
    sink.afterMediaReport = [&](const std::string&) {
        if (deleted.exchange(true))
            return;
        // Holds the worker's end back until the host's deletion has returned,
        // or a while when it rightly waits for this.
        RndrCallbackScope::DeferToEnd([&] {
            hostReturned.wait_for(std::chrono::milliseconds(200));
            workerDone = true;
        });
        DeleteRndrServices();
    };
    DeleteRndrServices();
    const bool goneBeforeReturn = workerDone;
    returned.set_value();
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(goneBeforeReturn);
    sink.afterMediaReport = nullptr;
}

// Answers given inside a report: a cancel of everything from a cancel report,
// new services made after deleting the old ones. Each request is still
// answered once and the one running is waited for, not stalled.
TEST_F(RenderingGlueTest, RequestsMadeInsideACancelReportAreAnswered) {
    struct Case {
        const char* name;
        bool recreate; // else cancels everything again
    } cases[] = {{"cancel all again", false}, {"delete and create anew", true}};
    uint32_t number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        sink.log.Clear();
        fake.setMode(kWait);
        const CId running(14, 0, 0, ++number), waiting(14, 0, 0, ++number),
            late(14, 0, 0, ++number);
        ASSERT_EQ(Compress(running, "running"), 0);
        ASSERT_EQ(Compress(waiting, "waiting"), 0);
        fake.waitStarted(1);
        std::atomic<bool> answered{false};
        sink.afterMediaReport = [&](const std::string&) {
            if (answered.exchange(true))
                return;
            if (c.recreate) {
                DeleteRndrServices();
                CreateRndrServices({plugIns.Path()});
                fake.setMode(kCopy);
                Compress(late, "late");
            } else {
                CancelAll();
            }
        };
        ASSERT_EQ(CancelAll(), 0);
        if (c.recreate) {
            ASSERT_TRUE(sink.log.WaitFor("OnMediaCompressed"));
        }
        sink.afterMediaReport = nullptr;
        for (const CId& asset : {running, waiting}) {
            EXPECT_EQ(
                sink.log.Matching(Failed("OnMediaCompressFailed", asset, RNDR_S_CANCELLED)).size(),
                1u)
                << asset.ToString();
        }
        EXPECT_EQ(sink.log.Lines().size(), c.recreate ? 3u : 2u);
        EXPECT_FALSE(std::filesystem::exists(files.file("running.q")));
        DeleteRndrServicesGlue();
        DeleteRndrServices();
        glue.reset();
    }
}

// Random compressions and cancels: every request is answered exactly once and
// nothing hangs.
TEST_F(RenderingGlueTest, RandomCompressAndCancelRounds) {
    Start();
    std::mt19937 random(32);
    std::vector<CId> assets;
    for (int32_t round = 0; round < 200; ++round) {
        const int choice = static_cast<int>(random() % 6);
        if (choice < 4) {
            fake.setMode(random() % 2 ? kCopy : kWait);
            const CId asset(9, 0, 0, static_cast<uint32_t>(round));
            if (Compress(asset, "r" + std::to_string(round)) == 0)
                assets.push_back(asset);
            if (random() % 2)
                fake.release();
        } else if (choice == 4 && !assets.empty()) {
            Cancel(assets[random() % assets.size()], kStandard);
        } else {
            CancelAll();
        }
    }
    CancelAll();
    for (const CId& asset : assets) {
        const std::string id = asset.ToString();
        size_t answers = 0;
        for (const std::string& line : sink.log.Lines()) {
            if (line.find(id) != std::string::npos ||
                (line.starts_with("OnMediaCompressed ") && Decode(line).assetId == asset))
                ++answers;
        }
        EXPECT_EQ(answers, 1u) << id;
    }
}

// Every thread started while it lives fails: no stack of its default size
// fits in the address space.
class ThreadStartsFail {
public:
    ThreadStartsFail() {
        pthread_getattr_default_np(&m_saved);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        pthread_attr_setstacksize(&huge, size_t(1) << 48);
        pthread_setattr_default_np(&huge);
        pthread_attr_destroy(&huge);
    }
    ~ThreadStartsFail() {
        pthread_setattr_default_np(&m_saved);
        pthread_attr_destroy(&m_saved);
    }
    ThreadStartsFail(const ThreadStartsFail&) = delete;
    ThreadStartsFail& operator=(const ThreadStartsFail&) = delete;

private:
    pthread_attr_t m_saved;
};

// When the running task ends and the next one's worker cannot be made, the
// next one's requester hears of it on the user-interface thread; a host that
// deletes the services inside that report has them go after it, nothing
// waits on itself. Run in a child process, which a hang leaves behind.
class NextWorkerFailsScene : public RenderingGlueTest {
public:
    void TestBody() override {}
    int Play() {
        SetUp();
        Start();
        fake.setMode(kWait);
        const CId running(15, 0, 0, 1), waiting(15, 0, 0, 2);
        if (Compress(running, "running") != 0 || Compress(waiting, "waiting") != 0)
            return 10;
        fake.waitStarted(1);
        std::optional<ThreadStartsFail> failing(std::in_place);
        sink.afterMediaReport = [&](const std::string& report) {
            if (report.starts_with("OnMediaCompressFailed")) {
                DeleteRndrServices();
                sink.log.Add("deleted");
            }
        };
        fake.release();
        if (!sink.log.WaitFor("deleted"))
            return 11;
        failing.reset();
        sink.afterMediaReport = nullptr;
        if (GetRndrServices() != nullptr)
            return 12;
        // Returns once the services deleted inside the report are gone.
        DeleteRndrServices();
        const std::vector<std::string> failed = sink.log.Matching("OnMediaCompressFailed");
        if (failed !=
            std::vector<std::string>{Failed("OnMediaCompressFailed", waiting, VSM_E_RENDER_THREAD)})
            return 13;
        if (sink.log.Matching("OnMediaCompressed").size() != 1 ||
            std::filesystem::exists(files.file("waiting.q")))
            return 14;
        TearDown();
        return 0;
    }
};

VSM_TEST_CHILD(nextWorkerFails) {
    NextWorkerFailsScene scene;
    return scene.Play();
}

TEST(RenderingWorkerTest, ANextTaskWithoutAWorkerIsReportedAndItsReportMayDeleteTheServices) {
    vsm::test::ChildProcess child = vsm::test::ChildProcess::start("nextWorkerFails");
    const bool ended = child.waitFor(30000);
    if (!ended)
        child.kill(SIGKILL);
    ASSERT_TRUE(ended) << "the services' deletion inside the report hung";
    EXPECT_EQ(child.wait(), 0);
}

} // namespace
