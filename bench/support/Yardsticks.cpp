/*
 * Runs the benchmarks through a console reporter that keeps one result per run name and, after the
 * last run, prints the ratio of each figure to its yardstick. ReportRuns fills the map as results
 * arrive and Finalize reads it, so a pair may name its runs in whatever order they ran. Both entry
 * points end in the same reporter; they differ in who initialises and shuts down the library.
 */
#include "bench/support/Yardsticks.h"

#include "bench/support/FailureReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <optional>
#include <unistd.h>

namespace {

class YardstickReporter : public FailureReporter {
public:
    explicit YardstickReporter(const std::vector<Yardstick>& yardsticks)
        : FailureReporter(::isatty(STDOUT_FILENO) ? OutputOptions(OO_Tabular | OO_Color)
                                                  : OO_Tabular),
          m_yardsticks(yardsticks) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        FailureReporter::ReportRuns(runs);
        // With repetitions, the median stands for the run.
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            // A median is stored under the run's name without the "_median" suffix, so one
            // yardstick entry matches with or without repetitions. It replaces a single repetition
            // stored earlier, whereas emplace leaves an existing entry alone.
            if (run.run_type == Run::RT_Iteration)
                m_runs.emplace(run.benchmark_name(), run);
            else if (run.aggregate_name == "median")
                m_runs.insert_or_assign(run.run_name.str(), run);
        }
    }

    void Finalize() override {
        std::printf("\n%-58s %11s  %-40s %11s  %7s  %s\n", "figure", "value", "yardstick", "value",
                    "ratio", "goal");
        for (const Yardstick& y : m_yardsticks) {
            const std::optional<double> figure = Value(y.figure, y.metric);
            const std::optional<double> yardstick =
                Value(y.yardstick, y.yardstickMetric.empty() ? y.metric : y.yardstickMetric);
            // A run that is absent or failed, or that lacks the metric, has no value; a yardstick
            // of 0 would be divided by. Such a row gets "-" for its ratio.
            if (!figure || !yardstick || *yardstick == 0) {
                std::printf("%-58s %11s  %-40s %11s  %7s  %s\n", y.figure.c_str(),
                            figure ? "" : "(not run)", y.yardstick.c_str(),
                            yardstick ? "" : "(not run)", "-", y.goal.c_str());
                continue;
            }
            // With a figure of 900, a yardstick of 500 and a scale of 2, this is 900 / 1000 = 0.9.
            const double ratio = *figure / (*yardstick * y.scale);
            std::printf("%-58s %11.4g  %-40s %11.4g  %7.3f  %s\n",
                        (y.figure + " " + y.metric).c_str(), *figure,
                        (y.yardstick + (y.scale != 1 ? " x" + Scale(y.scale) : "")).c_str(),
                        *yardstick, ratio, y.goal.c_str());
        }
        // Last, so that the failures end the output.
        FailureReporter::Finalize();
    }

private:
    static std::string Scale(double scale) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", scale);
        return text;
    }

    // The real time is no counter and needs its own branch. It comes in the run's own unit, so two
    // times compare only if both runs use the same unit.
    std::optional<double> Value(const std::string& name, const std::string& metric) const {
        auto run = m_runs.find(name);
        if (run == m_runs.end())
            return std::nullopt;
        if (metric == "real_time")
            return run->second.GetAdjustedRealTime();
        auto counter = run->second.counters.find(metric);
        if (counter == run->second.counters.end())
            return std::nullopt;
        return counter->second.value;
    }

    std::vector<Yardstick> m_yardsticks;
    std::map<std::string, Run> m_runs;
};

} // namespace

int RunSpecifiedBenchmarksWithYardsticks(const std::vector<Yardstick>& yardsticks) {
    YardstickReporter reporter(yardsticks);
    return RunSpecifiedBenchmarksFailingOnErrors(reporter);
}

int RunBenchmarksWithYardsticks(int argc, char** argv, const std::vector<Yardstick>& yardsticks) {
    // Takes the flags it knows out of argv; what is left counts as unrecognised and ends the
    // program before a run.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const int status = RunSpecifiedBenchmarksWithYardsticks(yardsticks);
    benchmark::Shutdown();
    return status;
}
