#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

// The console reporter that keeps every run that reported an error and names
// each on standard error at the end, with its reason. Google Benchmark prints
// "ERROR OCCURRED" beside such a run and still ends with status 0, so a script
// would take a failed measurement for a good one: a program built on this
// reporter ends with ExitStatus instead.
class FailureReporter : public benchmark::ConsoleReporter {
public:
    explicit FailureReporter(OutputOptions options = OO_Defaults);

    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

    // Notes that the benchmarks measured nothing (none matched the filter).
    void NoteNothingRan();
    // main's value: 1 when a run failed or nothing ran, else 0.
    int ExitStatus() const { return m_failures.empty() ? 0 : 1; }

private:
    std::vector<std::string> m_failures;
};

// Runs the benchmarks with the reporter; main's value (see ExitStatus).
int RunSpecifiedBenchmarksFailingOnErrors(FailureReporter& reporter);
// A whole main: initialises the library, runs the benchmarks given on the
// command line and shuts it down.
int RunBenchmarksFailingOnErrors(int argc, char** argv);
