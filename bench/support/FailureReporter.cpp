/*
 * Turns failed or empty benchmark runs into a failing exit status. Failures gather in one list
 * while the library reports its runs; the list is printed at the end and then decides the status,
 * so ExitStatus is meaningful only after the run.
 */
#include "bench/support/FailureReporter.h"

#include <cstdio>

FailureReporter::FailureReporter(OutputOptions options) : ConsoleReporter(options) {}

void FailureReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred)
            m_failures.push_back(run.benchmark_name() + ": " + run.error_message);
    }
}

void FailureReporter::Finalize() {
    ConsoleReporter::Finalize();
    // Empties the buffered table first, so the failures follow it when both streams share a
    // terminal.
    std::fflush(stdout);
    for (const std::string& failure : m_failures)
        std::fprintf(stderr, "benchmark failed: %s\n", failure.c_str());
}

void FailureReporter::NoteNothingRan() {
    m_failures.push_back("no benchmark ran (does the filter match any?)");
    // Printed here because the run is already over and Finalize will not come round again.
    std::fprintf(stderr, "benchmark failed: %s\n", m_failures.back().c_str());
}

int RunSpecifiedBenchmarksFailingOnErrors(FailureReporter& reporter) {
    if (benchmark::RunSpecifiedBenchmarks(&reporter) == 0)
        reporter.NoteNothingRan();
    return reporter.ExitStatus();
}

int RunBenchmarksFailingOnErrors(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    FailureReporter reporter;
    const int status = RunSpecifiedBenchmarksFailingOnErrors(reporter);
    benchmark::Shutdown();
    return status;
}
