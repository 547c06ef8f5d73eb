// The data that moves between the host and the control application:
//  - a download spool of 10,000 and 50,000 records applied by the
//    data-notification command and pulled to the end, as a project load
//    (two notifications) and as incremental changes (one per record), next to
//    reading the same spool with the spool adaptor alone.
// The post is measured in PostBench.cpp.
// Times are reported as counters in milliseconds; "peak_rss_mb" is the
// process's peak resident size after the run (it only grows, so read it per
// benchmark in the order they run). The run ends with each figure beside its
// yardstick.
#include "bench/services/BenchFacade.h"
#include "bench/support/AllocationCounter.h"
#include "bench/support/Yardsticks.h"
#include "commands/DataNotificationCmd.h"
#include "foundation/InternalClassIds.h"
#include "foundation/PersistentFile.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/SpoolFile.h"
#include "objectmodel/VqsClip.h"
#include "objectmodel/VqsFactories.h"
#include "objectmodel/VqsProject.h"
#include "persistence/SpoolObjAdaptor.h"
#include "services/VsmServices.h"
#include "tools/control-stub/DownloadRecord.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using vsm::bench::Clock;
using vsm::bench::Milliseconds;
using vsm::bench::NewFacade;

double PeakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A download spool of a project and records - 1 clips under it, written once
// per size and kept: each run applies a copy.
const std::string& DownloadSpool(int records) {
    static std::map<int, std::string> spools;
    auto& path = spools[records];
    if (!path.empty())
        return path;
    CVsmServices* services = NewFacade();
    auto* project = static_cast<CVqsProject*>(CreateVqsObject(INTERNAL_CLSID_VESMAR_PROJECT));
    std::vector<CVqsObject*> objects{project};
    for (int i = 1; i < records; ++i) {
        CVqsClip* clip = nullptr;
        project->CreateClip(&clip);
        objects.push_back(clip);
    }
    CSpoolFile spool(true);
    for (CVqsObject* object : objects) {
        CPersistentMemoryBuffer stream(1024);
        object->PreSave();
        object->SaveToStore(&stream);
        WriteDownloadRecord(spool, object->GetObjectId(), object->GetClassId(),
                            object->GetParent() ? object->GetParent()->GetObjectId() : CId::NoId(),
                            stream.GetBuffer(), static_cast<uint32_t>(stream.GetSize()));
        spool.IncrementRecordCount();
    }
    spool.SetKeep(true);
    spool.Close();
    path = spool.GetFilename();
    delete services;
    return path;
}

std::string CopyOf(const std::string& path) {
    CSpoolFile target(true);
    const std::string copy = target.GetFilename();
    target.SetKeep(true);
    target.Close();
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
    return copy;
}

void BM_ApplyAndPull(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    const bool projectLoad = state.range(1) != 0;
    const std::string& spool = DownloadSpool(records);
    double apply = 0;
    double pull = 0;
    int64_t pulls = 0;
    uint64_t allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string copy = CopyOf(spool);
        CVsmServices* services = NewFacade();
        state.ResumeTiming();
        auto start = Clock::now();
        const uint64_t before = AllocationCount();
        CDataNotificationCmd(copy, projectLoad).Execute();
        allocations += AllocationCount() - before;
        apply += Milliseconds(start);
        start = Clock::now();
        int32_t count = 0;
        services->GetNumberOfDataNotifications();
        do {
            count = services->ProcessNextDataNotification();
            ++pulls;
        } while (count > 0);
        pull += Milliseconds(start);
        state.PauseTiming();
        delete services;
        state.ResumeTiming();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["apply_ms"] = apply / runs;
    state.counters["apply_allocs/record"] = static_cast<double>(allocations) / runs / records;
    state.counters["pull_ms"] = pull / runs;
    state.counters["pulls_per_s"] = pull > 0 ? static_cast<double>(pulls) / (pull / 1000.0) : 0;
    state.counters["spool_bytes"] = static_cast<double>(CPersistentFile::GetFileSize(spool));
    state.counters["peak_rss_mb"] = PeakRssMb();
}

void BM_ReadWithAdaptorAlone(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    const std::string& spool = DownloadSpool(records);
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = AllocationCount();
        CSpoolFile file(spool, CSpoolFile::MODE_READ);
        file.SetKeep(true);
        file.ReopenForReading();
        CSpoolObjAdaptor adaptor(&file);
        for (int i = 0; i < file.GetRecordCount(); ++i) {
            CSpoolObject out;
            if (adaptor.ReadRecord(out) != 0) {
                state.SkipWithError("bad record");
                break;
            }
            delete out.m_data;
        }
        allocations += AllocationCount() - before;
    }
    state.counters["allocs/record"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations()) / records;
    state.counters["peak_rss_mb"] = PeakRssMb();
}

} // namespace

BENCHMARK(BM_ApplyAndPull)
    ->ArgsProduct({{10000, 50000}, {0, 1}})
    ->ArgNames({"records", "load"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_ReadWithAdaptorAlone)
    ->Arg(10000)
    ->Arg(50000)
    ->ArgName("records")
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Applying a download spool (a project load and incremental changes)
    // against reading the same spool alone.
    std::vector<Yardstick> yardsticks;
    for (const char* records : {"10000", "50000"}) {
        const std::string read = std::string("BM_ReadWithAdaptorAlone/records:") + records;
        for (const char* load : {"0", "1"}) {
            const std::string apply = std::string("BM_ApplyAndPull/records:") + records +
                                      "/load:" + load + "/iterations:3";
            yardsticks.push_back({apply, read, "apply_ms", 1, "<= 2", "real_time"});
            yardsticks.push_back({apply, read, "apply_allocs/record", 1, "", "allocs/record"});
        }
    }
    return RunBenchmarksWithYardsticks(argc, argv, yardsticks);
}
