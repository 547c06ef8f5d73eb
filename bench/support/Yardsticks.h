#pragma once

#include <string>
#include <vector>

// Prints, after the usual table, each figure beside the yardstick it is measured
// against in the same run, and their ratio. A figure is a run name and one of
// its numbers: "real_time" (per iteration, in the run's unit), "bytes_per_second"
// or any counter. The ratio is figure / (yardstick x scale): for a rate higher
// is better, for a time lower. With --benchmark_repetitions the medians are
// compared (with --benchmark_enable_random_interleaving, a busy machine's
// swings fall on figure and yardstick alike).
struct Yardstick {
    std::string figure;
    std::string yardstick;
    std::string metric;
    // What the yardstick counts for: 2 for two copies of the same bytes.
    double scale = 1;
    // The ratio aimed at, printed beside it (">= 0.8", "<= 2").
    std::string goal = {};
    // The yardstick's number when it is not the figure's metric.
    std::string yardstickMetric = {};
};

// Runs the benchmarks given on the command line with the console reporter
// extended by the table of yardsticks; main's return value: 1 when a run
// failed or nothing ran (each failure named on standard error), else 0.
int RunBenchmarksWithYardsticks(int argc, char** argv, const std::vector<Yardstick>& yardsticks);

// The same for a program that initialised the library and runs the benchmarks
// itself (one that starts a peer first): prints the table after them and
// returns the same status.
[[nodiscard]] int RunSpecifiedBenchmarksWithYardsticks(const std::vector<Yardstick>& yardsticks);
